// PINs and passwords from the PIN dialogs on their way to key files and tokens.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quolen::sign {
class PKCS11Repository;
class RootRepository;
} // namespace quolen::sign

namespace Quolen::Command {

/// A wide password or PIN that is wiped when it goes out of scope, whichever way that happens.
class WideSecret {
public:
    explicit WideSecret(std::wstring text) : m_text(std::move(text)) {}
    ~WideSecret();
    WideSecret(const WideSecret&) = delete;
    WideSecret& operator=(const WideSecret&) = delete;

    const std::wstring& text() const { return m_text; }

private:
    std::wstring m_text;
};

// The helpers below that log take the caller's source line (a default argument of
// __builtin_LINE(), which GCC and Clang evaluate at the call site), so that each line names the
// validator or phase that wrote it rather than this file.

/// The function name that the PIN validators' log lines give, and the clean-up lines logged after
/// an installation.
inline constexpr const char* kValidatorName = "operator ()";

/// The longest token PIN sent to a token, in bytes; the rest of a longer PIN is not sent.
inline constexpr std::size_t kTokenPinLimit = 128;

/// The whole password, one wide unit per byte: key files are encrypted with every byte of it,
/// so opening one must use every byte too.
std::wstring passwordToWide(const std::string& password);

/// A token PIN as the token receives it: its first kTokenPinLimit bytes, one wide unit per byte.
std::wstring tokenPinToWide(const std::string& pin);

/// The token repository that repository holds.
/// @throws std::invalid_argument "Repository not created" when it holds none.
quolen::sign::PKCS11Repository& tokenOf(const std::shared_ptr<quolen::sign::RootRepository>& repository);

/// The PIN that the user typed in the application's PIN dialog (showPin with message, cancel
/// allowed) and that validator accepted.
/// @throws std::invalid_argument "Cancelado", logged as "Throw - Pin Operation Canceled" for
///         @p phase, when the user gave up.
std::string askPin(const std::string& message, std::function<std::pair<bool, std::string>(std::string)> validator,
                   const char* phase, int line = __builtin_LINE());

/// The validator's answer when text is one of the PIN dialog's notices rather than something
/// typed: the notice is logged ("{2}: - Function - {1} - line: {0}") and the answer is
/// (@p accepted, "Erro Loged"). @return nothing for any other text, which is never logged.
std::optional<std::pair<bool, std::string>> noticeAnswer(const std::string& text, bool accepted,
                                                         int line = __builtin_LINE());

/// Logs in to a token with pin (tokenPinToWide). Never throws.
/// @return (true, "Logado com sucesso.") when the token accepted it; (false, "Pin incorreto.
///         Informe novamente.") when it refused it; (false, "Erro Genérico") for any other failure.
std::pair<bool, std::string> tryTokenLogin(quolen::sign::RootRepository& token, const std::string& pin,
                                           int line = __builtin_LINE()) noexcept;

/// Logs "Exception - Unexpected PIN function error - Function - {1} - line: {0}" for a validator
/// that caught something it did not expect. Never throws.
void logUnexpectedPinFailure(int line) noexcept;

/// The same for a standard exception, whose text the line carries:
/// "Exception - Unexpected PIN function error - {2} - Function - {1} - line: {0}".
void logUnexpectedPinFailure(int line, const char* what) noexcept;

/// The same for the validator of a new key password, whose line says "Password" for "PIN".
void logUnexpectedPasswordFailure(int line) noexcept;

/// Replaces token by a new repository of the same module (a fresh session for the next PIN).
/// When the new one cannot be made, the old one stays and the failure is logged. Never throws.
void reopenToken(std::shared_ptr<quolen::sign::RootRepository>& token, const std::string& modulePath,
                 int line = __builtin_LINE()) noexcept;

/// What trying a password on a key file found.
enum class KeyFileTry {
    opens,   ///< the whole password opens it
    refuses, ///< it is there, but does not open with the password (or is no key file)
    gone     ///< there is no file (any more): another request may have installed it meanwhile
};

/// Tries password (the whole password) on the key file at path. Never throws.
KeyFileTry tryKeyFile(const std::string& path, const std::string& password) noexcept;

} // namespace Quolen::Command
