// Opening and closing a PKCS#11 session, counted by its token's shared login.
#include "sign/Pkcs11Session.hpp"

namespace quolen::sign {

Pkcs11Session::Pkcs11Session(std::shared_ptr<Pkcs11TokenLogin> token)
    : m_token(std::move(token))
    , m_handle(m_token->openSession())
{
}

Pkcs11Session::~Pkcs11Session()
{
    m_token->closeSession(m_handle);
}

} // namespace quolen::sign
