// An input stream that reads bytes in place, for APIs that take a stream but whose bytes are in
// memory already (a decoded signature of megabytes need not be copied into a string stream).
#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>

namespace Quolen::Tools {

namespace Detail {

// The buffer is set up before the stream that reads it (it is the first base).
class BorrowedBytes : public std::streambuf {
public:
    BorrowedBytes(const unsigned char* bytes, std::size_t count)
    {
        // Only read: the stream never writes through its get area.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        setg(begin, begin, begin + count);
    }
};

} // namespace Detail

/// Reads count bytes at bytes, which must outlive the stream and stay unchanged.
class MemoryInputStream : private Detail::BorrowedBytes, public std::istream {
public:
    MemoryInputStream(const unsigned char* bytes, std::size_t count)
        : Detail::BorrowedBytes(bytes, count), std::istream(static_cast<Detail::BorrowedBytes*>(this))
    {
    }
};

} // namespace Quolen::Tools
