#pragma once

#include <cstdint>
#include <string>

namespace Platform {

class WakeSignal;

enum class LookupResult { Found, Failed, Woken };

// Finds the first IPv4 address of host (a name or a numeric address), in
// network byte order. A name is looked up on a thread of its own, so that a
// raised wake signal ends the wait at once even when the name servers never
// answer: the lookup is then left to finish alone and its answer dropped.
// Without a wake signal the lookup runs on the caller's thread. On Failed,
// `error` gets the resolver's reason.
LookupResult LookupIPv4(const std::string& host, std::uint32_t& address, std::string& error,
                        const WakeSignal* wake = nullptr);

}  // namespace Platform
