/*
 * Reads the second field of /proc/self/statm, a count of resident pages, and multiplies it by the
 * page size.
 */
#include "tests/support/ResidentMemory.h"

#include <fstream>

#include <unistd.h>

namespace TestSupport {

std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace TestSupport
