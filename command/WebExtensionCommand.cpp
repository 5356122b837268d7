// Default bodies of the command base: observer list, notifiers, answers and the shared phases.
#include "command/WebExtensionCommand.hpp"

#include "app/Logger.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/Utf8.hpp"

#include <exception>
#include <utility>

namespace Quolen::Command {

namespace {

/// The progress event of a phase; only the base bodies send it.
observerType progressOf(Phase phase)
{
    // Phase::rollback breaks out to the return below the switch, so rollback and any value outside
    // the enum both map to rollbackProgress.
    switch (phase) {
    case Phase::configure: return observerType::configureProgress;
    case Phase::validate: return observerType::validateProgress;
    case Phase::execute: return observerType::executeProgress;
    case Phase::commit: return observerType::commitProgress;
    case Phase::rollback: break;
    }
    return observerType::rollbackProgress;
}

} // namespace

// Every command gets a list of its own; observers() hands out this member's address, so the
// command keeps owning it.
WebExtensionCommand::WebExtensionCommand() : m_observers(std::make_shared<ObserverList>()) {}

WebExtensionCommand::~WebExtensionCommand() = default;

bool WebExtensionCommand::subscribe(Observer observer)
{
    try {
        // The handle is dropped at once: the observer stays until the list goes.
        m_observers->subscribe(observer);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WebExtensionCommand::configureTransaction(const std::string& request)
{
    return basePhase(Phase::configure, request);
}

bool WebExtensionCommand::validateTransaction(const std::string& request)
{
    return basePhase(Phase::validate, request);
}

bool WebExtensionCommand::executeTransaction(const std::string& request)
{
    return basePhase(Phase::execute, request);
}

std::string WebExtensionCommand::commitTransaction(const std::string& request)
{
    // The phase's result is ignored: the base commit sends its notifications and then always
    // answers with an empty string.
    basePhase(Phase::commit, request);
    return std::string();
}

bool WebExtensionCommand::rollbackTransaction(const std::string& request)
{
    return basePhase(Phase::rollback, request);
}

// Each notifier passes its own fixed event to notify, one event per phase and edge, so a begin and
// its end never share an event.
void WebExtensionCommand::notifyConfigureBegin(const std::string& text) { notify(text, observerType::configureBegin); }
void WebExtensionCommand::notifyConfigureEnd(const std::string& text) { notify(text, observerType::configureEnd); }
void WebExtensionCommand::notifyValidateBegin(const std::string& text) { notify(text, observerType::validateBegin); }
void WebExtensionCommand::notifyValidateEnd(const std::string& text) { notify(text, observerType::validateEnd); }
void WebExtensionCommand::notifyExecuteBegin(const std::string& text) { notify(text, observerType::executeBegin); }
void WebExtensionCommand::notifyExecuteEnd(const std::string& text) { notify(text, observerType::executeEnd); }
void WebExtensionCommand::notifyCommitBegin(const std::string& text) { notify(text, observerType::commitBegin); }
void WebExtensionCommand::notifyCommitEnd(const std::string& text) { notify(text, observerType::commitEnd); }
void WebExtensionCommand::notifyRollbackBegin(const std::string& text) { notify(text, observerType::rollbackBegin); }
void WebExtensionCommand::notifyRollbackEnd(const std::string& text) { notify(text, observerType::rollbackEnd); }

std::string WebExtensionCommand::successResponse(std::string text)
{
    return Tools::makeSuccessAnswer(std::move(text));
}

std::string WebExtensionCommand::errorResponse(std::string text)
{
    return Tools::makeErrorAnswer(std::move(text));
}

std::shared_ptr<WebExtensionCommand::ObserverList>* WebExtensionCommand::observers()
{
    return &m_observers;
}

// Commit-begin is sent while answer is still empty; only commit-end sees the finished text. For
// example, a result of {"a":1} gives the answer text {"success":{"a":1}}.
std::string WebExtensionCommand::successAnswer(Json::Value& result, PhaseLog log)
{
    std::string answer;
    notifyCommitBegin(answer);
    Json::Value success(Json::objectValue);
    {
        // Swapped in and back rather than copied; given back on every way out.
        Json::Value& lent = success["success"];
        lent.swap(result);
        // The guard is declared after the swap, so its destructor undoes the swap when the block
        // ends, even when jsonToString or toUtf8 throws, and before notifyCommitEnd runs.
        const struct GiveBack {
            Json::Value& from;
            Json::Value& to;
            ~GiveBack() { to.swap(from); }
        } giveBack{lent, result};
        answer = Tools::toUtf8(Tools::jsonToString(success));
    }
    notifyCommitEnd(answer);
    logPhase("End - {0}", phaseName(Phase::commit), log);
    return answer;
}

std::string WebExtensionCommand::commitAnswer(const std::string& prefix, Json::Value& result, PhaseLog log)
{
    const char* name = phaseName(Phase::commit);
    // "Init" is written before the try, so it appears even when the answer cannot be built. Any
    // exception, including one from a commit observer, leaves through throwPhaseFailure with the
    // commit's name.
    logPhase("Init - {0}", name, log);
    try {
        return successAnswer(result, log);
    } catch (...) {
        throwPhaseFailure(prefix, name);
    }
}

std::string WebExtensionCommand::loggedCommitAnswer(const std::string& prefix, Json::Value& result,
                                                    const std::string& logPrefix, int line)
{
    const char* name = phaseName(Phase::commit);
    // The log lines are always on here, unlike commitAnswer where the caller chooses.
    logPhase("Init - {0}", name, PhaseLog::on);
    try {
        // The log gets the cause's own text; the answer gets it with the commit's prefix.
        std::string answer;
        // loggingFailures returns a callable that is invoked at once. A failure of the lambda is
        // logged under logPrefix and line before it reaches the catch below.
        loggingFailures(logPrefix, Phase::commit, [&] { answer = successAnswer(result, PhaseLog::on); }, line)();
        return answer;
    } catch (...) {
        throwPhaseFailure(prefix, name);
    }
}

// The result is true in every case that returns. Only exceptions derived from std::exception are
// swallowed; anything else thrown by an observer still propagates, and the "End" line is then not
// written.
bool WebExtensionCommand::plainRollback(PhaseLog log)
{
    const char* name = phaseName(Phase::rollback);
    logPhase("Init - {0}", name, log);
    try {
        notifyRollbackBegin(std::string());
        notifyRollbackEnd(std::string());
    } catch (const std::exception&) {
        // Nothing was changed, so there is nothing a failing observer could leave undone.
    }
    logPhase("End - {0}", name, log);
    return true;
}

// result must be null or an object, because jsoncpp's string-key operator[] accepts only those.
// The nested objects are created when absent, and existing values under these keys are
// overwritten.
void WebExtensionCommand::writeAnswerHeader(Json::Value& result, const std::string& transactionName)
{
    result["Service"]["strategy"] = "WebExtension";
    result["Service"]["vesion"] = "1";
    result["transaction"]["name"] = transactionName;
    result["transaction"]["vesion"] = "1";
}

void WebExtensionCommand::notify(const std::string& text, observerType type)
{
    // text is captured by reference, so the lambda itself makes no copy for each observer.
    m_observers->apply([&text, type](const Observer& observer) { observer(text, type); });
}

void WebExtensionCommand::notifyBegin(Phase phase, std::string text)
{
    // The calls go through the virtual notifiers, so a subclass override also sees the
    // notifications that runPhase sends.
    switch (phase) {
    case Phase::configure: notifyConfigureBegin(std::move(text)); return;
    case Phase::validate: notifyValidateBegin(std::move(text)); return;
    case Phase::execute: notifyExecuteBegin(std::move(text)); return;
    case Phase::commit: notifyCommitBegin(std::move(text)); return;
    case Phase::rollback: notifyRollbackBegin(std::move(text)); return;
    }
}

void WebExtensionCommand::notifyEnd(Phase phase, std::string text)
{
    switch (phase) {
    case Phase::configure: notifyConfigureEnd(std::move(text)); return;
    case Phase::validate: notifyValidateEnd(std::move(text)); return;
    case Phase::execute: notifyExecuteEnd(std::move(text)); return;
    case Phase::commit: notifyCommitEnd(std::move(text)); return;
    case Phase::rollback: notifyRollbackEnd(std::move(text)); return;
    }
}

// For validate, this sends validateBegin(""), then validateProgress with the request text, then
// validateEnd(""), and returns false. If any notification throws, the ones after it are skipped.
// The result is false even when every observer succeeds.
bool WebExtensionCommand::basePhase(Phase phase, const std::string& request)
{
    try {
        notifyBegin(phase, std::string());
        notify(request, progressOf(phase));
        notifyEnd(phase, std::string());
    } catch (const std::exception&) {
        // The base bodies report failure by their result alone.
    }
    return false;
}

void WebExtensionCommand::logPhase(const char* format, const char* name, PhaseLog log)
{
    // With off nothing is written. With on, "Init - {0}" and the phase name give a line such as
    // "Init - " followed by that name.
    if (log == PhaseLog::on) {
        App::logInfo(format, name);
    }
}

} // namespace Quolen::Command
