// Replaces a file's content so that a failure never leaves a truncated file behind.
#pragma once

#include <string>

namespace Quolen::Platform {

/// Writes content to a temporary file in the target's folder, flushes it to disk and
/// renames it over the target. An existing target keeps its permission bits; a new one
/// gets newFileMode.
/// @throws std::system_error naming the step and the path when any step fails; the
/// target is then unchanged and the temporary file removed.
void replaceFileContent(const std::string& path, const std::string& content, unsigned newFileMode = 0644);

} // namespace Quolen::Platform
