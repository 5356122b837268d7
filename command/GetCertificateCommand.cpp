// The GetCertificate transaction: the serial number compared in decimal, the DER in base64.
#include "command/GetCertificateCommand.hpp"

#include "command/RequestParameters.hpp"
#include "sign/Base64.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"
#include "tools/BaseConverter.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"

#include <stdexcept>

namespace Quolen::Command {

namespace {

// Passed to the phase runners and the commit as the name carried by failures.
const std::string prefix = "GetCertificateCommand";

} // namespace

GetCertificateCommand::GetCertificateCommand() = default;
GetCertificateCommand::~GetCertificateCommand() = default;

bool GetCertificateCommand::validateTransaction(const std::string& request)
{
    return runPhase(
        Phase::validate, prefix,
        [&] {
            // Both members are required. An empty or missing type or serial fails validate before
            // any repository is made.
            m_request = Tools::parseRequest(request);
            m_repositoryType = Tools::getJsonString(Tools::Key::RepositoryType, m_request);
            m_requestedSerial = Tools::getJsonString(Tools::Key::SerialNumber, m_request);
            if (m_repositoryType.empty()) {
                throw std::invalid_argument("Repository type argument is invalid");
            }
            if (m_requestedSerial.empty()) {
                throw std::invalid_argument("Serial Number argument is invalid");
            }
        },
        PhaseLog::off);
}

bool GetCertificateCommand::configureTransaction(const std::string&)
{
    return runPhase<quolen::sign::InitException>(
        Phase::configure, prefix,
        [&] {
            const std::string module = Tools::getJsonString(Tools::Key::DyLibProvider, m_request);
            // The account is trimmed and normalised, so " computer " selects the machine's stores
            // like "COMPUTER".
            const std::string account = normalizedAccount(trimmedMember(m_request, Tools::Key::CertificatesAccount));
            // The argument of reset(new) is evaluated before the old object goes. Releasing first
            // ensures that two repositories never exist at once.
            m_repository.reset();
            m_repository.reset(quolen::sign::createRepository(m_repositoryType, module, account == machineAccount));
            if (!m_repository) {
                throw std::invalid_argument("Repository not created");
            }
        },
        PhaseLog::off);
}

bool GetCertificateCommand::executeTransaction(const std::string&)
{
    return runPhase(
        Phase::execute, prefix,
        [&] {
            // Certificate serials are converted from hex to decimal text. The requested digits
            // must equal that text exactly.
            const Tools::BaseConverter& toDecimal = Tools::BaseConverter::hexToDecimal();
            writeAnswerHeader(m_result, "GetCertificate");
            std::string found;
            // Every certificate is examined: when two carry the serial, the last one answers.
            m_repository->forEachCertificate(
                quolen::sign::FILTER_OWN, [&](const quolen::sign::DigitalCertificate& certificate) {
                    if (toDecimal.convert(certificate.getDetail()->serialNumber) == m_requestedSerial) {
                        found = quolen::sign::toBase64(certificate.getEncoded());
                    }
                });
            // An empty found means that no certificate matched, which fails execute.
            if (found.empty()) {
                throw std::invalid_argument("Certificado procurado não encontrado");
            }
            // The base64 DER is written under the key "Certficado", as the header documents it.
            m_result["Certficado"] = found;
        },
        PhaseLog::off);
}

std::string GetCertificateCommand::commitTransaction(const std::string&)
{
    // Returns the text of m_result.
    return commitAnswer(prefix, m_result, PhaseLog::off);
}

bool GetCertificateCommand::rollbackTransaction(const std::string&)
{
    // Nothing is undone in rollback.
    return plainRollback();
}

} // namespace Quolen::Command
