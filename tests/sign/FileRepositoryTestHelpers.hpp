// Helpers of the software-key and request tests: the openssl command-line tool (to check our
// output against OpenSSL's own reading of it), files, and failure texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace QuolenTest {

struct OpensslResult {
    bool succeeded;
    std::string output; ///< standard output and standard error together
};

/// Runs "openssl <arguments>" with no input; its output is caught in a file of folder.
/// Paths in arguments must not need shell quoting (temporary folders do not).
inline OpensslResult runOpenssl(const std::string& arguments, const std::filesystem::path& folder)
{
    const auto outputPath = folder / "openssl-output.txt";
    const std::string command = "openssl " + arguments + " </dev/null >" + outputPath.string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(outputPath, std::ios::binary);
    std::ostringstream output;
    output << in.rdbuf();
    return {status == 0, output.str()};
}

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
