// The in-process road: PIN callbacks registered, then front controller, command controller and
// transaction map, with every failure turned into an answer.
#include "app/InProcessRoad.hpp"

#include "app/Logger.hpp"
#include "app/PinDialogCallbacks.hpp"
#include "app/QuolenServiceApplication.hpp"
#include "manager/FrontControllerFactory.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/QuolenBaseException.hpp"
#include "tools/RequestReading.hpp"

#include <exception>
#include <utility>

namespace Quolen::App {

ControllerAnswer answerThroughFrontController(Manager::FrontControllerCache& cache, std::string request,
                                              const char* function)
{
    ControllerAnswer answer;
    // The factories, the command controller and the command share one reading of the request;
    // the text keeps its place in memory as it moves into the front controller, which keeps it.
    const Tools::RequestReadingScope reading;
    try {
        Manager::QuolenFrontController* const controller = Manager::createFrontController(cache, request);
        if (controller == nullptr) {
            answer.text = Tools::makeErrorAnswer("Erro em criar o front controller. Não foi encontrado "
                                                 "[\"Service\"][\"strategy\"] válido na mesnagem.");
            logInfo("Error creating the front controller - Msg - {2} Function - {1} - line: {0}", __LINE__, function,
                    answer.text);
            return answer;
        }
        logInfo("Init doPost method - Function - {1} - line: {0}", __LINE__, function);
        controller->doPost(std::move(request));
        logInfo("End doPost method - Function - {1} - line: {0}", __LINE__, function);
        logInfo("Init doGet method - Function - {1} - line: {0}", __LINE__, function);
        answer.text = controller->doGet();
        answer.fromController = true;
        logInfo("End doGet method - Result: {2} - Function - {1} - line: {0}", __LINE__, function, answer.text);
    } catch (const std::exception& error) {
        logInfo("Exception in session loop - {2} - Function - {1} - line: {0}", __LINE__, function, error.what());
        answer = {Tools::makeErrorAnswer(error.what()), false};
    } catch (...) {
        logInfo("Generic exception in session loop - Function - {1} - line: {0}", __LINE__, function);
        answer = {Tools::makeErrorAnswer("Generic exception in session loop"), false};
    }
    return answer;
}

std::string runDefaultStrategyToWebExtension(std::string request)
{
    static const char* const function = "runDefaultStrategyToWebExtension";
    std::string answer;
    try {
        QuolenServiceApplication::getInstance().setCallbacks(dialogPinCallbacks());
        logInfo("Init runDefaultStrategyToWebExtension - Msg - {2} Function - {1} - line: {0}", __LINE__, function,
                request);
        // A cache of this call only; the controller it creates lives on.
        Manager::FrontControllerCache cache;
        answer = answerThroughFrontController(cache, std::move(request), function).text;
    } catch (const std::exception& error) {
        logInfo("Exception in session loop - {2} - Function - {1} - line: {0}", __LINE__, function, error.what());
        answer = Tools::makeErrorAnswer(Exceptions::messageOf(error));
    } catch (...) {
        logInfo("Generic exception in session loop - Function - {1} - line: {0}", __LINE__, function);
        answer = Tools::makeErrorAnswer("Generic exception in session loop");
    }
    logInfo("Init runDefaultStrategyToWebExtension - Msg - {2} Function - {1} - line: {0}", __LINE__, function,
            answer);
    return answer;
}

} // namespace Quolen::App
