// Thread-local last error; texts from the C library's message table in the "C" locale.
#include "platform/ErrorText.hpp"

#include <cstring>

#include <locale.h>

namespace Quolen::Platform {

namespace {
thread_local int threadLastError = 0;
} // namespace

void setLastError(int code)
{
    threadLastError = code;
}

int lastError()
{
    return threadLastError;
}

std::string errorText(int code)
{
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
