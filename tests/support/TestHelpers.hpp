// Small helpers the test folders share: a file's bytes and the text of an expected exception.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace QuolenTest {

/// The whole content of the file at path; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

/// The what() text of the Exception that action throws; a test failure when it throws none.
template <typename Exception, typename Action>
std::string messageOf(Action action)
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
