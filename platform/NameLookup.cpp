#include "platform/NameLookup.h"

#include "platform/WakeSignal.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

struct Answer {
    int code = EAI_FAIL;
    std::uint32_t address = 0;
    std::string error;
};

Answer Resolve(const std::string& host, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    Answer answer;
    answer.code = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    const int lookupErrno = errno;
    if (answer.code == 0 && (list == nullptr || list->ai_family != AF_INET)) answer.code = EAI_NONAME;
    if (answer.code == 0) {
        // Only the first address is used.
        answer.address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    } else {
        answer.error = answer.code == EAI_SYSTEM ? std::strerror(lookupErrno) : gai_strerror(answer.code);
    }
    if (list) freeaddrinfo(list);
    return answer;
}

LookupResult Deliver(const Answer& answer, std::uint32_t& address, std::string& error) {
    if (answer.code != 0) {
        error = answer.error;
        return LookupResult::Failed;
    }
    address = answer.address;
    return LookupResult::Found;
}

// One lookup on its own thread. Owned jointly by the thread and the waiting
// caller: whichever lets go last frees it, so a caller that stops waiting
// leaves nothing behind that the thread still writes to.
struct PendingLookup {
    std::mutex mutex;
    bool done = false;
    Answer answer;
    // Readable once the answer is in.
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    PendingLookup() = default;
    PendingLookup(const PendingLookup&) = delete;
    PendingLookup& operator=(const PendingLookup&) = delete;
    ~PendingLookup() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

LookupResult LookupIPv4(const std::string& host, std::uint32_t& address, std::string& error, const WakeSignal* wake) {
    // A numeric address needs no resolver and no thread.
    const Answer numeric = Resolve(host, AI_NUMERICHOST);
    if (numeric.code == 0) return Deliver(numeric, address, error);
    if (wake == nullptr) return Deliver(Resolve(host, 0), address, error);
    if (wake->IsRaised()) return LookupResult::Woken;

    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, host] {
            Answer answer = Resolve(host, 0);
            {
                std::lock_guard<std::mutex> lock(pending->mutex);
                pending->answer = std::move(answer);
                pending->done = true;
            }
            if (pending->fd >= 0) {
                const std::uint64_t one = 1;
                [[maybe_unused]] ssize_t n = write(pending->fd, &one, sizeof(one));
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the lookup cannot be abandoned, but it still runs.
        return Deliver(Resolve(host, 0), address, error);
    }

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (pending->done) return Deliver(pending->answer, address, error);
        }
        if (wake->IsRaised()) return LookupResult::Woken;
        pollfd p[2] = {{pending->fd, POLLIN, 0}, {wake->Fd(), POLLIN, 0}};
        // Without both descriptors the two flags are looked at every 10 ms.
        const int slice = pending->fd >= 0 && wake->Fd() >= 0 ? -1 : 10;
        if (poll(p, 2, slice) < 0 && errno != EINTR) {
            // Should poll itself fail, the flags are still looked at.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace Platform
