// Replaces a file's content so that a failure never leaves a truncated file behind.
#pragma once

#include <functional>
#include <string>
#include <system_error>

namespace Quolen::Platform {

/// The step of a replacement that failed, so that callers can word their own messages.
enum class FileReplacementStep { Create, Write, Rename };

/// What the replacement functions throw: a std::system_error (errno in code(), the
/// step and the path in what()) that also tells which step failed.
class FileReplacementError : public std::system_error {
public:
    FileReplacementError(int error, FileReplacementStep step, const std::string& what)
        : std::system_error(error, std::generic_category(), what), m_step(step)
    {
    }
    FileReplacementStep step() const noexcept { return m_step; }

private:
    FileReplacementStep m_step;
};

/// Writes content to a temporary file in the target's folder, flushes it to disk and
/// renames it over the target. The temporary file is named after the target and this
/// process (".<target name>.tmp-<pid>-<6 characters>"); temporary files of the same target
/// whose writer no longer runs (one killed before its rename) are removed first. A path
/// that is a symbolic link names its target, which is replaced while the link stays. An
/// existing target keeps its permission bits; a new one gets newFileMode.
/// @throws FileReplacementError naming the step and the path when any step fails; the
/// target is then unchanged and the temporary file removed.
void replaceFileContent(const std::string& path, const std::string& content, unsigned newFileMode = 0644);

/// Like replaceFileContent, but the file always ends with mode, whatever bits an
/// existing target had: for files that hold secrets. The temporary file is owner-only
/// from its creation, so the content is never readable by others on the way.
/// @throws FileReplacementError as replaceFileContent does.
void replaceFileContentWithMode(const std::string& path, const std::string& content, unsigned mode);

/// Like replaceFileContentWithMode, but a file already at path is kept rather than replaced:
/// it is renamed to keptPath(n) for the first n from 1 to keptLimit that names nothing, and the
/// new content then takes path. No step replaces a file, so writers racing for one path keep
/// each other's files as well.
/// @throws FileReplacementError as replaceFileContentWithMode does; with EISDIR when path is a
/// folder and EEXIST when every kept name is taken. A failure leaves every earlier file in place.
void writeFileKeepingPrevious(const std::string& path, const std::string& content, unsigned mode,
                              const std::function<std::string(unsigned)>& keptPath, unsigned keptLimit);

} // namespace Quolen::Platform
