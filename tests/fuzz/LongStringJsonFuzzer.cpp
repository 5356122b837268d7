// libFuzzer target: a request read with its long string values set aside must give exactly the
// document the JSON reader gives for the text itself. The length from which a value is set aside
// comes from the first byte, so that short inputs take the set-aside path too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <json/reader.h>
#include <json/value.h>

#include "tools/JsonHelpers.hpp"
#include "tools/LongStringJson.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t longStringBytes = 1 + data[0] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::unique_ptr<Json::CharReader> reader = Quolen::Tools::newRequestReader();

    Json::Value setAside;
    if (!Quolen::Tools::parseSettingLongStringsAside(*reader, text, setAside, longStringBytes)) {
        return 0; // the caller then reads the text itself
    }
    Json::Value plain;
    std::string errors;
    bool plainParsed = false;
    try {
        plainParsed = reader->parse(text.data(), text.data() + text.size(), &plain, &errors);
    } catch (const Json::Exception&) {
    }
    // A document the reader would not have given, or another one, is a wrong request.
    if (!plainParsed || !(plain == setAside)) {
        std::abort();
    }
    return 0;
}
