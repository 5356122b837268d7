// The function through which the certificate store asks for its database password. The
// application supplies it (through its PIN dialog); the library never shows a dialog itself.
#pragma once

#include "platform/CertificateStoreBackend.hpp"

namespace quolen::sign {

/// Replaces the prompt for every later store operation of the process. Safe from any thread.
void setStorePasswordPrompt(Quolen::Platform::PasswordPrompt prompt);

/// @return the current prompt; empty (every request for a password is a cancel) until set.
Quolen::Platform::PasswordPrompt storePasswordPrompt();

} // namespace quolen::sign
