// The signing library's exception family: area exceptions with a fixed prefix,
// and three carriers of lower-layer texts (OpenSSL, PKCS#11, platform).
#pragma once

#include <exception>
#include <string>

namespace quolen::sign {

/// Root of the library's own failures. The message is the given text, unchanged.
class SignBaseException : public std::exception {
public:
    explicit SignBaseException(std::string message);
    const char* what() const noexcept override;

protected:
    /// For subclasses: the message is prefix followed by text.
    SignBaseException(const char* prefix, const std::string& text);

private:
    std::string m_message;
};

// Each area exception prefixes its text with "Error - <area> - ", so nested
// layers produce readable chains of causes.
#define QUOLEN_SIGN_AREA_EXCEPTION(Name)                                                                               \
    class Name : public SignBaseException {                                                                            \
    public:                                                                                                            \
        explicit Name(const std::string& text = std::string());                                                        \
    }

QUOLEN_SIGN_AREA_EXCEPTION(InitException);
QUOLEN_SIGN_AREA_EXCEPTION(RepositoryLoginException);
QUOLEN_SIGN_AREA_EXCEPTION(SearchCertificateException);
QUOLEN_SIGN_AREA_EXCEPTION(KeyGenerationException);
QUOLEN_SIGN_AREA_EXCEPTION(SignException);
QUOLEN_SIGN_AREA_EXCEPTION(CertificateAddException);
QUOLEN_SIGN_AREA_EXCEPTION(SerializeException);
QUOLEN_SIGN_AREA_EXCEPTION(DecryptException);
QUOLEN_SIGN_AREA_EXCEPTION(MemoryHardwareFullException);
QUOLEN_SIGN_AREA_EXCEPTION(DigitalCertiNotFoundException);

#undef QUOLEN_SIGN_AREA_EXCEPTION

/// An OpenSSL failure: the OpenSSL text, then " (functionName)" when a name is given.
class ArchiveException : public std::exception {
public:
    ArchiveException(const std::string& text, const char* functionName);
    const char* what() const noexcept override;

private:
    std::string m_message;
};

/// A PKCS#11 failure: the return value's name (ckrName), then " (operation)" when given.
class HardwareException : public std::exception {
public:
    HardwareException(unsigned long returnValue, const char* operation);
    /// With a cause that explains the return value better than its name; the cause takes the name's place.
    HardwareException(unsigned long returnValue, const char* operation, const std::string& cause);
    const char* what() const noexcept override;
    /// The PKCS#11 return value this exception was made from.
    unsigned long returnValue() const noexcept { return m_returnValue; }

private:
    unsigned long m_returnValue;
    std::string m_message;
};

/// A platform failure: the system message narrowed to bytes (low eight bits of
/// each character) and trimmed, then " (functionName)" when given.
class CapiException : public std::exception {
public:
    CapiException(const std::wstring& systemMessage, const char* functionName);
    const char* what() const noexcept override;

private:
    std::string m_message;
};

/// The standard name of a PKCS#11 return value ("CKR_PIN_INCORRECT"), or
/// "(" + decimal value + ")" for values outside the library's table.
std::string ckrName(unsigned long returnValue);

} // namespace quolen::sign
