// Raised for a transaction name that the transaction map does not know; its message starts "Error at Command Controller: ".
#pragma once

#include "tools/QuolenBaseException.hpp"

namespace Quolen::Exceptions {

class TransactionNotFound : public QuolenBaseException {
public:
    explicit TransactionNotFound(const std::string& text) : QuolenBaseException("Error at Command Controller: " + text) {}
};

} // namespace Quolen::Exceptions
