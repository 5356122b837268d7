// Key length, subject fields and certificate text of the enrolment requests.
#include "command/EnrolmentRequest.hpp"

#include "app/Logger.hpp"
#include "command/SoftwareKeyLocation.hpp"
#include "sign/CertificateRequest.hpp"
#include "sign/RootRepository.hpp"
#include "sign/RsaKeyLength.hpp"
#include "sign/WideConverter.hpp"
#include "tools/EraseAll.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"

#include <cstddef>
#include <limits>
#include <stdexcept>

namespace Quolen::Command {

namespace {

// Used both for a KeyLength holding a non-digit and, through keyLengthOrDefault, for one that is
// absent or zero.
constexpr std::uint32_t kDefaultKeyLength = 2048;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of a run of digits; beyond 32 bits is out of range.
std::uint32_t digitsValue(const std::string& text, std::size_t begin, std::size_t end)
{
    // Accumulating in 64 bits lets the check below see overflow before it wraps. The largest step,
    // (2^32-1)*10+9, still fits. For example, "4294967296" exceeds the limit on its last digit and
    // throws.
    std::uint64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            throw std::out_of_range("stoul argument out of range");
        }
    }
    // Exact, because the loop has already refused anything above the 32-bit maximum.
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::uint32_t parseKeyLength(const std::string& text)
{
    // Any non-digit, such as a sign, blank or letter in "-1", " 2048" or "2k", means the default.
    // Leading zeros are kept as digits, so "04096" gives 4096.
    for (const char c : text) {
        if (!isDigit(c)) {
            return kDefaultKeyLength;
        }
    }
    // An empty text skips the loop and gives 0, which keyLengthOrDefault resolves.
    return digitsValue(text, 0, text.size());
}

void checkKeyLength(std::uint32_t bits)
{
    using quolen::sign::kMaxRsaKeyBits;
    using quolen::sign::kMinRsaKeyBits;
    // Both bounds are inclusive. The signed library constants are cast so that the comparison
    // stays unsigned.
    if (bits < static_cast<std::uint32_t>(kMinRsaKeyBits) || bits > static_cast<std::uint32_t>(kMaxRsaKeyBits)) {
        throw std::invalid_argument("KeyLength argument is invalid: " + std::to_string(bits) + " bits (allowed "
                                    + std::to_string(kMinRsaKeyBits) + " to " + std::to_string(kMaxRsaKeyBits) + ")");
    }
}

std::uint32_t keyLengthOrDefault(std::uint32_t bits, const char* phase)
{
    // 0 means no length was given. The default is still passed through checkKeyLength like any
    // other value.
    if (bits == 0) {
        App::logInfo("Key length is empty, assuming 2048 - Transaction create CSR - Function - {1} - line: {0}",
                     __LINE__, phase);
        bits = kDefaultKeyLength;
    }
    checkKeyLength(bits);
    return bits;
}

std::string aliasOrDefault(std::string alias, const std::string& transaction, const char* phase)
{
    // Only an empty alias is replaced; an alias made of blanks is kept as it is.
    if (alias.empty()) {
        App::logInfo("Alias is empty, assuming 1234 - " + transaction + " - Function - {1} - line: {0}", __LINE__,
                     phase);
        alias = kDefaultAlias;
    }
    return alias;
}

std::uint32_t parseLeadingNumber(const std::string& text)
{
    std::size_t begin = 0;
    // Skips blank and '\t' through '\r' (tab, line feed, vertical tab, form feed, carriage
    // return), the C-locale whitespace set.
    while (begin < text.size() && (text[begin] == ' ' || (text[begin] >= '\t' && text[begin] <= '\r'))) {
        ++begin;
    }
    std::size_t end = begin;
    // Only digits are taken. No sign is accepted, and the number ends at the first other
    // character, so " 2048abc" gives 2048.
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    // No digit after the blanks, as in "", "abc" or "+5", throws.
    if (end == begin) {
        throw std::invalid_argument("invalid stoul argument");
    }
    return digitsValue(text, begin, end);
}

SubjectFields readSubjectFields(const Json::Value& request)
{
    // A missing "Attributes" becomes a null value, whose members are read as absent.
    const Json::Value attributes = request.get(Tools::Key::Attributes, Json::Value());
    SubjectFields fields;
    fields.country = Tools::getJsonString("C", attributes);
    fields.stateOrProvince = Tools::getJsonString("ST", attributes);
    fields.locality = Tools::getJsonString("L", attributes);
    fields.organization = Tools::getJsonString("O", attributes);
    fields.organizationalUnit = Tools::getJsonString("OU", attributes);
    fields.commonName = Tools::getJsonString("CN", attributes);
    return fields;
}

quolen::sign::CertificateRequest createRequestFromFields(quolen::sign::RootRepository& repository,
                                                         const std::string& alias, const SubjectFields& fields,
                                                         std::uint32_t keyLength)
{
    // Each text goes through wideConverter before it reaches the repository's wide-string
    // interface.
    const auto wide = [](const std::string& text) { return quolen::sign::wideConverter.from_bytes(text); };
    return repository.createCsrFromFields(wide(alias), wide(fields.country), wide(fields.stateOrProvince),
                                          wide(fields.locality), wide(fields.organization),
                                          wide(fields.organizationalUnit), wide(fields.commonName),
                                          static_cast<int>(keyLength));
}

std::string cleanCertificateText(std::string text, bool escapedLineBreaks)
{
    // The markers go first because each contains a blank ("BEGIN CERTIFICATE"). Removing blanks
    // first would stop them from matching.
    Tools::eraseAll(text, "-----BEGIN CERTIFICATE-----");
    Tools::eraseAll(text, "-----END CERTIFICATE-----");
    Tools::eraseAll(text, " ");
    Tools::eraseAll(text, "\n");
    if (escapedLineBreaks) {
        // A literal backslash followed by n, left by a line break escaped twice, as in
        // "MIIB\nMIIC".
        Tools::eraseAll(text, "\\n");
    }
    return text;
}

bool certificateTextNeedsCleaning(std::string_view text, bool escapedLineBreaks)
{
    // The first characters of what cleanCertificateText removes: the markers' '-', blank, line
    // feed and the backslash of an escaped line break.
    const auto holds = [text](char c) { return text.find(c) != std::string_view::npos; };
    // Conservative: any '-' or backslash counts, even when it is not part of a marker. A false
    // answer therefore means that cleaning would certainly change nothing.
    return holds('-') || holds(' ') || holds('\n') || (escapedLineBreaks && holds('\\'));
}

} // namespace Quolen::Command
