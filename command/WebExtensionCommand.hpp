// Quolen::Command::WebExtensionCommand: the base of every command, with its observer list,
// notifiers, answer builders and the phase pattern the concrete commands share.
#pragma once

#include "command/Command.hpp"
#include "command/ObserverCollection.hpp"
#include "command/PhaseFailure.hpp"
#include "command/PhaseLog.hpp"

#include <json/value.h>

#include <memory>
#include <string>
#include <utility>

namespace Quolen::Command {

/// A concrete command overrides the destructor and the five phases, building them from the
/// protected helpers so that every command notifies, logs and fails the same way:
///
///     bool PingCommand::executeTransaction(const std::string& request)
///     {
///         return runPhase(Phase::execute, "PingCommand", [&] { /* fill m_result */ });
///     }
///     std::string PingCommand::commitTransaction(const std::string&) { return commitAnswer("PingCommand", m_result); }
///     bool PingCommand::rollbackTransaction(const std::string&) { return plainRollback(); }
///
/// A configure phase that must name a signing-library init failure on its own passes that
/// exception type: runPhase<quolen::sign::InitException>(Phase::configure, ...). A command whose
/// failures go to the log before the answer uses runLoggedPhase, loggedCommitAnswer and
/// plainRollback(PhaseLog::on) in their place.
class WebExtensionCommand : public Command {
public:
    using ObserverList = observable::detail::collection<Observer>;

    /// Starts with a new, empty observer list of its own.
    WebExtensionCommand();
    ~WebExtensionCommand() override;
    WebExtensionCommand(const WebExtensionCommand&) = delete;
    WebExtensionCommand& operator=(const WebExtensionCommand&) = delete;

    /// Adds @p observer; it stays registered until the command is destroyed.
    /// @return false when adding raised a standard exception.
    bool subscribe(Observer observer) override;

    // Base bodies: notify begin, progress (with the request) and end, then report failure
    // (false, or an empty commit answer). Every command replaces them.
    bool configureTransaction(const std::string& request) override;
    bool validateTransaction(const std::string& request) override;
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

    // Each notifier calls every observer, newest first, with a copy of text and its event.
    // A standard exception from an observer propagates.
    void notifyConfigureBegin(const std::string& text) override;
    void notifyConfigureEnd(const std::string& text) override;
    void notifyValidateBegin(const std::string& text) override;
    void notifyValidateEnd(const std::string& text) override;
    void notifyExecuteBegin(const std::string& text) override;
    void notifyExecuteEnd(const std::string& text) override;
    void notifyCommitBegin(const std::string& text) override;
    void notifyCommitEnd(const std::string& text) override;
    void notifyRollbackBegin(const std::string& text) override;
    void notifyRollbackEnd(const std::string& text) override;

    std::string successResponse(std::string text) override;
    std::string errorResponse(std::string text) override;

    /// @return the observer-list member itself (the command keeps owning it).
    virtual std::shared_ptr<ObserverList>* observers();

protected:
    /// Whether a phase writes its "Init - {0}" and "End - {0}" log lines.
    enum class PhaseLog { on, off };

    /// The pattern of a concrete configure, validate or execute phase: log "Init", notify begin,
    /// run @p work, notify end, log "End", return true. Any failure on the way leaves as a
    /// CommandException with the texts of throwPhaseFailure; a throwing @p work means the end
    /// notification is not sent. InitError, when given, gets its own " - InitException - " text.
    /// @throws Quolen::Exceptions::CommandException
    template <typename InitError = void, typename Work>
    bool runPhase(Phase phase, const std::string& prefix, Work&& work, PhaseLog log = PhaseLog::on)
    {
        const char* name = phaseName(phase);
        logPhase("Init - {0}", name, log);
        try {
            notifyBegin(phase, std::string());
            work();
            notifyEnd(phase, std::string());
            logPhase("End - {0}", name, log);
            return true;
        } catch (...) {
            throwPhaseFailure<InitError>(prefix, name);
        }
    }

    /// runPhase for the commands whose phases log what they caught: a failure of @p work is
    /// written to the log (loggingFailures) before it becomes the phase's CommandException.
    /// The log line names @p line, which defaults to the caller's: the phase's own statement
    /// (C++17 has no std::source_location; GCC and Clang evaluate __builtin_LINE() in a default
    /// argument at the call site).
    /// @throws Quolen::Exceptions::CommandException
    template <typename InitError = void, typename Work>
    bool runLoggedPhase(Phase phase, const std::string& prefix, Work&& work,
                        const char* exceptionFormat = kCaughtExceptionLog, int line = __builtin_LINE())
    {
        return runPhase<InitError>(phase, prefix,
                                   loggingFailures(prefix, phase, std::forward<Work>(work), line, exceptionFormat));
    }

    /// The commit every command shares: the answer {"success": result}, compact and UTF-8,
    /// with the commit notifications around it. The result is lent to the answer while it is
    /// written (it may hold a document of megabytes) and is the same again on return.
    /// @throws Quolen::Exceptions::CommandException with the commit's texts.
    std::string commitAnswer(const std::string& prefix, Json::Value& result, PhaseLog log = PhaseLog::on);

    /// The commit of the commands whose phases log what they caught: commitAnswer, with a failure
    /// written to the log (logCaughtFailure under @p logPrefix) before it leaves.
    /// @throws Quolen::Exceptions::CommandException with the commit's texts.
    std::string loggedCommitAnswer(const std::string& prefix, Json::Value& result, const std::string& logPrefix,
                                   int line = __builtin_LINE());
    std::string loggedCommitAnswer(const std::string& prefix, Json::Value& result, int line = __builtin_LINE())
    {
        return loggedCommitAnswer(prefix, result, prefix, line);
    }

    /// The rollback of commands that have nothing to undo: notifies begin and end, ignores a
    /// standard exception from the observers, and returns true. Writes its "Init - {0}" and
    /// "End - {0}" log lines only with PhaseLog::on.
    bool plainRollback(PhaseLog log = PhaseLog::off);

    /// Writes the header that opens every answer but Ping's: "Service" (strategy "WebExtension",
    /// "vesion" "1") and "transaction" (@p transactionName, "vesion" "1").
    static void writeAnswerHeader(Json::Value& result, const std::string& transactionName);

private:
    // The commit's work: notifications around the answer {"success": result}, then "End".
    std::string successAnswer(Json::Value& result, PhaseLog log);
    void notify(const std::string& text, observerType type);
    void notifyBegin(Phase phase, std::string text);
    void notifyEnd(Phase phase, std::string text);
    bool basePhase(Phase phase, const std::string& request);
    static void logPhase(const char* format, const char* name, PhaseLog log);

    std::shared_ptr<ObserverList> m_observers;
};

} // namespace Quolen::Command
