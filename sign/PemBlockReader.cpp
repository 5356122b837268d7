// PEM block reader for key files: line based, bounded, never waits past end of stream.
#include "sign/PemBlockReader.hpp"

#include <stdexcept>

namespace quolen::sign {

namespace {

bool startsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// One line without its "\n"; false when the stream had nothing left.
bool readLine(std::istream& in, std::string& line, std::size_t& scanned)
{
    line.clear();
    std::istream::int_type c = in.get();
    if (c == std::istream::traits_type::eof()) {
        return false;
    }
    while (c != std::istream::traits_type::eof() && c != '\n') {
        if (++scanned > kMaxPemScanSize || line.size() >= kMaxPemBlockSize) {
            throw std::length_error("PEM text too large");
        }
        line.push_back(static_cast<char>(c));
        c = in.get();
    }
    return true;
}

} // namespace

std::string readPemBlock(std::istream& in)
{
    std::string block;
    std::string line;
    std::size_t scanned = 0;
    bool collecting = false;
    while (readLine(in, line, scanned)) {
        if (startsWith(line, "-----BEGIN")) {
            collecting = true;
        } else if (!collecting) {
            continue;
        }
        if (block.size() + line.size() + 1 > kMaxPemBlockSize) {
            throw std::length_error("PEM block too large");
        }
        block += line;
        block += '\n';
        if (startsWith(line, "-----END")) {
            break;
        }
    }
    return block;
}

} // namespace quolen::sign
