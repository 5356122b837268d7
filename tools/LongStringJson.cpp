// Long string values set aside while the JSON library parses the rest of the text.
#include "tools/LongStringJson.hpp"

#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

namespace Quolen::Tools {

namespace {

// A string value set aside: where its bytes lie in the text.
struct SetAside {
    std::size_t begin;
    std::size_t end;
};

// @return the position of the first c in text[from, to), or npos.
std::size_t find(std::string_view text, char c, std::size_t from, std::size_t to)
{
    if (from >= to) {
        return std::string_view::npos;
    }
    const void* found = std::memchr(text.data() + from, c, to - from);
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// The reader's blanks between tokens.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Skips a comment that starts at text[i] ('/'), as the reader does. @return the position after
// it, or npos when it is no comment the reader would accept.
std::size_t skipComment(std::string_view text, std::size_t i)
{
    const std::size_t n = text.size();
    if (i + 1 >= n) {
        return std::string_view::npos;
    }
    if (text[i + 1] == '*') {
        i += 2;
        while (i + 1 < n) {
            const char c = text[i++];
            if (c == '*' && text[i] == '/') {
                break;
            }
        }
        return i < n && text[i] == '/' ? i + 1 : std::string_view::npos;
    }
    if (text[i + 1] == '/') {
        i += 2;
        while (i < n) {
            const char c = text[i++];
            if (c == '\n') {
                break;
            }
            if (c == '\r') {
                if (i < n && text[i] == '\n') {
                    ++i;
                }
                break;
            }
        }
        return i;
    }
    return std::string_view::npos;
}

// @return the position of the first character after blanks and comments from i; npos when a
// comment is malformed.
std::size_t skipBlanksAndComments(std::string_view text, std::size_t i)
{
    while (i < text.size()) {
        if (isBlank(text[i])) {
            ++i;
        } else if (text[i] == '/') {
            i = skipComment(text, i);
            if (i == std::string_view::npos) {
                return i;
            }
        } else {
            break;
        }
    }
    return i;
}

// Fresh for every parse, so that no text can name a stand-in before it is made.
std::string newStandInPrefix()
{
    return "\\u0001" + standInToken() + ":";
}

// Puts each value set aside back in place of its stand-in (decodedPrefix followed by its index).
void restore(Json::Value& value, const std::string& decodedPrefix, std::string_view text,
             const std::vector<SetAside>& values)
{
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        const std::size_t size = static_cast<std::size_t>(end - begin);
        if (size > decodedPrefix.size() && std::memcmp(begin, decodedPrefix.data(), decodedPrefix.size()) == 0) {
            const std::size_t index = std::stoul(std::string(begin + decodedPrefix.size(), end));
            const SetAside& original = values.at(index);
            value = Json::Value(text.data() + original.begin, text.data() + original.end);
        }
        return;
    }
    if (value.isArray() || value.isObject()) {
        for (Json::Value& member : value) {
            restore(member, decodedPrefix, text, values);
        }
    }
}


// The reading of both entry points below; without a document, the long strings are not put back.
bool readSettingLongStringsAside(Json::CharReader& reader, std::string_view text, Json::Value* document,
                                 std::size_t longStringBytes)
{
    const std::size_t n = text.size();
    std::vector<SetAside> values;
    std::string shortened;
    std::string prefix;
    std::size_t copiedUpTo = 0;
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '/') {
            i = skipComment(text, i);
            if (i == std::string_view::npos) {
                return false;
            }
            continue;
        }
        if (c != '"') {
            ++i;
            continue;
        }
        // A string: up to the next quote that no backslash escapes, as the reader scans it.
        // Each byte is looked at once, however many escapes the string holds.
        const std::size_t begin = i + 1;
        bool escaped = false;
        std::size_t quote = find(text, '"', begin, n);
        std::size_t from = begin;
        for (;;) {
            if (quote == std::string_view::npos) {
                return false;
            }
            const std::size_t backslash = find(text, '\\', from, quote);
            if (backslash == std::string_view::npos) {
                break;
            }
            escaped = true;
            from = backslash + 2;
            if (from > n) {
                return false;
            }
            if (from > quote) {
                quote = find(text, '"', from, n); // that quote was escaped
            }
        }
        const std::size_t end = quote;
        i = end + 1;
        if (escaped || end - begin < longStringBytes) {
            continue;
        }
        // A member name stays: only values are set aside.
        const std::size_t next = skipBlanksAndComments(text, i);
        if (next == std::string_view::npos) {
            return false;
        }
        if (next < n && text[next] == ':') {
            continue;
        }
        if (prefix.empty()) {
            try {
                prefix = newStandInPrefix();
            } catch (const std::exception&) {
                return false; // no randomness to be had: the reader reads the text itself
            }
            shortened.reserve(1024);
        }
        shortened.append(text.data() + copiedUpTo, begin - copiedUpTo);
        shortened += prefix;
        shortened += std::to_string(values.size());
        copiedUpTo = end;
        values.push_back({begin, end});
    }
    if (values.empty()) {
        return false;
    }
    shortened.append(text.data() + copiedUpTo, n - copiedUpTo);
    Json::Value parsed;
    std::string errors;
    try {
        if (!reader.parse(shortened.data(), shortened.data() + shortened.size(), &parsed, &errors)) {
            return false;
        }
    } catch (const Json::Exception&) {
        return false; // the text itself then meets the same limit, reported as the reader reports it
    }
    if (document != nullptr) {
        // "\u0001" reads as the byte 1.
        restore(parsed, "\x01" + prefix.substr(6), text, values);
        *document = std::move(parsed);
    }
    return true;
}

} // namespace

std::string standInToken()
{
    std::random_device random;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        const unsigned value = random();
        for (int shift = 0; shift < 32; shift += 4) {
            token += digits[(value >> shift) & 0xF];
        }
    }
    return token;
}

bool parseSettingLongStringsAside(Json::CharReader& reader, std::string_view text, Json::Value& document,
                                  std::size_t longStringBytes)
{
    return readSettingLongStringsAside(reader, text, &document, longStringBytes);
}

bool acceptedSettingLongStringsAside(Json::CharReader& reader, std::string_view text)
{
    return readSettingLongStringsAside(reader, text, nullptr, defaultLongStringBytes);
}

} // namespace Quolen::Tools
