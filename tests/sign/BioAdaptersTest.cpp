// The BIO adapters over standard streams and byte vectors.
#include "sign/BioAdapters.hpp"
#include "sign/OpenSslTypes.hpp"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <sstream>

using namespace quolen::sign;

TEST(BioAdapters, uninitialisedAdaptersRefuseReadsAndWrites)
{
    // Both adapters are created with no stream or vector attached.
    for (BIO* raw : {newStreamAdapterBio(), newVectorAdapterBio()}) {
        BioPtr bio(raw);
        char buffer[4];
        EXPECT_LE(BIO_write(bio.get(), "abc", 3), 0);
        EXPECT_LE(BIO_read(bio.get(), buffer, sizeof(buffer)), 0);
        // The refusal is reported on the OpenSSL error queue. The queue is cleared afterwards so
        // the next pass, and later tests, start with it empty.
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), BIO_R_UNINITIALIZED);
        ERR_clear_error();
    }
}

TEST(BioAdapters, vectorAdapterAppendsAndReadsFromItsStart)
{
    std::vector<char> vector;
    // The adapter writes to the vector it points at and appends to whatever that vector holds.
    BioPtr bio(newVectorAdapterBio(&vector));
    const char ten[] = "0123456789";
    EXPECT_EQ(BIO_write(bio.get(), ten, 10), 10);
    EXPECT_EQ(BIO_write(bio.get(), ten, 10), 10);
    EXPECT_EQ(BIO_puts(bio.get(), "xy"), 2);
    EXPECT_EQ(std::string(vector.begin(), vector.end()), "01234567890123456789xy");

    char buffer[8];
    EXPECT_EQ(BIO_read(bio.get(), buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // A read does not consume. Each read starts again at the vector's start, so the second read
    // returns "0123" as well.
    EXPECT_EQ(BIO_read(bio.get(), buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // gets stops before the terminator it writes, and at an embedded NUL.
    EXPECT_EQ(BIO_gets(bio.get(), buffer, 5), 4);
    EXPECT_STREQ(buffer, "0123");
    // The vector is replaced from outside. The adapter sees the new contents because it refers to
    // the vector, and gets returns 1 because it stops at the NUL after "a".
    vector = {'a', '\0', 'b'};
    EXPECT_EQ(BIO_gets(bio.get(), buffer, sizeof(buffer)), 1);
    // A flush reports 0.
    EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_FLUSH, 0, nullptr), 0);
}

TEST(BioAdapters, streamAdapterWritesReadsAndReportsAFailedStream)
{
    std::istringstream in("hello world");
    std::ostringstream out;
    // Reads come from the input stream and writes go to the output stream.
    BioPtr bio(newStreamAdapterBio(&in, &out));
    EXPECT_EQ(BIO_write(bio.get(), "abc", 3), 3);
    EXPECT_EQ(BIO_puts(bio.get(), "de"), 2);
    EXPECT_EQ(out.str(), "abcde");

    char buffer[16];
    EXPECT_EQ(BIO_read(bio.get(), buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // gets takes the rest of the input, " world", which is 6 bytes.
    EXPECT_EQ(BIO_gets(bio.get(), buffer, sizeof(buffer)), 6);
    EXPECT_STREQ(buffer, " world");
    // At the end of the input stream, a read returns nothing.
    EXPECT_LE(BIO_read(bio.get(), buffer, 5), 0);

    // Once the output stream has failed, a write reports -1 rather than a partial count.
    out.setstate(std::ios::badbit);
    EXPECT_EQ(BIO_write(bio.get(), "abc", 3), -1);

    std::ostringstream only;
    // A stream adapter with no input stream refuses reads with -1.
    BioPtr writer(newStreamAdapterBio(nullptr, &only));
    EXPECT_EQ(BIO_read(writer.get(), buffer, 4), -1);
    ERR_clear_error();
}

TEST(BioAdapters, bytesSinkAppendsWhatIsWrittenAndNothingElse)
{
    // The leading '>' shows that the sink appends to the existing bytes rather than replacing
    // them.
    Bytes bytes{'>'};
    BioPtr bio(newBytesSinkBio(&bytes));
    // The literal is split in two so that \xff does not absorb "ab" as further hex digits. The NUL
    // and 0xFF bytes pass through unchanged.
    EXPECT_EQ(BIO_write(bio.get(), "\0\xff" "ab", 4), 4);
    EXPECT_EQ(BIO_puts(bio.get(), "xy"), 2);
    EXPECT_EQ(bytes, (Bytes{'>', 0x00, 0xFF, 'a', 'b', 'x', 'y'}));

    // It cannot be read, nor be pointed at a vector of another kind.
    char buffer[4];
    EXPECT_LE(BIO_read(bio.get(), buffer, sizeof(buffer)), 0);
    EXPECT_LE(BIO_gets(bio.get(), buffer, sizeof(buffer)), 0);
    std::vector<char> other;
    // The control that points an adapter at a char vector is refused, and the sink keeps writing
    // to its own Bytes.
    EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_SET_VECTOR, 0, &other), 0);
    EXPECT_EQ(BIO_write(bio.get(), "z", 1), 1);
    EXPECT_EQ(bytes.back(), 'z');
    EXPECT_TRUE(other.empty());
    ERR_clear_error();
}
