// The token repository: the repository operations over the token calls.
#include "sign/PKCS11Repository.hpp"

#include "sign/OpenSslError.hpp"
#include "sign/Pkcs11DigestInfo.hpp"
#include "sign/Pkcs11HardwareRepositoryImpl.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"

#include <openssl/rand.h>

namespace quolen::sign {

namespace {

using Impl = PKCS11Repository::HardwareRepositoryImpl;

constexpr std::size_t KEY_ID_LENGTH = 8;
// A random challenge the size of a SHA-256 digest, so the probe signs a
// well-formed SHA-256 DigestInfo that any RSA key accepts.
constexpr std::size_t PROBE_CHALLENGE_LENGTH = 32;
constexpr const char* PROBE_HASH = "SHA256";

Bytes randomBytes(std::size_t count)
{
    Bytes bytes(count);
    throwOpenSslError(RAND_bytes(bytes.data(), static_cast<int>(count)) != 1, "RAND_bytes");
    return bytes;
}

PrivateKeyRef keyRef(CK_OBJECT_HANDLE handle)
{
    return std::make_shared<CK_OBJECT_HANDLE>(handle);
}

// An empty reference names no key; the token refuses handle 0 as invalid.
CK_OBJECT_HANDLE keyHandle(const PrivateKeyRef& key)
{
    return key ? *static_cast<const CK_OBJECT_HANDLE*>(key.get()) : CK_INVALID_HANDLE;
}

CK_OBJECT_HANDLE findKeyByTemplate(Impl& token, const RsaPublicKey& publicKey)
{
    // Tokens may refuse to search private keys by public values, or keep no
    // modulus on them; any failure here only means the probe has to decide.
    try {
        CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
        std::vector<CK_ATTRIBUTE> query = {
            ulongAttribute(CKA_CLASS, privateClass),
            {CKA_MODULUS, const_cast<unsigned char*>(publicKey.modulus.data()), publicKey.modulus.size()},
            {CKA_PUBLIC_EXPONENT, const_cast<unsigned char*>(publicKey.exponent.data()), publicKey.exponent.size()},
        };
        return token.findFirstObject(query);
    } catch (const std::exception&) {
        return CK_INVALID_HANDLE;
    }
}

// The private key whose signature the certificate's public key verifies.
CK_OBJECT_HANDLE findKeyHandle(Impl& token, const RsaPublicKey& publicKey)
{
    const CK_OBJECT_HANDLE byTemplate = findKeyByTemplate(token, publicKey);
    if (byTemplate != CK_INVALID_HANDLE) {
        return byTemplate;
    }
    const Bytes challenge = randomBytes(PROBE_CHALLENGE_LENGTH);
    const Bytes input = tokenSignatureInput(PROBE_HASH, challenge);
    for (CK_OBJECT_HANDLE candidate : token.findObjects(CKO_PRIVATE_KEY)) {
        if (publicKey.verify(token.sign(candidate, input), PROBE_HASH, challenge)) {
            return candidate;
        }
    }
    return CK_INVALID_HANDLE;
}

PrivateKeyRef keyOf(Impl& token, const DigitalCertificate& certificate)
{
    const CK_OBJECT_HANDLE handle = findKeyHandle(token, certificate.getPublicKey());
    if (handle == CK_INVALID_HANDLE) {
        // Private keys are out of sight while the token is logged out: say why, not that none is there.
        if (token.loggedOutByRefusedPin()) {
            throw SignException(TOKEN_LOGGED_OUT_BY_REFUSED_PIN);
        }
        throw SignException("No Private Key found for this certificate");
    }
    return keyRef(handle);
}

} // namespace

PKCS11Repository::PKCS11Repository(const wchar_t* modulePath)
    : m_impl(std::make_shared<HardwareRepositoryImpl>(modulePath != nullptr ? modulePath : L""))
{
}

PKCS11Repository::PKCS11Repository(std::shared_ptr<HardwareRepositoryImpl> impl)
    : m_impl(std::move(impl))
{
}

PKCS11Repository::~PKCS11Repository() = default;

RootRepository* PKCS11Repository::clone() const
{
    return new PKCS11Repository(m_impl);
}

void PKCS11Repository::login(const std::wstring& pin)
{
    try {
        m_impl->login(pin);
    } catch (const HardwareException& failure) {
        throw RepositoryLoginException(failure.what());
    }
}

void PKCS11Repository::logout()
{
    m_impl->logout();
}

bool PKCS11Repository::getTokenInfo()
{
    return (m_impl->tokenFlags() & CKF_USER_PIN_LOCKED) != 0;
}

int PKCS11Repository::getMechanismInfo()
{
    const CK_ULONG maxBits = m_impl->maxRsaKeyBits();
    return maxBits >= 2048 ? 2 : maxBits >= 1024 ? 1 : 0;
}

void PKCS11Repository::enumerateCertificates(unsigned long flags, const EnumerationCallback& callback)
{
    try {
        for (CK_OBJECT_HANDLE handle : m_impl->findObjects(CKO_CERTIFICATE)) {
            const Bytes value = m_impl->attribute(handle, CKA_VALUE);
            // An object whose value is no certificate cannot be categorised or
            // shown; it is passed over like a certificate of another category.
            std::unique_ptr<DigitalCertificate> certificate;
            try {
                certificate = std::make_unique<DigitalCertificate>(value.data(), value.size());
            } catch (const std::exception&) {
                continue;
            }
            if (matchesCategories(*certificate, flags) && callback(*certificate) == Stop) {
                return;
            }
        }
    } catch (const std::exception& failure) {
        throw SearchCertificateException(failure.what());
    }
}

PrivateKeyRef PKCS11Repository::getPrivateKey(const DigitalCertificate& certificate)
{
    try {
        findByFingerprint(certificate.getFingerprint());
    } catch (const DigitalCertiNotFoundException&) {
        throw SignException("DigitalCertificate not found in this hardware");
    }
    return keyOf(*m_impl, certificate);
}

PrivateKeyRef PKCS11Repository::getPrivateKeyUnchecked(const DigitalCertificate& certificate)
{
    return keyOf(*m_impl, certificate);
}

Bytes PKCS11Repository::signDigest(const std::string& hashName, const Bytes& digest, const PrivateKeyRef& key)
{
    const Bytes input = tokenSignatureInput(hashName, digest);
    try {
        return m_impl->sign(keyHandle(key), input);
    } catch (const HardwareException& failure) {
        throw SignException(failure.what());
    }
}

// CKM_RSA_PKCS applies the PKCS#1 v1.5 block padding itself, for the key's own
// size; padding here as well would sign a doubly padded block. Since that
// padding is deterministic, the token's signature is exactly what a padded raw
// RSA signature would be, for every key size and every digest named.
Bytes PKCS11Repository::signWithMechanism(const std::string& hashName, const Bytes& digest, const PrivateKeyRef& key,
                                          bool /*pad*/)
{
    return signDigest(hashName, digest, key);
}

Bytes PKCS11Repository::decryptData(const Bytes& cipher, const PrivateKeyRef& key)
{
    try {
        return m_impl->decrypt(keyHandle(key), cipher);
    } catch (const HardwareException& failure) {
        throw DecryptException(failure.what());
    }
}

KeyPair PKCS11Repository::makeKeyPair(const std::wstring& label, int bits)
{
    try {
        const auto [publicKey, privateKey] =
            m_impl->generateKeyPair(narrowLowBytes(label), static_cast<CK_ULONG>(bits), randomBytes(KEY_ID_LENGTH));
        return KeyPair{m_impl->publicValues(publicKey), keyRef(privateKey)};
    } catch (const HardwareException& failure) {
        if (failure.returnValue() == CKR_DEVICE_MEMORY) {
            throw MemoryHardwareFullException(failure.what());
        }
        throw KeyGenerationException(failure.what());
    } catch (const std::exception& failure) {
        throw KeyGenerationException(failure.what());
    }
}

bool PKCS11Repository::addCertificate(const DigitalCertificate& certificate)
{
    try {
        bool present = false;
        enumerateCertificates(FILTER_ALL, [&](const DigitalCertificate& stored) {
            present = stored == certificate;
            return present ? Stop : Continue;
        });
        if (present) {
            return false;
        }
        const std::string label = validityLabel(certificate);
        Bytes id;
        if (certificate.isEndEntity()) {
            // Tie the certificate to its key pair: same CKA_ID, same label.
            const RsaPublicKey publicKey = certificate.getPublicKey();
            for (CK_OBJECT_HANDLE candidate : m_impl->findObjects(CKO_PUBLIC_KEY)) {
                const RsaPublicKey stored = m_impl->publicValues(candidate);
                if (stored == publicKey) {
                    id = stored.keyId;
                    m_impl->setLabel(candidate, label);
                    break;
                }
            }
            const CK_OBJECT_HANDLE privateKey = findKeyHandle(*m_impl, publicKey);
            if (privateKey != CK_INVALID_HANDLE) {
                m_impl->setLabel(privateKey, label);
            }
        }
        m_impl->createCertificate(label, certificate.getEncoded(), certificate.getSubjectName().der(), id);
        return true;
    } catch (const HardwareException& failure) {
        if (failure.returnValue() == CKR_DEVICE_MEMORY) {
            throw MemoryHardwareFullException(failure.what());
        }
        throw CertificateAddException(failure.what());
    } catch (const std::exception& failure) {
        throw CertificateAddException(failure.what());
    }
}

} // namespace quolen::sign
