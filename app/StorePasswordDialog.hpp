// The certificate store's password prompt as the application gives it: the "showPin" callback.
#pragma once

#include "platform/CertificateStoreBackend.hpp"

namespace Quolen::App {

/**
 * A prompt that shows the application's "showPin" callback, offering each password typed to
 * the store: a refused one keeps the dialog open with "Senha incorreta. Informe novamente.",
 * and the dialog closes once the store accepts one or has no try left. No registered
 * callback, or a cancel, gives no password.
 */
Quolen::Platform::PasswordPrompt storePasswordThroughShowPin();

} // namespace Quolen::App
