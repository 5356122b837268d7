// Reading PEM blocks out of key-file text.
#include "sign/PemBlockReader.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using quolen::sign::kMaxPemBlockSize;
using quolen::sign::readPemBlock;

TEST(PemBlockReaderTest, readsConsecutiveBlocksSkippingTextBetween)
{
    std::istringstream in("preamble\n"
                          "-----BEGIN PUBLIC KEY-----\nAAAA\r\nBBBB\n-----END PUBLIC KEY-----\n"
                          "between\n"
                          "-----BEGIN ENCRYPTED PRIVATE KEY-----\nCCCC\n-----END ENCRYPTED PRIVATE KEY-----\n");
    EXPECT_EQ(readPemBlock(in), "-----BEGIN PUBLIC KEY-----\nAAAA\r\nBBBB\n-----END PUBLIC KEY-----\n");
    EXPECT_EQ(readPemBlock(in), "-----BEGIN ENCRYPTED PRIVATE KEY-----\nCCCC\n-----END ENCRYPTED PRIVATE KEY-----\n");
    EXPECT_EQ(readPemBlock(in), "");
}

TEST(PemBlockReaderTest, endOfStreamEndsAnIncompleteBlock)
{
    std::istringstream cut("-----BEGIN PUBLIC KEY-----\nAAAA");
    EXPECT_EQ(readPemBlock(cut), "-----BEGIN PUBLIC KEY-----\nAAAA\n");

    std::istringstream noBlock("-----END PUBLIC KEY-----\njust text\n");
    EXPECT_EQ(readPemBlock(noBlock), "");
}

TEST(PemBlockReaderTest, oversizedInputIsRefused)
{
    std::istringstream longBlock("-----BEGIN X-----\n" + std::string(kMaxPemBlockSize, 'A') + "\n-----END X-----\n");
    EXPECT_THROW(readPemBlock(longBlock), std::length_error);

    std::istringstream endlessPreamble(std::string(2 * 1024 * 1024, 'x'));
    EXPECT_THROW(readPemBlock(endlessPreamble), std::length_error);
}
