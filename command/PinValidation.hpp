// The steps that every PIN and password validator of the commands shares: telling the dialog's
// notices from typed secrets, widening a secret for the repositories, and replacing a repository
// after a refusal without letting a failure reach the dialog.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace Quolen::Command {

/// What a validator answers to a notice of the dialog (the dialog ignores it).
inline const std::string pinNoticeAnswer = "Erro Loged";
/// The refusal a validator answers when nothing more specific is known.
inline const std::string pinGenericRefusal = "Erro Genérico";
/// The answer to an accepted PIN.
inline const std::string pinAccepted = "Logado com sucesso.";

/// Longest secret, in characters, that a validator tries; what is typed beyond it is not used.
constexpr std::size_t maxPinCharacters = 128;

/// @return true when @p text is exactly one of the dialog's notices, after logging it as
///         "{2}: - Function - {1} - line: {0}". Anything else was typed by the user, whatever it
///         contains, and is neither logged nor answered here. Never raises.
bool isLoggedDialogNotice(const std::string& text, int line) noexcept;

/// A typed secret as the repositories take it: one wide code unit per byte, at most
/// maxPinCharacters. Its storage is reserved once (so no copy is left behind by growth) and
/// wiped when the object goes.
class WidePin {
public:
    explicit WidePin(const std::string& typed);
    ~WidePin();
    WidePin(const WidePin&) = delete;
    WidePin& operator=(const WidePin&) = delete;

    const std::wstring& text() const { return m_text; }

private:
    std::wstring m_text;
};

/// Replaces @p repository (a std::unique_ptr or std::shared_ptr) with a new one from @p make,
/// so that the next attempt starts on a freshly opened repository. The new one is made while the
/// old one still lives. When @p make fails or gives nothing, the previous repository stays.
/// Never raises: it runs inside a validator, whose failures must not reach the dialog.
template <typename Owner, typename Make>
void remakeRepository(Owner& repository, Make&& make) noexcept
{
    try {
        Owner fresh(make());
        if (fresh) {
            repository = std::move(fresh);
        }
    } catch (...) {
        // The token may be gone; the old repository answers the next attempt with its own error.
    }
}

} // namespace Quolen::Command
