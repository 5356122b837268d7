// Thread-local last error; texts from the C library's message table in the "C" locale.
#include "platform/ErrorText.hpp"

#include <cstring>
#include <map>
#include <mutex>

#include <locale.h>

namespace Quolen::Platform {

namespace {
thread_local int threadLastError = 0;

// Texts of codes that come from libraries with their own tables; they never change once known.
std::mutex recordedTextsLock;
std::map<int, std::string>& recordedTexts()
{
    static std::map<int, std::string> texts;
    return texts;
}
} // namespace

void setLastError(int code)
{
    threadLastError = code;
}

void setLastError(int code, const std::string& text)
{
    {
        const std::lock_guard<std::mutex> guard(recordedTextsLock);
        recordedTexts()[code] = text;
    }
    threadLastError = code;
}

int lastError()
{
    return threadLastError;
}

std::string errorText(int code)
{
    {
        const std::lock_guard<std::mutex> guard(recordedTextsLock);
        const auto found = recordedTexts().find(code);
        if (found != recordedTexts().end()) {
            return found->second;
        }
    }
    // strerror_l with the C locale gives the English text whatever LANG says.
    const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr)) {
        return "Error " + std::to_string(code);
    }
    std::string text = ::strerror_l(code, cLocale);
    ::freelocale(cLocale);
    return text;
}

} // namespace Quolen::Platform
