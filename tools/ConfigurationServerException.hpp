// Raised for server entries of the configuration that the service refuses; its message starts "Error at Server Configuration: ".
#pragma once

#include "tools/QuolenBaseException.hpp"

namespace Quolen::Exceptions {

class ConfigurationServerException : public QuolenBaseException {
public:
    explicit ConfigurationServerException(const std::string& text) : QuolenBaseException("Error at Server Configuration: " + text) {}
};

} // namespace Quolen::Exceptions
