/*
 * Answers the console start-up calls with constants, touching no stream.
 */
#include "platform/Console.h"

namespace Platform {

bool HasConsoleWindow() { return true; }

bool AllocateConsole() { return false; }

void ReopenStandardStreams() {}

}  // namespace Platform
