// Helpers of the software-key and request tests: reading files and failure texts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace QuolenTest {

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

/// The what() text of the Exception that action throws; a test failure when it throws none.
template <typename Exception>
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "no exception";
    return "(no exception)";
}

} // namespace QuolenTest
