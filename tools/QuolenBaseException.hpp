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

    /// @return the full message, prefix of the subclass included, as a C string: it ends at
    /// the first NUL byte of the message.
    const char* what() const noexcept override { return m_message.c_str(); }

    /// @return the full message, every byte of it.
    const std::string& message() const noexcept { return m_message; }

private:
    std::string m_message;
};

/// @return the whole text of a caught exception: the message of the system's own exceptions with
/// every byte (a request may put a NUL into it), what() of any other.
inline std::string messageOf(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const QuolenBaseException*>(&error)) {
        return own->message();
    }
    return error.what();
}

} // namespace Quolen::Exceptions
