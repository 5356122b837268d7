// Quolen::Manager::QuolenFrontController: drives one request of a front-end protocol.
#pragma once

#include <string>

namespace Quolen::Manager {

/// Call doPost with the request, then doGet for its result.
class QuolenFrontController {
public:
    virtual ~QuolenFrontController() = default;

    /// Runs the request. @return true when the result is not empty. Raises nothing standard.
    virtual bool doPost(std::string request) = 0;
    /// @return the result of the last doPost.
    virtual std::string doGet() = 0;
};

} // namespace Quolen::Manager
