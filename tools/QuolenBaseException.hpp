// Root of the host's own exception family: a standard exception that carries its message.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace Quolen::Exceptions {

/// The message is reached through what() of the object itself; handlers catch by reference.
class QuolenBaseException : public std::exception {
public:
    explicit QuolenBaseException(std::string message) : m_message(std::move(message)) {}
    ~QuolenBaseException() override = default;

    /// @return the full message, prefix of the subclass included.
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

} // namespace Quolen::Exceptions
