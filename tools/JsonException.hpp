// Raised for a request, a configuration file or an answer that is no valid JSON; its message starts "Error at Json: ".
#pragma once

#include "tools/QuolenBaseException.hpp"

namespace Quolen::Exceptions {

class JsonException : public QuolenBaseException {
public:
    explicit JsonException(const std::string& text) : QuolenBaseException("Error at Json: " + text) {}
};

} // namespace Quolen::Exceptions
