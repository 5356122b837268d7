// Raised for a failed phase of a transaction command; its message starts "Error at Command: ".
#pragma once

#include "tools/QuolenBaseException.hpp"

namespace Quolen::Exceptions {

class CommandException : public QuolenBaseException {
public:
    explicit CommandException(const std::string& text) : QuolenBaseException("Error at Command: " + text) {}
};

} // namespace Quolen::Exceptions
