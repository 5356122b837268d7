// Quolen::Manager::QuolenFrontControllerWebExtension: the front controller of WebExtension 1.
#pragma once

#include "manager/QuolenFrontController.hpp"

#include <string>

namespace Quolen::Manager {

/// Hands the request to a command controller. Its result is the transaction's answer or a
/// plain failure text (never JSON built here). Not for use by two threads at once.
class QuolenFrontControllerWebExtension : public QuolenFrontController {
public:
    /// @return true when the result is not empty. Catches every standard exception and puts its
    ///         text in the result.
    bool doPost(std::string request) override;
    /// @return a copy of the last doPost's result.
    std::string doGet() override;

private:
    std::string m_input;
    std::string m_result;
};

} // namespace Quolen::Manager
