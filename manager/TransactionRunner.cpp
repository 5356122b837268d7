// The one runner body that all sixteen transactions share.
#include "manager/TransactionRunner.hpp"

#include "manager/CommandFactory.hpp"
#include "app/Logger.hpp"
#include "tools/CommandException.hpp"
#include "tools/JsonHelpers.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

namespace Quolen::Manager {

// Creates the command, subscribes the observer, then runs the phases in a fixed order; a phase
// that returns false or an empty commit answer throws, so each failure takes the same catch path
// to the command's own errorResponse.
std::string runTransaction(const std::string& name, const std::string& request, Command::Observer observer,
                           const CommandCreator& create)
{
    std::string answer;
    App::logInfo("Init - {0}", name);
    // The shared_ptr takes ownership of the raw pointer that create returns, so the command is
    // released on every return path below, the early one included.
    std::shared_ptr<Command::WebExtensionCommand> command(create(name));
    if (!command) {
        // Without a command there is no errorResponse to answer through.
        App::logInfo("Command not available - {2} - Function - {1} - line: {0}", __LINE__, "runTransaction", name);
        // Logged with the name as {2} and the function as {1}, the reverse of the handlers below.
        return Tools::makeErrorAnswer("Command not available for transaction " + name);
    }
    // Subscribed before the first phase, so the observer can see every phase.
    command->subscribe(observer);
    try {
        if (!command->validateTransaction(request)) {
            App::logInfo("Throw validateTransaction - Function: {0}", name);
            throw std::runtime_error("Resultado Validate não experado");
        }
        if (!command->configureTransaction(request)) {
            App::logInfo("Throw configureTransaction - Function: {0}", name);
            throw std::runtime_error("Resultado Configure não experado");
        }
        if (!command->executeTransaction(request)) {
            App::logInfo("Throw executeTransaction - Function: {0}", name);
            throw std::runtime_error("Resultado Execute não experado");
        }
        answer = command->commitTransaction(request);
        // A commit that returns an empty text counts as failed, just like a phase that returns
        // false.
        if (answer.empty()) {
            App::logInfo("Throw commitTransaction - Function: {0}", name);
            throw std::runtime_error("Resultado Commit não experado");
        }
        // Reached only after a non-empty commit answer; if this step fails, the catch below
        // replaces that answer with an error answer.
        if (!command->rollbackTransaction(request)) {
            App::logInfo("Throw rollbackTransaction - Function: {0}", name);
            throw std::runtime_error("Resultado Rollback não experado");
        }
        App::logInfo("End - {0}", name);
    } catch (const Exceptions::CommandException& error) {
        App::logInfo("CommandException - {2} - Function - {1} - line: {0}", __LINE__, name, error.what());
        answer = command->errorResponse(Exceptions::messageOf(error));
    } catch (const std::exception& error) {
        App::logInfo("Exception - {2} - Function - {1} - line: {0}", __LINE__, name, error.what());
        answer = command->errorResponse(Exceptions::messageOf(error));
    } catch (...) {
        App::logInfo("Generic Exception - Function - {1} - line: {0}", __LINE__, name);
        answer = command->errorResponse("Generic Exception in transaction " + name);
    }
    return answer;
}

// Lets callers such as tests pass their own creator while production code uses createCommand.
std::string runTransaction(const std::string& name, const std::string& request, Command::Observer observer)
{
    return runTransaction(name, request, std::move(observer), createCommand);
}

} // namespace Quolen::Manager
