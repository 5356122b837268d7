// The application object: callbacks, logging switch, position values and the service's entry.
#include "app/QuolenServiceApplication.hpp"

#include "app/ConfigurationFactory.hpp"
#include "app/JsonConfigurationFile.hpp"
#include "app/Logger.hpp"
#include "app/StorePasswordDialog.hpp"
#include "platform/CertificateStore.hpp"
#include "sign/StorePasswordPrompt.hpp"
#include "app/Settings.hpp"
#include "communication/CommunicationServer.hpp"

#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace Quolen::App {

class QuolenServiceApplication::ServiceApplicationImpl {
public:
    std::unique_ptr<Tools::JsonConfigurationFile> configuration;
    Tools::DefaultConfigurationFactory factory;
    std::unique_ptr<Communication::CommunicationServer> server;
    // Commands on several service threads may read the callbacks while the host replaces them.
    std::mutex callbacksMutex;
    PinCallbacks callbacks;
};

QuolenServiceApplication& QuolenServiceApplication::getInstance()
{
    // Never destroyed: threads still running at exit never meet a destroyed object.
    static QuolenServiceApplication* const instance = new QuolenServiceApplication();
    return *instance;
}

QuolenServiceApplication::QuolenServiceApplication() : m_impl(std::make_unique<ServiceApplicationImpl>())
{
    // The certificate store asks for its database password through this object's "showPin".
    quolen::sign::setStorePasswordPrompt(storePasswordThroughShowPin());
}

QuolenServiceApplication::~QuolenServiceApplication() = default;

bool QuolenServiceApplication::configure()
{
    m_impl->configuration.reset(m_impl->factory.createConfigurationFile(Tools::rewrittenConfigurationPath));
    if (!m_impl->configuration) {
        return false;
    }
    // The service's limits and allowed origins come from the same file.
    loadSettings(m_impl->configuration->getJson());
    const std::string strategy = m_impl->configuration->getValue("StrategyServer");
    m_impl->server.reset(Communication::CommunicationServerFactory().createServer(strategy));
    return m_impl->server != nullptr;
}

bool QuolenServiceApplication::run()
{
    initLogger();
    try {
        if (!configure()) {
            throw std::runtime_error("Failed to configure server");
        }
        // The listeners run on threads of their own; the service program closes the
        // certificate store once none is left (see communication/main.cpp).
        return m_impl->server->start();
    } catch (const std::exception&) {
        return false;
    }
}

bool QuolenServiceApplication::setCallbacks(PinCallbacks callbacks)
{
    std::lock_guard<std::mutex> lock(m_impl->callbacksMutex);
    m_impl->callbacks = std::move(callbacks);
    return true;
}

PinCallback QuolenServiceApplication::findCallback(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_impl->callbacksMutex);
    const auto found = m_impl->callbacks.find(name);
    return found == m_impl->callbacks.end() ? PinCallback() : found->second;
}

std::string QuolenServiceApplication::showPin(std::string message, PinValidator validator, bool allowCancel)
{
    // The dialog runs outside the lock: it blocks until the user answers.
    const PinCallback callback = findCallback("showPin");
    return callback ? callback(std::move(message), std::move(validator), allowCancel) : std::string();
}

std::string QuolenServiceApplication::showPinConfirmation(std::string message, PinValidator validator,
                                                          bool allowCancel)
{
    const PinCallback callback = findCallback("showPinConfirmation");
    return callback ? callback(std::move(message), std::move(validator), allowCancel) : std::string();
}

bool QuolenServiceApplication::isLogInfoEnabled()
{
    if (!m_impl->configuration) {
        return false;
    }
    const Json::Value document = m_impl->configuration->getJson();
    return isLogSwitchOn(document);
}

bool QuolenServiceApplication::setMonitoring(bool enabled)
{
    if (!m_impl->configuration || !m_impl->configuration->setLogInfo(enabled)) {
        return false;
    }
    // Written only while logging is on, so the state before the change always reads "True".
    logInfo("Changed monitoring status for: {0}", "True");
    logInfoEnabled.store(enabled);
    return true;
}

double QuolenServiceApplication::getLatitude() { return m_latitude.load(); }
double QuolenServiceApplication::getLongitude() { return m_longitude.load(); }
void QuolenServiceApplication::setLatitude(double latitude) { m_latitude.store(latitude); }
bool QuolenServiceApplication::isPositionValid() { return m_positionValid.load(); }
void QuolenServiceApplication::setLongitude(double longitude) { m_longitude.store(longitude); }
void QuolenServiceApplication::setPositionValid(bool valid) { m_positionValid.store(valid); }

} // namespace Quolen::App
