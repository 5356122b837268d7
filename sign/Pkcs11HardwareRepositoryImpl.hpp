// The token repository's shared state (module use, slot, session) and its token calls.
// Only .cpp files of the signing library include this header: it pulls in PKCS#11.
#pragma once

#include "sign/PKCS11Repository.hpp"
#include "sign/Pkcs11Api.hpp"
#include "sign/Pkcs11ModuleUse.hpp"
#include "sign/Pkcs11Session.hpp"
#include "sign/Pkcs11TokenLogin.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quolen::sign {

/**
 * One session on one token. Every call throws HardwareException named by its
 * operation; the repository wraps them into its area exceptions. After
 * logout() the session is closed and the module given back, and every call
 * fails with CKR_SESSION_CLOSED instead of calling into the module.
 */
class PKCS11Repository::HardwareRepositoryImpl {
public:
    /// @throws std::runtime_error (module does not load), InitException (token set-up).
    explicit HardwareRepositoryImpl(const std::wstring& modulePath);
    /// Closes the session, then gives the module back (finalising it when last).
    ~HardwareRepositoryImpl();

    HardwareRepositoryImpl(const HardwareRepositoryImpl&) = delete;
    HardwareRepositoryImpl& operator=(const HardwareRepositoryImpl&) = delete;

    CK_SLOT_ID slotId() const noexcept { return m_slotId; }

    /// Logs the user in through the token's shared login (Pkcs11TokenLogin), so a wrong PIN is refused
    /// even while another repository of the token is logged in. The PIN is narrowed to bytes (low eight
    /// bits of each character) and the narrowed copy wiped on every path.
    void login(const std::wstring& pin);
    void logout() noexcept;
    /// Whether another repository's refused PIN logged the token out (Pkcs11TokenLogin).
    bool loggedOutByRefusedPin();

    CK_FLAGS tokenFlags();
    CK_ULONG maxRsaKeyBits();

    /// All objects of a class, collected before the search ends.
    std::vector<CK_OBJECT_HANDLE> findObjects(CK_OBJECT_CLASS objectClass);
    /// The first object matching the template, or 0.
    CK_OBJECT_HANDLE findFirstObject(std::vector<CK_ATTRIBUTE>& attributes);
    /// One attribute's bytes (length first, then the value).
    Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
    /// CKA_MODULUS, CKA_PUBLIC_EXPONENT and CKA_ID of a key object.
    RsaPublicKey publicValues(CK_OBJECT_HANDLE object);
    void setLabel(CK_OBJECT_HANDLE object, const std::string& label);
    /// CKM_RSA_PKCS signature of input (the token pads). A key out of reach because a refused
    /// PIN logged the token out fails with TOKEN_LOGGED_OUT_BY_REFUSED_PIN, as does decrypt.
    Bytes sign(CK_OBJECT_HANDLE key, const Bytes& input);
    /// CKM_RSA_PKCS decryption.
    Bytes decrypt(CK_OBJECT_HANDLE key, const Bytes& cipher);
    /// An RSA key pair on the token; returns the public and private handles.
    std::pair<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE> generateKeyPair(const std::string& label, CK_ULONG bits,
                                                                  const Bytes& id);
    /// A token X.509 certificate object.
    void createCertificate(const std::string& label, const Bytes& value, const Bytes& subject, const Bytes& id);

private:
    const Pkcs11Functions& functions(const char* operation) const;

    // Declared before the session: the session must close before the module
    // can be finalised or unloaded.
    std::unique_ptr<Pkcs11ModuleUse> m_module;
    CK_SLOT_ID m_slotId = 0;
    // Every token call sequence below holds m_token->use(), so a login check
    // of another repository never falls between its calls.
    std::shared_ptr<Pkcs11TokenLogin> m_token;
    std::unique_ptr<Pkcs11Session> m_session;
};

} // namespace quolen::sign
