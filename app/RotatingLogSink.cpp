// The log's own rotation: the rotated files keep the log's full name and add the index behind it.
#include "app/RotatingLogSink.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include <spdlog/common.h>

#include "platform/FilePermissions.hpp"

namespace Quolen::App {

namespace {

spdlog::file_event_handlers ownerOnlyFiles()
{
    spdlog::file_event_handlers handlers;
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { Quolen::Platform::restrictToOwner(file); };
    return handlers;
}

} // namespace

RotatingLogSink::RotatingLogSink(std::string fileName, std::size_t maxFileSize, std::size_t rotatedFiles)
    : m_fileName(std::move(fileName)), m_maxFileSize(maxFileSize), m_rotatedFiles(rotatedFiles), m_file(ownerOnlyFiles())
{
    if (m_maxFileSize == 0) {
        spdlog::throw_spdlog_ex("RotatingLogSink: the maximum file size cannot be zero");
    }
    m_file.open(m_fileName);
    m_currentSize = m_file.size(); // a file left by an earlier process counts towards the limit
}

std::string RotatingLogSink::fileName(std::size_t index) const
{
    return index == 0 ? m_fileName : m_fileName + "." + std::to_string(index);
}

void RotatingLogSink::sink_it_(const spdlog::details::log_msg& message)
{
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    std::size_t newSize = m_currentSize + formatted.size();
    if (newSize > m_maxFileSize) {
        m_file.flush();
        // An empty file is not rotated, so one message larger than the limit still gets written.
        if (m_file.size() > 0) {
            rotate();
            newSize = formatted.size();
        }
    }
    m_file.write(formatted);
    m_currentSize = newSize;
}

void RotatingLogSink::flush_()
{
    m_file.flush();
}

void RotatingLogSink::rotate()
{
    m_file.close();
    for (std::size_t index = m_rotatedFiles; index > 0; --index) {
        const std::string source = fileName(index - 1);
        std::error_code error;
        if (!std::filesystem::exists(source, error)) {
            continue;
        }
        const std::string target = fileName(index);
        std::filesystem::remove(target, error);
        std::filesystem::rename(source, target, error);
        if (error) {
            // The file is emptied anyway, so the log never grows past its limit.
            m_file.reopen(true);
            m_currentSize = 0;
            spdlog::throw_spdlog_ex("RotatingLogSink: cannot rename " + source + " to " + target + ": " + error.message());
        }
    }
    m_file.reopen(true);
}

} // namespace Quolen::App
