// What the WebSocket service sends back on a real socket: a text frame always carries UTF-8 (a
// peer fails the connection otherwise), a binary frame carries the answer's bytes as they are.
#include <gtest/gtest.h>

#include <string>

#include "ServiceHarness.hpp"

using namespace QuolenTest;

TEST(ServiceFrames, textFramesCarryUtf8AndBinaryFramesTheBytes)
{
    const InProcessService service;
    // The JSON reader turns the escape of a lone surrogate into three bytes that are no UTF-8,
    // and the answer repeats them.
    const std::string request =
        R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"x\udc00","vesion":"1"}})";
    const std::string notFound = "Error at Command Controller: Transaction not found - x";
    Client client(service.port());
    bool binaryAnswer = true;
    // The client's WebSocket library refuses a text message that is no UTF-8, as a browser does.
    EXPECT_EQ(client.exchange(request, false, &binaryAnswer), notFound + "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_FALSE(binaryAnswer);
    EXPECT_EQ(client.exchange(request, true, &binaryAnswer), notFound + "\xED\xB0\x80");
    EXPECT_TRUE(binaryAnswer);
    client.stream().close(websocket::close_code::normal);
}
