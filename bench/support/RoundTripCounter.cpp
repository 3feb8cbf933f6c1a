#include "bench/support/RoundTripCounter.h"

#include "bench/support/NextSymbol.h"

namespace {
thread_local std::size_t t_roundTrips = 0;
}  // namespace

namespace BenchSupport {
std::size_t RoundTripCount() { return t_roundTrips; }
}  // namespace BenchSupport

// Every Xlib request that waits for the server's answer ends up here; Xlib
// calls it through its own exported symbol, so this definition takes the calls.
extern "C" int _XReply(void* display, void* reply, int extra, int discard) {
    using Reply = int (*)(void*, void*, int, int);
    static const Reply next = BenchSupport::NextSymbol<Reply>("_XReply");
    ++t_roundTrips;
    return next(display, reply, extra, discard);
}
