// One place for the failure lines of the network operations.
#include "communication/FailureLog.hpp"

#include <exception>

#include "app/Logger.hpp"
#include "communication/Net.hpp"

namespace Quolen::Communication {

using App::logInfo;

void logCurrentFailure(const char* function, int line) noexcept
{
    try {
        try {
            throw;
        } catch (const beast::system_error& e) {
            if (e.code() == websocket::error::closed) {
                logInfo("Closing connection - {2} - Function - {1} - line: {0}", line, function, e.code().message());
            } else {
                logInfo("Exception boost::system::system_error - {2} - Function - {1} - line: {0}", line, function,
                        e.code().message());
            }
        } catch (const std::exception& e) {
            logInfo("Exception - {2} - Function - {1} - line: {0}", line, function, e.what());
        } catch (...) {
            logInfo("Generic Exception - Function - {1} - line: {0}", line, function);
        }
    } catch (...) {
        // Out of memory for the line itself: the failure goes unlogged.
    }
}

} // namespace Quolen::Communication
