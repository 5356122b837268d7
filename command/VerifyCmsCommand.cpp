// The VerifyCms transaction: the base64 check, the verification against the user's stores, and an
// answer that keeps every byte of the signed content.
#include "command/VerifyCmsCommand.hpp"

#include "app/Logger.hpp"
#include "sign/CmsVerify.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/MemoryInputStream.hpp"
#include "tools/ProtocolKeys.hpp"
#include "tools/Utf8.hpp"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Quolen::Command {

namespace {

const std::string prefix = "VerifyCmsCommand";

} // namespace

VerifyCmsCommand::VerifyCmsCommand()
{
    App::logInfo("VerifyCmsCommand created - {0}", prefix);
}

VerifyCmsCommand::~VerifyCmsCommand() = default;

bool VerifyCmsCommand::validateTransaction(const std::string& request)
{
    return runLoggedPhase(Phase::validate, prefix, [&] {
        m_request = Tools::readRequest(request);
        m_signedContent =
            Tools::textOf(Tools::getJsonMember(Tools::Key::SignedContent, *m_request), m_convertedContent);
        if (m_signedContent.empty()) {
            refuseRequest("Content to be extracted can not be empty", "validateTransaction", __LINE__,
                          "Content to be extracted can not be empty");
        }
    });
}

bool VerifyCmsCommand::configureTransaction(const std::string&)
{
    return runLoggedPhase<quolen::sign::InitException>(Phase::configure, prefix, [&] {
        // Whole groups of four characters of the standard alphabet and nothing else: a text
        // that the decoder would cut is refused here rather than verified in part.
        if (!Tools::isBase64Text(m_signedContent)) {
            refuseRequest("Base64 content encoding is invalid", "configureTransaction", __LINE__,
                          "Encoding do contéudo Base64 é inválido");
        }
        // Chains always come from the current user's stores.
        m_repository.reset();
        m_repository.reset(quolen::sign::createRepository(std::string(), std::string(), false));
        if (!m_repository) {
            refuseRequest("Repository not created", "configureTransaction", __LINE__, "Repository not created");
        }
    });
}

bool VerifyCmsCommand::executeTransaction(const std::string&)
{
    return runLoggedPhase(Phase::execute, prefix, [&] {
        writeAnswerHeader(m_result, "VerifyCms");
        std::string content;
        {
            // The message, its decoding and the verification's own copy of the content go as soon
            // as they are done with: each may be tens of megabytes.
            quolen::sign::CmsVerificationResult verification;
            {
                const std::vector<unsigned char> der = Tools::decodeBase64(m_signedContent);
                Tools::MemoryInputStream input(der.data(), der.size());
                verification = quolen::sign::verifyCms(*m_repository, input);
            }
            m_result[Tools::Key::ResultEnvelopedData] = verification.verified == 1 ? "true" : "false";
            // The messages' wide units are the bytes of their UTF-8 form: narrowed, they are UTF-8.
            m_result[Tools::Key::ResultEnvelopedDataMsg] = quolen::sign::narrowLowBytes(verification.message);
            content.assign(reinterpret_cast<const char*>(verification.content.data()), verification.content.size());
        }
        // Binary content keeps every byte, zero bytes included.
        m_result[Tools::Key::EnvelopedData] = Tools::bytesAsUtf8Text(std::move(content));
    });
}

std::string VerifyCmsCommand::commitTransaction(const std::string&)
{
    return loggedCommitAnswer(prefix, m_result);
}

bool VerifyCmsCommand::rollbackTransaction(const std::string&)
{
    return plainRollback(PhaseLog::on);
}

} // namespace Quolen::Command
