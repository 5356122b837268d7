// Quolen::App::QuolenServiceApplication: the process-wide application object with the named PIN
// callbacks, the logging switch, the position values and the entry of the WebSocket service.
#pragma once

#include "dialog/QuolenDllDialog.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Quolen::App {

/// Asks the user for a PIN: (message, validator, allow-cancel) -> the PIN, empty when cancelled.
using PinCallback = std::function<std::string(std::string, PinValidator, bool)>;
/// The named PIN callbacks: "showPin" and "showPinConfirmation".
using PinCallbacks = std::map<std::string, PinCallback>;

class QuolenServiceApplication {
public:
    /// @return the one instance, created on the first call (also when two threads make it
    ///         together) and never destroyed.
    static QuolenServiceApplication& getInstance();

    QuolenServiceApplication(const QuolenServiceApplication&) = delete;
    QuolenServiceApplication& operator=(const QuolenServiceApplication&) = delete;

    /// Opens "server.json" of the current folder and creates the service its "StrategyServer" names.
    /// @return true when a service was created; false without a readable file or for a strategy
    ///         that names no service.
    virtual bool configure();
    /// Sets up logging, configures and starts the service.
    /// @return the service's start result; false when configuring or starting failed. Never raises
    ///         a standard exception.
    virtual bool run();

    /// Replaces every registered callback by @p callbacks. @return true.
    virtual bool setCallbacks(PinCallbacks callbacks);
    /// Calls the "showPin" callback with the arguments.
    /// @return its PIN; the empty text (a cancel, to the commands) when none is registered.
    virtual std::string showPin(std::string message, PinValidator validator, bool allowCancel);
    /// As showPin, with the "showPinConfirmation" callback.
    virtual std::string showPinConfirmation(std::string message, PinValidator validator, bool allowCancel);

    /// @return whether "Log"/"Info" of the configuration that configure opened upper-cases to
    ///         "TRUE"; false before a configuration was opened.
    virtual bool isLogInfoEnabled();
    /// Writes the switch into "server.json" of the current folder as "True"/"False", then turns
    /// logging on or off.
    /// @return false, changing nothing, when no configuration is open or the file cannot be rewritten.
    virtual bool setMonitoring(bool enabled);

    virtual double getLatitude();
    virtual double getLongitude();
    virtual void setLatitude(double latitude);
    virtual bool isPositionValid();
    virtual void setLongitude(double longitude);
    virtual void setPositionValid(bool valid);

private:
    QuolenServiceApplication();
    virtual ~QuolenServiceApplication();

    /// @return the callback registered under @p name, or an empty function.
    PinCallback findCallback(const std::string& name);

    class ServiceApplicationImpl;
    std::unique_ptr<ServiceApplicationImpl> m_impl;
    // The GPS worker thread writes these while the command's thread waits.
    std::atomic<double> m_latitude{0.0};
    std::atomic<double> m_longitude{0.0};
    std::atomic<bool> m_positionValid{false};
};

} // namespace Quolen::App
