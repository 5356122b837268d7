// Quolen::Command::Command: the interface every transaction command offers its runner.
#pragma once

#include <functional>
#include <string>

namespace Quolen::Command {

/// Progress events: begin, progress and end of each phase, in phase order.
enum class observerType {
    configureBegin,
    configureProgress,
    configureEnd,
    validateBegin,
    validateProgress,
    validateEnd,
    executeBegin,
    executeProgress,
    executeEnd,
    commitBegin,
    commitProgress,
    commitEnd,
    rollbackBegin,
    rollbackProgress,
    rollbackEnd,
};

/// A progress listener: receives a copy of the event's text and the event.
using Observer = std::function<void(std::string, observerType)>;

/// One command carries out one request. The runner calls subscribe once, then validate,
/// configure, execute and commit, and rollback only after a commit that gave an answer.
/// Each phase receives the whole (already base64-decoded) request text.
class Command {
public:
    virtual ~Command() = default;

    /// Registers @p observer for the command's progress events.
    /// @return false when it could not be registered; never throws a standard exception.
    virtual bool subscribe(Observer observer) = 0;

    /// @return true to go on; false or a CommandException ends the transaction.
    virtual bool configureTransaction(const std::string& request) = 0;
    /// @return true to go on; false or a CommandException ends the transaction.
    virtual bool validateTransaction(const std::string& request) = 0;
    /// @return true to go on; false or a CommandException ends the transaction.
    virtual bool executeTransaction(const std::string& request) = 0;
    /// @return the answer text, UTF-8; the empty text counts as a failure.
    virtual std::string commitTransaction(const std::string& request) = 0;
    /// @return true when the rollback after a successful commit went well.
    virtual bool rollbackTransaction(const std::string& request) = 0;

    virtual void notifyConfigureBegin(const std::string& text) = 0;
    virtual void notifyConfigureEnd(const std::string& text) = 0;
    virtual void notifyValidateBegin(const std::string& text) = 0;
    virtual void notifyValidateEnd(const std::string& text) = 0;
    virtual void notifyExecuteBegin(const std::string& text) = 0;
    virtual void notifyExecuteEnd(const std::string& text) = 0;
    virtual void notifyCommitBegin(const std::string& text) = 0;
    virtual void notifyCommitEnd(const std::string& text) = 0;
    virtual void notifyRollbackBegin(const std::string& text) = 0;
    virtual void notifyRollbackEnd(const std::string& text) = 0;

    /// @return the compact answer {"success": text}, UTF-8.
    virtual std::string successResponse(std::string text) = 0;
    /// @return the compact answer {"error": text}, UTF-8.
    virtual std::string errorResponse(std::string text) = 0;
};

} // namespace Quolen::Command
