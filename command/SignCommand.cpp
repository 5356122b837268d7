// The Sign transaction: parameter checks, the token PIN, the signer search and the signatures.
#include "command/SignCommand.hpp"

#include "app/Logger.hpp"
#include "command/EnrolmentRequest.hpp"
#include "command/PinEntry.hpp"
#include "command/RequestParameters.hpp"
#include "dialog/SecretWipe.hpp"
#include "sign/CmsSign.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"
#include "tools/Base64.hpp"
#include "tools/BaseConverter.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"
#include "tools/TextCase.hpp"
#include "tools/Utf8.hpp"

#include <boost/algorithm/hex.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace Quolen::Command {

namespace {

const std::string prefix = "Sign";

std::string withoutBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

/// "SHA1" for SHA-1 in either spelling, else "SHA256" (unknown names included).
std::string normalizedHash(const std::string& hash)
{
    return hash == Tools::Key::SHA1 || hash == Tools::Key::SHA_1 ? Tools::Key::SHA1 : Tools::Key::SHA256;
}

quolen::sign::Bytes decodeHex(std::string_view text)
{
    quolen::sign::Bytes bytes;
    try {
        boost::algorithm::unhex(text.begin(), text.end(), std::back_inserter(bytes));
    } catch (const std::exception&) {
        throw std::invalid_argument("Invalid hexadecimal text");
    }
    return bytes;
}

std::string upperHex(const quolen::sign::Bytes& bytes)
{
    std::string text;
    boost::algorithm::hex(bytes.begin(), bytes.end(), std::back_inserter(text));
    return text;
}

std::string base64Of(const quolen::sign::Bytes& bytes)
{
    return Tools::encodeBase64(bytes.data(), bytes.size());
}

/// cleanCertificateText for contents, which are seldom anything but plain base64: a text that
/// holds none of the characters it removes is used as it is, without a copy.
std::string_view cleanedContent(std::string_view value, std::string& cleaned)
{
    if (!certificateTextNeedsCleaning(value, true)) {
        return value;
    }
    cleaned = cleanCertificateText(std::string(value), true);
    return cleaned;
}

} // namespace

SignCommand::SignCommand() = default;
SignCommand::~SignCommand() = default;

bool SignCommand::validateTransaction(const std::string& request)
{
    return runLoggedPhase(Phase::validate, prefix, [&] {
        const char* phase = "validateTransaction";
        m_request = Tools::readRequest(request);
        const Json::Value& document = *m_request;
        m_repositoryType = Tools::getJsonString(Tools::Key::RepositoryType, document);
        m_signatureKind = Tools::getJsonString(Tools::Key::Sign, document);
        m_signType = Tools::getJsonString(Tools::Key::SignType, document);
        m_hash = Tools::getJsonString(Tools::Key::Hash, document);
        m_encoding = Tools::getJsonString(Tools::Key::Encoding, document);
        m_dyLibProvider = Tools::getJsonString(Tools::Key::DyLibProvider, document);
        if (m_repositoryType != Tools::Key::PKCS11 && m_repositoryType != Tools::Key::CAPI) {
            refuseRequest("Transaction sign - Available only for CAPI and PKCS11 repositories", phase, __LINE__,
                          "Transacao sign - Disponível apenas para repositórios CAPI e PKCS11");
        }
        if (m_repositoryType == Tools::Key::PKCS11 && m_dyLibProvider.empty()) {
            refuseRequest("Transaction sign - Parameter(DyLibProvider) and mandatory with PKCS11", phase, __LINE__,
                          "Transacao sign - Parametro(DyLibProvider) e obrigatario com PKCS11");
        }
        if (m_encoding != Tools::Key::text && m_encoding != Tools::Key::base64) {
            refuseRequest("StrEncoding argument is invalid", phase, __LINE__, "StrEncoding argument is invalid");
        }
        if (m_signatureKind.empty()) {
            m_signatureKind = Tools::Key::CMS;
        }
        if (m_signatureKind == Tools::Key::CMS && m_hash.empty()) {
            refuseRequest("Transaction sign - hash and required with CMS", phase, __LINE__,
                          "Transacao sign - Parametro(hash) e obrigatario com CMS");
        }
        // A missing "Criterio" reads as a text, whose members cannot be read: the JSON
        // library's message then tells the page what is wrong.
        Json::Value criterion = Tools::getJsonValue(Tools::Key::Criterio, document);
        // Static keys: the JSON library then names the failure "resolveReference()", as pages see it.
        m_fingerPrint = criterion[Json::StaticString("FingerPrint")].asString();
        m_serialNumber = criterion[Json::StaticString("SerialNumber")].asString();
        if (m_fingerPrint.empty() && m_serialNumber.empty()) {
            refuseRequest("Criterion must contain a search parameter (FingerPrint or Serial Number)", phase,
                          __LINE__, "Critério deve conter um parâmetro (FingerPrint ou Serial Number) de pesquisa");
        }
    });
}

bool SignCommand::configureTransaction(const std::string&)
{
    return runLoggedPhase<quolen::sign::InitException>(Phase::configure, prefix, [&] {
        m_machine = normalizedAccount(trimmedMember(*m_request, Tools::Key::CertificatesAccount)) == machineAccount;
        m_repository.reset();
        m_repository.reset(quolen::sign::createRepository(m_repositoryType, m_dyLibProvider, m_machine));
        if (!m_repository) {
            refuseRequest("Repository not created", "configureTransaction", __LINE__, "Repository not created");
        }
        if (m_repositoryType != Tools::Key::PKCS11) {
            return;
        }
        std::string pin = askPin(
            std::string(),
            [this](std::string typed) {
                std::pair<bool, std::string> answer = tryPin(typed);
                QuolenDialog::wipeString(typed);
                return answer;
            },
            "configureTransaction");
        // The token holds the login now; the PIN itself is needed no longer.
        QuolenDialog::wipeString(pin);
    });
}

bool SignCommand::executeTransaction(const std::string&)
{
    return runLoggedPhase(Phase::execute, prefix, [&] {
        writeAnswerHeader(m_result, "Sign");
        m_fingerPrint = withoutBlanks(m_fingerPrint);
        m_repository->forEachCertificate(
            quolen::sign::FILTER_OWN, [this](const quolen::sign::DigitalCertificate& certificate) {
                // Read for every certificate, as pages have always had to send it.
                const Json::Value& request = *m_request;
                const bool digestGiven = std::string(request[Tools::Key::applayDigest].asCString()) == "false";
                if (matches(certificate)) {
                    signContents(certificate, digestGiven);
                }
            });
        if (!m_result.isMember("detail")) {
            m_result["NotFound"] = "Certificados para assinatura não encontrado";
            App::logInfo("Resultlist is empty - Function - {1} - line: {0}", __LINE__, "executeTransaction");
        }
    });
}

std::string SignCommand::commitTransaction(const std::string&)
{
    return loggedCommitAnswer(prefix, m_result);
}

bool SignCommand::rollbackTransaction(const std::string&)
{
    return plainRollback(PhaseLog::on);
}

std::pair<bool, std::string> SignCommand::tryPin(const std::string& typed)
{
    std::pair<bool, std::string> answer{false, "Erro Genérico"};
    try {
        // Only the dialog's whole fixed texts are notices; whatever else arrives is a PIN and is
        // never logged.
        if (const auto notice = noticeAnswer(typed, false)) {
            return *notice;
        }
        if (typed.empty()) {
            answer.second = "Pin não informado para transação com PKCS11. Execute novamente a trabsação e "
                            "informe o Pin.";
            App::logInfo(answer.second + " - Function - {1} - line: {0}", __LINE__, kValidatorName);
        } else {
            answer = tryTokenLogin(*m_repository, typed);
        }
    } catch (...) {
        logUnexpectedPinFailure(__LINE__);
    }
    if (!answer.first) {
        // The next attempt starts on a newly opened repository of the token.
        reopenToken(m_repository, m_dyLibProvider);
    }
    return answer;
}

bool SignCommand::matches(const quolen::sign::DigitalCertificate& certificate) const
{
    // Only the criteria that the request gives are compared: an absent serial number would read
    // as 0 and match every certificate whose serial is 0.
    if (!m_serialNumber.empty()) {
        // No certificate's serial number is longer than 20 octets: a longer criterion names none,
        // and converting it would take minutes.
        constexpr std::size_t maxSerialOctets = 20;
        const Tools::BaseConverter& toDecimal = Tools::BaseConverter::hexToDecimal();
        const std::optional<std::string> wanted = toDecimal.convertAtMost(m_serialNumber, 2 * maxSerialOctets);
        if (wanted && *wanted == toDecimal.convert(certificate.getSerialNumber())) {
            return true;
        }
    }
    return !m_fingerPrint.empty()
        && Tools::toUpperAscii(m_fingerPrint) == Tools::toUpperAscii(withoutBlanks(certificate.getFingerprint()));
}

void SignCommand::signContents(const quolen::sign::DigitalCertificate& certificate, bool digestGiven)
{
    const Json::Value& contents = Tools::getJsonMember(Tools::Key::Content, *m_request);
    // size(), not empty(): a missing list reads as a text, which has no elements either.
    if (contents.size() == 0) {
        refuseRequest("List of contents must contain one or more values", "executeTransaction", __LINE__,
                      "Lista de contéudo deve conter um ou mais valores");
    }
    for (Json::ArrayIndex i = 0; i < contents.size(); ++i) {
        std::string converted;
        const std::string signature =
            signValue(certificate, Tools::textOf(contents[i][Tools::Key::Value], converted), digestGiven);
        Json::Value& item = m_result["detail"][i];
        if (m_signatureKind == Tools::Key::CMS || m_signatureKind == Tools::Key::RSA) {
            item[Tools::Key::Value] = signature;
        }
        item[Tools::Key::Id] = contents[i][Tools::Key::Id].asString();
    }
}

std::string SignCommand::signValue(const quolen::sign::DigitalCertificate& certificate, std::string_view value,
                                   bool digestGiven)
{
    const char* phase = "executeTransaction";
    const std::string hash = normalizedHash(m_hash);
    quolen::sign::Bytes bytes;
    if (m_encoding != Tools::Key::text) {
        std::string cleaned;
        const std::string_view encoded = cleanedContent(value, cleaned);
        // Strict: a character that is no base64 (line breaks aside) is refused, never cut off,
        // so what is signed is all that the page sent.
        bytes = digestGiven ? decodeHex(encoded) : Tools::decodeBase64Content(encoded);
    }

    if (m_signatureKind == Tools::Key::CMS) {
        if (m_signType == Tools::Key::detached && m_encoding == Tools::Key::base64) {
            // The bytes themselves (or, with "applayDigest" "false", their given digest).
            quolen::sign::Bytes signature;
            quolen::sign::signCmsBytes(*m_repository, certificate, hash, bytes, signature, !digestGiven);
            return base64Of(signature);
        }
        if (m_signType != Tools::Key::attached && m_signType != Tools::Key::detached) {
            refuseRequest("Type(Attached/Detached) is invalid", phase, __LINE__, "Type(Attached/Detached) inválido");
        }
        // An attached signature of base64 contents carries their hexadecimal text, as pages expect;
        // only this form needs that text, eight times the size of the bytes on the way.
        std::istringstream content(m_encoding == Tools::Key::text ? std::string(value)
                                                                  : Tools::fromUtf8(upperHex(bytes)));
        std::ostringstream signature;
        const int mode = m_signType == Tools::Key::attached ? quolen::sign::CMS_SIGNATURE_ATTACHED
                                                            : quolen::sign::CMS_SIGNATURE_DETACHED;
        if (quolen::sign::signCms(*m_repository, certificate, mode, hash, content, signature) != 1) {
            throw std::runtime_error("CMS signature not written");
        }
        const std::string der = signature.str();
        return Tools::encodeBase64(reinterpret_cast<const unsigned char*>(der.data()), der.size());
    }
    if (m_signatureKind == Tools::Key::RSA) {
        if (m_encoding == Tools::Key::text) {
            refuseRequest("Encoding field must be in base64", phase, __LINE__, "Encoding field deve estar em base64");
        }
        return base64Of(m_repository->sign(bytes, certificate, hash));
    }
    return std::string();
}

} // namespace Quolen::Command
