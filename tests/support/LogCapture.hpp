// LogCapture: switches logging on for one test and collects what the process logger writes.
#pragma once

#include "app/Logger.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace QuolenTest {

/// Creates the process logger when none exists yet (its files in a temporary state folder, never
/// the real home), adds a sink that keeps every line in memory, and turns the log switch on.
/// The destructor removes the sink and turns the switch off.
class LogCapture {
public:
    LogCapture()
    {
        if (!Quolen::App::currentLogger()) {
            ScopedEnvironment home("HOME", m_folder.path().string());
            ScopedEnvironment state("XDG_STATE_HOME", (m_folder / "state").string());
            Quolen::App::initLogger();
        }
        m_logger = Quolen::App::currentLogger();
        if (!m_logger) {
            throw std::runtime_error("no process logger to capture");
        }
        m_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text);
        m_sink->set_pattern("%v"); // one message per line, nothing around it
        m_logger->sinks().push_back(m_sink);
        Quolen::App::logInfoEnabled = true;
    }
    ~LogCapture()
    {
        Quolen::App::logInfoEnabled = false;
        auto& sinks = m_logger->sinks();
        for (auto it = sinks.begin(); it != sinks.end(); ++it) {
            if (*it == m_sink) {
                sinks.erase(it);
                break;
            }
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// @return every line written since the capture began. The sink's flush takes its lock, so
    /// lines that other threads finished writing are seen; read while no thread still logs.
    std::string text() const
    {
        m_sink->flush();
        return m_text.str();
    }
    void clear() { m_text.str(""); }

private:
    TempDir m_folder;
    std::ostringstream m_text;
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
};

} // namespace QuolenTest
