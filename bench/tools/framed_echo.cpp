// The smallest native-messaging host there is: reads one framed message and writes it back
// framed. The host benchmark's baseline for what a process start and one round trip cost.
#include <cstdint>
#include <cstdio>
#include <string>

int main()
{
    unsigned char prefix[4];
    if (std::fread(prefix, 1, 4, stdin) != 4) {
        return 0;
    }
    const std::uint32_t length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) | (static_cast<std::uint32_t>(prefix[3]) << 24);
    if (length > 64u * 1024u * 1024u) {
        return 0;
    }
    std::string message(length, '\0');
    const std::size_t got = std::fread(message.data(), 1, length, stdin);
    message.resize(got);
    std::fwrite(prefix, 1, 4, stdout);
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
    return 0;
}
