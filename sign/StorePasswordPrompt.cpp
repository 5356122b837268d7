// The process-wide password prompt of the certificate store, behind a lock.
#include "sign/StorePasswordPrompt.hpp"

#include <mutex>

namespace quolen::sign {

namespace {

std::mutex promptLock;

Quolen::Platform::PasswordPrompt& heldPrompt()
{
    static Quolen::Platform::PasswordPrompt prompt;
    return prompt;
}

} // namespace

void setStorePasswordPrompt(Quolen::Platform::PasswordPrompt prompt)
{
    const std::lock_guard<std::mutex> guard(promptLock);
    heldPrompt() = std::move(prompt);
}

Quolen::Platform::PasswordPrompt storePasswordPrompt()
{
    const std::lock_guard<std::mutex> guard(promptLock);
    return heldPrompt();
}

} // namespace quolen::sign
