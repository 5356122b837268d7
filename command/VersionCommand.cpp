// The GetVersion transaction: the version comes from the build, not from the file.
#include "command/VersionCommand.hpp"

#include "app/OSTools.hpp"
#include "tools/JsonHelpers.hpp"

namespace Quolen::Command {

namespace {
const std::string prefix = "VersionCommand";
}

VersionCommand::VersionCommand() = default;

VersionCommand::~VersionCommand() = default;

bool VersionCommand::validateTransaction(const std::string& request)
{
    // The request is only parsed and no field is read from it; this phase and every other phase
    // run with logging off.
    return runPhase(Phase::validate, prefix, [&] { m_request = Tools::parseRequest(request); }, PhaseLog::off);
}

bool VersionCommand::configureTransaction(const std::string&)
{
    // Nothing needs setting up; the empty step still goes through runPhase so the phase reports
    // success the same way.
    return runPhase(Phase::configure, prefix, [] {}, PhaseLog::off);
}

bool VersionCommand::executeTransaction(const std::string&)
{
    return runPhase(Phase::execute, prefix, [&] {
        writeAnswerHeader(m_result, "GetVersion");
        // The version is whatever App::getFileVersion returns; nothing in the request affects it.
        m_result["VersionApp"] = App::getFileVersion();
    }, PhaseLog::off);
}

std::string VersionCommand::commitTransaction(const std::string&)
{
    return commitAnswer(prefix, m_result, PhaseLog::off);
}

bool VersionCommand::rollbackTransaction(const std::string&)
{
    // Rolled back without a log argument, unlike the commands that pass PhaseLog::on.
    return plainRollback();
}

} // namespace Quolen::Command
