#include "platform/Console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

struct Identity {
    dev_t dev;
    ino_t ino;
};

Identity Of(int fd) {
    struct stat st{};
    EXPECT_EQ(::fstat(fd, &st), 0) << fd;
    return {st.st_dev, st.st_ino};
}

}  // namespace

// The standard streams always exist here, so the start-up console step
// finds a console and leaves the streams where they lead.
TEST(Console, ProcessAlwaysHasOneAndStreamsStayWhereTheyLead) {
    const Identity before[3] = {Of(0), Of(1), Of(2)};
    EXPECT_TRUE(Platform::HasConsoleWindow());
    EXPECT_FALSE(Platform::AllocateConsole());
    Platform::ReopenStandardStreams();
    for (int fd = 0; fd < 3; ++fd) {
        const Identity after = Of(fd);
        EXPECT_EQ(after.dev, before[fd].dev) << fd;
        EXPECT_EQ(after.ino, before[fd].ino) << fd;
    }
    EXPECT_EQ(::fileno(stdout), 1);
    EXPECT_EQ(::fileno(stderr), 2);
    EXPECT_EQ(::fileno(stdin), 0);
    EXPECT_GE(std::fputs("", stdout), 0);
}
