// libFuzzer target: the base64 guards the road applies to every request and answer. Besides
// not crashing, an encoded text must decode to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/Base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto [decoded, plain] = Quolen::Tools::decodeIfBase64(text);
    if (!decoded && plain != text) {
        __builtin_trap();
    }
    const auto [encoded, sent] = Quolen::Tools::encodeUnlessBase64(text);
    if (!encoded && sent != text) {
        __builtin_trap();
    }
    if (encoded) {
        const std::vector<unsigned char> back = Quolen::Tools::decodeBase64(sent);
        if (std::string(back.begin(), back.end()) != text) {
            __builtin_trap(); // the answer would reach the page changed
        }
    }
    return 0;
}
