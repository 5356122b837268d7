// doPost and doGet of the WebExtension front controller.
#include "manager/QuolenFrontControllerWebExtension.hpp"

#include "manager/CommandControllerFactory.hpp"
#include "app/Logger.hpp"
#include "tools/TransactionNotFound.hpp"

#include <exception>
#include <utility>

namespace Quolen::Manager {

bool QuolenFrontControllerWebExtension::doPost(std::string request)
{
    App::logInfo("Init - {0}", "doPost");
    // The result is cleared before anything can fail, so doGet never returns the answer of an
    // earlier request.
    m_input = std::move(request);
    m_result.clear();
    App::logInfo("Creating CommandController - Function - {1} - line: {0}", __LINE__, "doPost");
    try {
        // Created on first use (thread-safe) and never destroyed, so service threads still
        // running at exit never meet a destroyed factory.
        static CommandControllerFactory* const factory = new CommandControllerFactory();
        CommandController* controller = factory->createCommandController(m_input);
        // Null means the request names another protocol than WebExtension 1. The result then stays
        // empty and doPost returns false.
        if (controller == nullptr) {
            App::logInfo("Error creating the front controller Function - {1} - line: {0}", __LINE__, "doPost");
        } else {
            App::logInfo("Done. CommandController created - Function - {1} - line: {0}", __LINE__, "doPost");
            App::logInfo("Sending message to transaction - Input {2} - Function - {1} - line: {0}", __LINE__, "doPost",
                    m_input);
            m_result = controller->do_it(m_input);
        }
    } catch (const Exceptions::TransactionNotFound& error) {
        App::logInfo("Exception - {2} - Function - {1} - line: {0}", __LINE__, "doPost", error.what());
        // The error text becomes the result. For an unknown transaction, doPost therefore still
        // returns true, and doGet hands back that message in place of an answer.
        m_result += Exceptions::messageOf(error);
    } catch (const std::exception& error) {
        // what() is checked for null before use, so a null text is never formatted or read.
        const char* text = error.what();
        App::logInfo("Exception - {2} - Function - {1} - line: {0}", __LINE__, "doPost",
                text != nullptr ? text : "Unknown exception");
        m_result += text != nullptr ? Exceptions::messageOf(error) : "Unknown exception";
    }
    App::logInfo("End - {0}", "doPost");
    // True only says the result is not empty. It may hold an error text as well as an answer.
    return !m_result.empty();
}

std::string QuolenFrontControllerWebExtension::doGet()
{
    // The result stays the same until the next doPost, so doGet can be called repeatedly.
    return m_result;
}

} // namespace Quolen::Manager
