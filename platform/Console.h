#pragma once

namespace Platform {

// The console step of start-up: a process without a console gets one, and
// its standard streams are pointed at it.
//
// On Linux the standard streams always exist (inherited from the parent,
// possibly /dev/null or a pipe), so the process always counts as having a
// console: HasConsoleWindow is true, AllocateConsole makes nothing and
// ReopenStandardStreams reopens nothing.
bool HasConsoleWindow();
bool AllocateConsole();
void ReopenStandardStreams();

}  // namespace Platform
