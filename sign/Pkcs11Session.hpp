// Owner of one read-write PKCS#11 session.
#pragma once

#include "sign/Pkcs11Api.hpp"

namespace quolen::sign {

/**
 * Opens a serial read-write session on a slot and closes it when destroyed.
 * The entry points must stay callable (the module initialised and loaded)
 * for the whole life of this object.
 */
class Pkcs11Session {
public:
    /// @throws HardwareException "openSession" when the module refuses.
    Pkcs11Session(const Pkcs11Functions& functions, CK_SLOT_ID slot);
    /// C_CloseSession; a failure is ignored (nothing useful can follow it).
    ~Pkcs11Session();

    Pkcs11Session(const Pkcs11Session&) = delete;
    Pkcs11Session& operator=(const Pkcs11Session&) = delete;

    CK_SESSION_HANDLE handle() const noexcept { return m_handle; }

private:
    const Pkcs11Functions& m_functions;
    CK_SESSION_HANDLE m_handle = 0;
};

} // namespace quolen::sign
