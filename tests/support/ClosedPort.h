#pragma once

namespace TestSupport {

// A port on 127.0.0.1 where nothing listens: one the system just gave out.
int ClosedPort();

}  // namespace TestSupport
