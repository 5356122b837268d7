// Small helpers the test folders share: a file's bytes, hexadecimal and base64 text and the text
// of an expected exception.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tools/Base64.hpp"

namespace QuolenTest {

/// The whole content of the file at path; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

/// Writes text to path whole, creating the folders on the way.
/// @throws std::runtime_error when the file cannot be written.
inline void putFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

/// The bytes (a text or a byte vector) as two hexadecimal digits each, without separators;
/// lower case unless upperCase.
template <typename Bytes>
std::string hexOf(const Bytes& bytes, bool upperCase = false)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string hex;
    for (const auto byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        hex += digits[value >> 4];
        hex += digits[value & 0x0F];
    }
    return hex;
}

/// The text's bytes in base64.
inline std::string base64Of(const std::string& text)
{
    return Quolen::Tools::encodeBase64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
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
