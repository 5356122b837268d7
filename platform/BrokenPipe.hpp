// Writes to a reader that went away must fail, not end the process.
#pragma once

namespace Quolen::Platform {

/// Ignores SIGPIPE process-wide: a write to a closed pipe then fails with an error instead.
void ignoreBrokenPipe();

} // namespace Quolen::Platform
