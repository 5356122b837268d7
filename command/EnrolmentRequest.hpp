// What the enrolment commands read from a request in the same way: the key length, the subject
// fields of a certificate request, and the issued certificate's text.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quolen::sign {
class CertificateRequest;
class RootRepository;
} // namespace quolen::sign

namespace Quolen::Command {

/// The "KeyLength" of a certificate request as text: a text with any character other than a
/// digit means 2048; digits give their value, the empty text 0 (the caller's default).
/// @throws std::out_of_range "stoul argument out of range" beyond 32 bits.
std::uint32_t parseKeyLength(const std::string& text);

/// Refuses a key length the signing library would not generate (1024 to 16384 bits), before
/// any key material is made.
/// @throws std::invalid_argument "KeyLength argument is invalid: <bits> bits (allowed 1024 to 16384)".
void checkKeyLength(std::uint32_t bits);

/// bits, or 2048 when it is 0 (the request gave none), which is logged as
/// "Key length is empty, assuming 2048 - Transaction create CSR - Function - <phase> - line: ...".
/// @throws std::invalid_argument as checkKeyLength, for the length it returns.
std::uint32_t keyLengthOrDefault(std::uint32_t bits, const char* phase);

/// alias, or "1234" when it is empty, which is logged as
/// "Alias is empty, assuming 1234 - <transaction> - Function - <phase> - line: ...".
std::string aliasOrDefault(std::string alias, const std::string& transaction, const char* phase);

/// The leading unsigned decimal number of text (leading blanks skipped, the number ends at the
/// first non-digit), as the install command reads its unused "KeyLength".
/// @throws std::invalid_argument "invalid stoul argument" when no number begins the text;
///         std::out_of_range "stoul argument out of range" beyond 32 bits.
std::uint32_t parseLeadingNumber(const std::string& text);

/// The subject fields of "Attributes" ("C", "ST", "L", "O", "OU", "CN"), UTF-8 bytes as sent.
struct SubjectFields {
    std::string country;
    std::string stateOrProvince;
    std::string locality;
    std::string organization;
    std::string organizationalUnit;
    std::string commonName;
};

/// Reads "Attributes" of request; a missing one (or missing members) gives empty texts, which
/// the request builder replaces by its defaults.
/// @throws Json::LogicError when "Attributes" is present but not an object, or a member is no text.
SubjectFields readSubjectFields(const Json::Value& request);

/// A new key pair in repository, labelled alias, and its PKCS#10 request with the subject
/// fields; texts reach the request as their bytes (one wide unit per byte).
/// @throws what RootRepository::createCsrFromFields throws.
quolen::sign::CertificateRequest createRequestFromFields(quolen::sign::RootRepository& repository,
                                                         const std::string& alias, const SubjectFields& fields,
                                                         std::uint32_t keyLength);

/// The certificate text as the extension sends it, made into PEM body or base64 DER: every
/// "-----BEGIN CERTIFICATE-----" and "-----END CERTIFICATE-----", blank and line feed removed,
/// and with escapedLineBreaks also every backslash followed by "n". Carriage returns stay.
std::string cleanCertificateText(std::string text, bool escapedLineBreaks);

/// @return whether cleanCertificateText could change the text: false when it holds none of the
///         characters that begin what it removes, so a text of megabytes can be used as it is.
bool certificateTextNeedsCleaning(std::string_view text, bool escapedLineBreaks);

} // namespace Quolen::Command
