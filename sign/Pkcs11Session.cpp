// Opening and closing a PKCS#11 session.
#include "sign/Pkcs11Session.hpp"

#include "sign/Pkcs11Error.hpp"

namespace quolen::sign {

Pkcs11Session::Pkcs11Session(const Pkcs11Functions& functions, CK_SLOT_ID slot)
    : m_functions(functions)
{
    checkPkcs11(m_functions.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &m_handle),
                "openSession");
}

Pkcs11Session::~Pkcs11Session()
{
    m_functions.C_CloseSession(m_handle);
}

} // namespace quolen::sign
