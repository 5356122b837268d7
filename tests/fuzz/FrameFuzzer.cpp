// libFuzzer target: the native-messaging frame reader on any bytes a browser (or anything
// else) may send, and what the writer makes of any answer text. Broken frames must end in an
// error text, never a crash, an over-read or a wait.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "tools/ReadStrategy.hpp"
#include "tools/Utf8.hpp"
#include "tools/WriteStrategy.hpp"

namespace {

// What fits in a pipe's buffer, so the whole input is written before the read starts.
constexpr std::size_t maxInput = 60 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > maxInput) {
        return 0;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return 0;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(ends[1], data + written, size - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(ends[1]); // the end of input ends every read at once
    std::FILE* input = ::fdopen(ends[0], "r");
    if (input == nullptr) {
        ::close(ends[0]);
        return 0;
    }
    Quolen::Tools::ReadFromConsoleChrome reader(input);
    const std::string message = reader.read();
    std::fclose(input);
    if (!message.empty() && !reader.readError().empty()) {
        __builtin_trap(); // a message and a reason for having none
    }

    // Whatever the text, a browser gets UTF-8 within its size limit.
    const std::string answer = Quolen::Tools::browserAnswer(std::string(reinterpret_cast<const char*>(data), size));
    if (answer.size() > Quolen::Tools::maxAnswerLength || !Quolen::Tools::isValidUtf8(answer)) {
        __builtin_trap();
    }
    return 0;
}
