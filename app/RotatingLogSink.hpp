// RotatingLogSink: the log file sink that keeps a bounded history under "<file>.1" ... "<file>.N".
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

namespace Quolen::App {

/// Writes to one file; a message that would take it past the size limit first renames it to
/// "<file>.1", shifting older ones up to "<file>.<rotatedFiles>" and deleting the oldest.
/// Every file it opens is made owner-only (0600) at once: the log holds whole requests.
/// Thread-safe (the base sink's mutex).
class RotatingLogSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    /// Opens (appends to) @p fileName. The caller makes its folder: one that is missing would be
    /// created by the library with its own default mode.
    /// @param maxFileSize bytes a file may reach before it is rotated; not 0.
    /// @param rotatedFiles how many rotated files are kept.
    /// @throws spdlog::spdlog_ex when the file cannot be opened or maxFileSize is 0.
    RotatingLogSink(std::string fileName, std::size_t maxFileSize, std::size_t rotatedFiles);

    /// @return the name of the file of rank @p index: the file itself for 0, else the file's
    ///         name followed by a dot and the index.
    std::string fileName(std::size_t index) const;

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

private:
    void rotate();

    std::string m_fileName;
    std::size_t m_maxFileSize;
    std::size_t m_rotatedFiles;
    std::size_t m_currentSize = 0;
    spdlog::details::file_helper m_file;
};

} // namespace Quolen::App
