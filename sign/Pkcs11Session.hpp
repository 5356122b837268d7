// Owner of one read-write PKCS#11 session.
#pragma once

#include "sign/Pkcs11TokenLogin.hpp"

#include <memory>

namespace quolen::sign {

/**
 * Opens a serial read-write session on a token and closes it when destroyed.
 * The token's entry points must stay callable (the module initialised and
 * loaded) for the whole life of this object.
 */
class Pkcs11Session {
public:
    /// @throws HardwareException "openSession" when the module refuses.
    explicit Pkcs11Session(std::shared_ptr<Pkcs11TokenLogin> token);
    /// C_CloseSession; a failure is ignored (nothing useful can follow it).
    ~Pkcs11Session();

    Pkcs11Session(const Pkcs11Session&) = delete;
    Pkcs11Session& operator=(const Pkcs11Session&) = delete;

    CK_SESSION_HANDLE handle() const noexcept { return m_handle; }
    Pkcs11TokenLogin& token() const noexcept { return *m_token; }

private:
    std::shared_ptr<Pkcs11TokenLogin> m_token;
    CK_SESSION_HANDLE m_handle = 0;
};

} // namespace quolen::sign
