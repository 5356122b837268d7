// The log lines every network operation of the service and the client writes for a failure
// that ends it.
#pragma once

namespace Quolen::Communication {

/// Logs the exception being handled: "Closing connection - ..." for a WebSocket close, the
/// network library's message for its other errors, what() for a standard exception, or the
/// generic line. Call it only inside a catch block. Never raises.
/// @param function the operation's name, for the line's "Function - {1}".
/// @param line the source line of the handler, for "line: {0}".
void logCurrentFailure(const char* function, int line) noexcept;

} // namespace Quolen::Communication
