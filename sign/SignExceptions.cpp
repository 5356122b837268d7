// Messages of the signing library's exceptions and the PKCS#11 return-value names.
#include "sign/SignExceptions.hpp"

#include <p11-kit/pkcs11.h>

#include <cctype>
#include <map>

namespace quolen::sign {

namespace {

std::string withFunction(std::string text, const char* functionName)
{
    // A null or empty name leaves the text unchanged. Otherwise withFunction("bad", "BN_bin2bn")
    // gives "bad (BN_bin2bn)".
    if (functionName != nullptr && *functionName != '\0') {
        text += " (";
        text += functionName;
        text += ")";
    }
    return text;
}

} // namespace

SignBaseException::SignBaseException(std::string message)
    : m_message(std::move(message))
{
}

SignBaseException::SignBaseException(const char* prefix, const std::string& text)
    : m_message(std::string(prefix) + text)
{
}

// The pointer stays valid only as long as this exception object lives.
const char* SignBaseException::what() const noexcept
{
    return m_message.c_str();
}

// Each constructor passes the area prefix to the protected base constructor. The prefix is joined
// to the caller's text with no separator beyond the prefix's own trailing " - ".
#define QUOLEN_SIGN_AREA_EXCEPTION_IMPL(Name, prefix)                                                                  \
    Name::Name(const std::string& text)                                                                                \
        : SignBaseException(prefix, text)                                                                              \
    {                                                                                                                  \
    }

// For example, SignException("x").what() gives "Error - Signing - x", and the default empty text
// leaves only the prefix.
QUOLEN_SIGN_AREA_EXCEPTION_IMPL(InitException, "Error - Initialization - ")
QUOLEN_SIGN_AREA_EXCEPTION_IMPL(RepositoryLoginException, "Error - Login repository - ")
QUOLEN_SIGN_AREA_EXCEPTION_IMPL(SearchCertificateException, "Error - Searching certificates - ")
QUOLEN_SIGN_AREA_EXCEPTION_IMPL(KeyGenerationException, "Error - Generation key fail - ")
QUOLEN_SIGN_AREA_EXCEPTION_IMPL(SignException, "Error - Signing - ")
QUOLEN_SIGN_AREA_EXCEPTION_IMPL(CertificateAddException, "Error - Adding certificate - ")
QUOLEN_SIGN_AREA_EXCEPTION_IMPL(SerializeException, "Error - Serializing - ")
QUOLEN_SIGN_AREA_EXCEPTION_IMPL(DecryptException, "Error - Decrypt - ")
QUOLEN_SIGN_AREA_EXCEPTION_IMPL(MemoryHardwareFullException, "Error - Memory Hardware Full - ")
QUOLEN_SIGN_AREA_EXCEPTION_IMPL(DigitalCertiNotFoundException, "Error - Digital Certificate not found - ")

#undef QUOLEN_SIGN_AREA_EXCEPTION_IMPL

ArchiveException::ArchiveException(const std::string& text, const char* functionName)
    : m_message(withFunction(text, functionName))
{
}

const char* ArchiveException::what() const noexcept
{
    return m_message.c_str();
}

// The message is the return value's name from ckrName, for example "CKR_PIN_INCORRECT (C_Login)"
// when operation is "C_Login".
HardwareException::HardwareException(unsigned long returnValue, const char* operation)
    : m_returnValue(returnValue)
    , m_message(withFunction(ckrName(returnValue), operation))
{
}

// The return value is kept for returnValue(), but the message shows the cause in place of the
// name.
HardwareException::HardwareException(unsigned long returnValue, const char* operation, const std::string& cause)
    : m_returnValue(returnValue)
    , m_message(withFunction(cause, operation))
{
}

const char* HardwareException::what() const noexcept
{
    return m_message.c_str();
}

CapiException::CapiException(const std::wstring& systemMessage, const char* functionName)
{
    std::string narrow;
    narrow.reserve(systemMessage.size());
    for (wchar_t c : systemMessage) {
        // Only the low eight bits of each character are kept. Characters above 0xFF lose their
        // upper bits and turn into unrelated bytes.
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(static_cast<unsigned long>(c) & 0xFFu)));
    }
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0;
    std::size_t end = narrow.size();
    // Trimming runs from both ends, so L"  Access denied.\r\n" becomes "Access denied.". A message
    // made only of whitespace ends up empty, and withFunction then gives " (name)" when a function
    // name is present.
    while (begin < end && isSpace(narrow[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(narrow[end - 1])) {
        --end;
    }
    m_message = withFunction(narrow.substr(begin, end - begin), functionName);
}

const char* CapiException::what() const noexcept
{
    return m_message.c_str();
}

std::string ckrName(unsigned long returnValue)
{
    // Only the values the library reports by name; the rest come out as numbers.
#define QUOLEN_CKR(name) {name, #name}
    // The static map is built once, on the first call. Initialising a function-local static is
    // thread-safe in C++11.
    static const std::map<unsigned long, const char*> names = {
        QUOLEN_CKR(CKR_HOST_MEMORY),
        QUOLEN_CKR(CKR_GENERAL_ERROR),
        QUOLEN_CKR(CKR_FUNCTION_FAILED),
        QUOLEN_CKR(CKR_ARGUMENTS_BAD),
        QUOLEN_CKR(CKR_ATTRIBUTE_READ_ONLY),
        QUOLEN_CKR(CKR_ATTRIBUTE_SENSITIVE),
        QUOLEN_CKR(CKR_ATTRIBUTE_TYPE_INVALID),
        QUOLEN_CKR(CKR_ATTRIBUTE_VALUE_INVALID),
        QUOLEN_CKR(CKR_DEVICE_ERROR),
        QUOLEN_CKR(CKR_DEVICE_MEMORY),
        QUOLEN_CKR(CKR_DEVICE_REMOVED),
        // A cancelled function is reported like a failed one.
        {CKR_FUNCTION_CANCELED, "CKR_FUNCTION_FAILED"},
        QUOLEN_CKR(CKR_FUNCTION_NOT_SUPPORTED),
        QUOLEN_CKR(CKR_KEY_HANDLE_INVALID),
        QUOLEN_CKR(CKR_KEY_SIZE_RANGE),
        QUOLEN_CKR(CKR_KEY_TYPE_INCONSISTENT),
        QUOLEN_CKR(CKR_KEY_FUNCTION_NOT_PERMITTED),
        QUOLEN_CKR(CKR_MECHANISM_INVALID),
        QUOLEN_CKR(CKR_MECHANISM_PARAM_INVALID),
        QUOLEN_CKR(CKR_OBJECT_HANDLE_INVALID),
        QUOLEN_CKR(CKR_OPERATION_ACTIVE),
        QUOLEN_CKR(CKR_PIN_INCORRECT),
        QUOLEN_CKR(CKR_PIN_EXPIRED),
        QUOLEN_CKR(CKR_PIN_LOCKED),
        QUOLEN_CKR(CKR_SESSION_CLOSED),
        QUOLEN_CKR(CKR_SESSION_HANDLE_INVALID),
        QUOLEN_CKR(CKR_SESSION_READ_ONLY),
        QUOLEN_CKR(CKR_SESSION_READ_ONLY_EXISTS),
        QUOLEN_CKR(CKR_TEMPLATE_INCOMPLETE),
        QUOLEN_CKR(CKR_TEMPLATE_INCONSISTENT),
        QUOLEN_CKR(CKR_TOKEN_NOT_RECOGNIZED),
        QUOLEN_CKR(CKR_TOKEN_WRITE_PROTECTED),
        QUOLEN_CKR(CKR_USER_ALREADY_LOGGED_IN),
        QUOLEN_CKR(CKR_USER_NOT_LOGGED_IN),
        QUOLEN_CKR(CKR_USER_PIN_NOT_INITIALIZED),
        QUOLEN_CKR(CKR_USER_TYPE_INVALID),
        QUOLEN_CKR(CKR_USER_TOO_MANY_TYPES),
        QUOLEN_CKR(CKR_BUFFER_TOO_SMALL),
        QUOLEN_CKR(CKR_CRYPTOKI_NOT_INITIALIZED),
    };
#undef QUOLEN_CKR
    const auto found = names.find(returnValue);
    if (found != names.end()) {
        return found->second;
    }
    // A value not in the table, such as 999, is returned as "(999)" in decimal.
    return "(" + std::to_string(returnValue) + ")";
}

} // namespace quolen::sign
