// Software RSA keys on OpenSSL 3: generation, signing, decryption, PKCS#12 and PEM key files.
#include "sign/FileRepository.hpp"

#include "sign/BioAdapters.hpp"
#include "sign/OpenSslError.hpp"
#include "sign/OpenSslInit.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/PemBlockReader.hpp"
#include "sign/PemPassword.hpp"
#include "sign/RsaKeyLength.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <istream>
#include <ostream>

namespace quolen::sign {

class FileRepository::FileRepositoryImpl {
public:
    Pkcs12Ptr pkcs12;
    int state = STATE_EMPTY;
    std::wstring label;
    std::shared_ptr<EVP_PKEY> privateKey;
    X509Ptr certificate;
    X509StackPtr caCertificates;
    std::wstring path;

    void clear()
    {
        pkcs12.reset();
        privateKey.reset();
        certificate.reset();
        caCertificates.reset();
        state = STATE_EMPTY;
    }
};

namespace {

// A password narrowed for OpenSSL, wiped when it goes out of scope.
class NarrowedPassword {
public:
    explicit NarrowedPassword(const std::wstring& wide)
        : m_bytes(narrowLowBytes(wide))
    {
    }
    ~NarrowedPassword() { wipeSecret(m_bytes); }
    NarrowedPassword(const NarrowedPassword&) = delete;
    NarrowedPassword& operator=(const NarrowedPassword&) = delete;

    const char* data() const { return m_bytes.c_str(); }
    int size() const { return static_cast<int>(m_bytes.size()); }
    void* callbackArgument() { return this; }

    // OpenSSL's pem_password_cb. Always given, so OpenSSL never falls back to
    // prompting on a terminal (which would hang a host without one).
    static int callback(char* buffer, int size, int /*rwflag*/, void* argument)
    {
        const auto* password = static_cast<const NarrowedPassword*>(argument);
        if (password == nullptr || password->size() > size) {
            return -1;
        }
        std::memcpy(buffer, password->data(), static_cast<std::size_t>(password->size()));
        return password->size();
    }

private:
    std::string m_bytes;
};

EVP_PKEY* keyOf(const PrivateKeyRef& key)
{
    if (!key) {
        throw ArchiveException("There isn't any private key", "");
    }
    return static_cast<EVP_PKEY*>(key.get());
}

X509Ptr duplicate(const DigitalCertificate& certificate)
{
    X509Ptr copy(X509_dup(certificate.x509()));
    throwOpenSslError(!copy, "X509_dup", "Memory allocation failure");
    return copy;
}

// A read-only BIO over text, which must outlive it.
BioPtr memoryBio(const std::string& text)
{
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    throwOpenSslError(!bio, "BIO_new", "Memory allocation failure");
    return bio;
}

// The private key of a key file's second PEM block. An encrypted PKCS#8 block (what saveKeyPair
// writes) is decrypted with the whole password: OpenSSL's PEM readers hand a password to the
// decryption through a buffer of 1,024 bytes, so a longer one would never open the file it wrote.
// Any other kind of key block goes through the PEM reader as before.
EvpPkeyPtr readPrivateKey(const std::string& block, NarrowedPassword& password)
{
    const char* operation = "PEM_read_bio_PrivateKey";
    BioPtr bio = memoryBio(block);
    if (block.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0) != 0) {
        EvpPkeyPtr key(
            PEM_read_bio_PrivateKey(bio.get(), nullptr, &NarrowedPassword::callback, password.callbackArgument()));
        throwOpenSslError(!key, operation);
        return key;
    }
    const X509SigPtr encrypted(PEM_read_bio_PKCS8(bio.get(), nullptr, &refusePemPassword, nullptr));
    throwOpenSslError(!encrypted, operation);
    const Pkcs8InfoPtr info(PKCS8_decrypt(encrypted.get(), password.data(), password.size()));
    throwOpenSslError(!info, operation);
    EvpPkeyPtr key(EVP_PKCS82PKEY(info.get()));
    throwOpenSslError(!key, operation);
    return key;
}

// The public key of a key file's first PEM block; the stream is left after that block.
EvpPkeyPtr readPublicBlock(std::istream& in)
{
    const std::string publicBlock = readPemBlock(in);
    BioPtr bio = memoryBio(publicBlock);
    EvpPkeyPtr publicKey(PEM_read_bio_PUBKEY(bio.get(), nullptr, &refusePemPassword, nullptr));
    throwOpenSslError(!publicKey, "PEM_read_bio_PUBKEY");
    return publicKey;
}

BioPtr outputBio(std::ostream& out)
{
    BioPtr bio(newStreamAdapterBio(nullptr, &out));
    throwOpenSslError(!bio, "BIO_new", "Memory allocation failure");
    return bio;
}

// The certificate's first common name as UTF-8. OpenSSL 3 takes PKCS#12
// friendly names as UTF-8 and refuses other bytes, so a name stored as a
// Latin-1 (T61) or BMP string is converted rather than making the save fail.
// @throws SignBaseException "Name Entry Not Found" without a common name.
std::string friendlyNameOf(X509* certificate)
{
    const std::string commonName = DigitalCertificate(certificate).getCommonName();
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    unsigned char* utf8 = nullptr;
    const int length =
        index < 0 ? -1 : ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length < 0) {
        ERR_clear_error();
        return commonName;
    }
    const OpenSslBufferPtr owner(utf8);
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
}

} // namespace

FileRepository::FileRepository(const std::wstring& path)
    : m_impl(std::make_shared<FileRepositoryImpl>())
{
    m_impl->path = path;
    initOpenSsl();
}

FileRepository::FileRepository(std::shared_ptr<EVP_PKEY> privateKey, const std::wstring& label,
                               const std::wstring& path)
    : m_impl(std::make_shared<FileRepositoryImpl>())
{
    if (!privateKey) {
        throw SignBaseException("There isn't any private key");
    }
    m_impl->privateKey = std::move(privateKey);
    m_impl->label = label;
    m_impl->path = path;
    m_impl->state = STATE_KEY_PAIR;
}

FileRepository::~FileRepository() = default;

int FileRepository::getState() const
{
    return m_impl->state;
}

std::wstring FileRepository::getLabel() const
{
    return m_impl->label;
}

std::wstring FileRepository::getPath() const
{
    return m_impl->path;
}

RsaPublicKey FileRepository::getPublicKey() const
{
    if (m_impl->state == STATE_EMPTY || !m_impl->privateKey) {
        throw SignBaseException("Cannot extract public key. It lacks a public key.");
    }
    return RsaPublicKey(m_impl->privateKey.get());
}

RootRepository* FileRepository::clone() const
{
    return new FileRepository(*this);
}

void FileRepository::login(const std::wstring&)
{
}

void FileRepository::logout()
{
}

bool FileRepository::addCertificate(const DigitalCertificate& certificate)
{
    try {
        if (getPublicKey() == certificate.getPublicKey()) {
            m_impl->certificate = duplicate(certificate);
            // A saved PKCS#12 structure holds the previous certificate; it no
            // longer describes the record.
            m_impl->pkcs12.reset();
            m_impl->state = STATE_CERTIFICATE;
            return true;
        }
        X509* x509 = certificate.x509();
        if (!isSelfIssuedWithoutConstraints(x509, certificate) && X509_check_ca(x509) < 1) {
            return false;
        }
        X509Ptr copy = duplicate(certificate);
        if (!m_impl->caCertificates) {
            m_impl->caCertificates.reset(sk_X509_new_null());
            throwOpenSslError(!m_impl->caCertificates, "sk_X509_new_null", "Memory allocation failure");
        }
        if (sk_X509_push(m_impl->caCertificates.get(), copy.get()) <= 0) {
            throw ArchiveException("Memory allocation failure", "sk_X509_push");
        }
        copy.release(); // the stack owns it now
        return true;
    } catch (const std::exception& e) {
        throw CertificateAddException(e.what());
    }
}

void FileRepository::enumerateCertificates(unsigned long flags, const EnumerationCallback& callback)
{
    try {
        const int state = m_impl->state;
        if (state != STATE_PKCS12 && state != STATE_KEY_PAIR && state != STATE_CERTIFICATE) {
            throw SignBaseException("PKCS#12's Content is empty or user was not logged in");
        }
        if ((flags & FILTER_OWN) != 0 && state != STATE_KEY_PAIR && m_impl->certificate) {
            if (callback(DigitalCertificate(m_impl->certificate.get())) == Stop) {
                return;
            }
        }
        STACK_OF(X509)* cas = m_impl->caCertificates.get();
        const int count = cas ? sk_X509_num(cas) : 0;
        for (int i = 0; i < count; ++i) {
            const DigitalCertificate ca(sk_X509_value(cas, i));
            if (matchesCategories(ca, flags) && callback(ca) == Stop) {
                return;
            }
        }
    } catch (const std::exception& e) {
        throw SearchCertificateException(e.what());
    }
}

KeyPair FileRepository::makeKeyPair(const std::wstring& label, int bits)
{
    checkRsaKeyLength(bits);
    // The old material goes first: if generation fails the record is empty
    // rather than promising a key or certificate it no longer holds.
    m_impl->clear();
    try {
        // EVP_RSA_gen uses the public exponent 65537.
        EvpPkeyPtr generated(EVP_RSA_gen(static_cast<unsigned int>(bits)));
        throwOpenSslError(!generated, "RSA_generate_key");
        std::shared_ptr<EVP_PKEY> key(std::move(generated));
        KeyPair pair{RsaPublicKey(key.get()), key};
        m_impl->privateKey = std::move(key);
        m_impl->label = label;
        m_impl->state = STATE_KEY_PAIR;
        return pair;
    } catch (const ArchiveException& e) {
        throw KeyGenerationException(e.what());
    }
}

PrivateKeyRef FileRepository::getPrivateKey(const DigitalCertificate& certificate)
{
    switch (m_impl->state) {
    case STATE_EMPTY:
        throw SignException("There isn't any private key");
    case STATE_KEY_PAIR:
        throw SignException("DigitalCertificate not present");
    default:
        break;
    }
    if (!m_impl->certificate || fingerprintOf(m_impl->certificate.get()) != certificate.getFingerprint()) {
        throw SignException("DigitalCertificate not match in this archive");
    }
    return m_impl->privateKey;
}

PrivateKeyRef FileRepository::getPrivateKeyUnchecked(const DigitalCertificate&)
{
    if (m_impl->state == STATE_EMPTY) {
        throw SignException("There isn't any private key");
    }
    return m_impl->privateKey;
}

Bytes FileRepository::signDigest(const std::string& hashName, const Bytes& digest, const PrivateKeyRef& key)
{
    try {
        EVP_PKEY* pkey = keyOf(key);
        if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
            throw ArchiveException("Cannot get RSA key from private key", "EVP_PKEY_get1_RSA");
        }
        const EVP_MD* md = nullptr;
        if (!hashName.empty()) {
            const int nid = OBJ_txt2nid(hashName.c_str());
            md = nid == NID_undef ? nullptr : EVP_get_digestbynid(nid);
            if (md == nullptr) {
                ERR_clear_error();
                throw SignException("Hash algorithm not found");
            }
        }
        // With a digest: PKCS#1 v1.5 over its DigestInfo (the NULL parameter
        // included). Without: the bytes padded as they are (block type 1).
        const char* operation = md ? "RSA_sign" : "RSA_private_encrypt";
        EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
        throwOpenSslError(!context, "EVP_PKEY_CTX_new");
        throwOpenSslError(EVP_PKEY_sign_init(context.get()) <= 0, operation);
        throwOpenSslError(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0, operation);
        if (md != nullptr) {
            throwOpenSslError(EVP_PKEY_CTX_set_signature_md(context.get(), md) <= 0, operation);
        }
        std::size_t length = static_cast<std::size_t>(EVP_PKEY_get_size(pkey));
        Bytes signature(length);
        throwOpenSslError(
            EVP_PKEY_sign(context.get(), signature.data(), &length, digest.data(), digest.size()) <= 0, operation);
        signature.resize(length);
        return signature;
    } catch (const ArchiveException& e) {
        throw SignException(e.what());
    }
}

Bytes FileRepository::decryptData(const Bytes& cipher, const PrivateKeyRef& key)
{
    try {
        EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, keyOf(key), nullptr));
        throwOpenSslError(!context, "EVP_PKEY_CTX_new");
        throwOpenSslError(EVP_PKEY_decrypt_init(context.get()) <= 0, "EVP_PKEY_decrypt_init");
        std::size_t length = 0;
        throwOpenSslError(EVP_PKEY_decrypt(context.get(), nullptr, &length, cipher.data(), cipher.size()) <= 0,
                          "EVP_PKEY_decrypt");
        Bytes plain(length);
        throwOpenSslError(
            EVP_PKEY_decrypt(context.get(), plain.data(), &length, cipher.data(), cipher.size()) <= 0,
            "EVP_PKEY_decrypt");
        plain.resize(length);
        return plain;
    } catch (const ArchiveException& e) {
        throw DecryptException(e.what());
    }
}

void FileRepository::savePkcs12(const std::wstring& password, const std::function<void(PKCS12*)>& write)
{
    if (m_impl->state != STATE_PKCS12 && m_impl->state != STATE_CERTIFICATE) {
        throw SerializeException("Cannot save. It lacks either certificate, private key or CA.");
    }
    // Outside the guard below: a certificate without a common name fails with
    // the certificate's own exception.
    const std::string friendlyName = friendlyNameOf(m_impl->certificate.get());
    try {
        const NarrowedPassword narrowed(password);
        // Algorithms every current reader opens without legacy support (OpenSSL 3's
        // own "pkcs12 -export" defaults): key and certificates under PBES2 with
        // AES-256-CBC and PBKDF2/HMAC-SHA256, 2048 iterations, and an HMAC-SHA256
        // MAC. The older RC2-40/3DES with SHA-1 needs OpenSSL 3's legacy provider.
        Pkcs12Ptr pkcs12(PKCS12_create(narrowed.data(), friendlyName.c_str(), m_impl->privateKey.get(),
                                       m_impl->certificate.get(), m_impl->caCertificates.get(), NID_aes_256_cbc,
                                       NID_aes_256_cbc, PKCS12_DEFAULT_ITER, -1, 0));
        throwOpenSslError(!pkcs12, "PKCS12_create", "Cannot create PKCS#12");
        throwOpenSslError(PKCS12_set_mac(pkcs12.get(), narrowed.data(), narrowed.size(), nullptr, 0,
                                         PKCS12_DEFAULT_ITER, EVP_sha256())
                              != 1,
                          "PKCS12_create", "Cannot create PKCS#12");
        write(pkcs12.get());
        m_impl->pkcs12 = std::move(pkcs12);
        m_impl->state = STATE_PKCS12;
    } catch (const ArchiveException& e) {
        throw SerializeException(e.what());
    }
}

void FileRepository::saveAsPkcs12(const std::wstring& password, std::ostream& out)
{
    savePkcs12(password, [&out](PKCS12* pkcs12) {
        BioPtr bio = outputBio(out);
        throwOpenSslError(i2d_PKCS12_bio(bio.get(), pkcs12) != 1, "i2d_PKCS12_bio");
    });
}

void FileRepository::saveAsPkcs12(const std::wstring& password,
                                  const std::function<void(const std::string& der)>& store)
{
    savePkcs12(password, [&store](PKCS12* pkcs12) {
        unsigned char* der = nullptr;
        const int length = i2d_PKCS12(pkcs12, &der);
        throwOpenSslError(length < 0, "i2d_PKCS12");
        const OpenSslBufferPtr owner(der);
        store(std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
    });
}

void FileRepository::saveKeyPair(const std::wstring& password, std::ostream& out) const
{
    if (m_impl->state == STATE_EMPTY || !m_impl->privateKey) {
        throw SerializeException("Cannot save. It lacks public and private key.");
    }
    try {
        NarrowedPassword narrowed(password);
        BioPtr bio = outputBio(out);
        EVP_PKEY* key = m_impl->privateKey.get();
        throwOpenSslError(PEM_write_bio_PUBKEY(bio.get(), key) != 1, "PEM_write_bio_PUBKEY");
        // PKCS#5 v2.0 (PBES2, PBKDF2) with AES-128-CBC, as OpenSSL applies it. The password goes
        // to the encryption itself: PEM_write_bio_PKCS8PrivateKey passes it through a buffer of
        // 1,024 bytes, and cuts a longer one short without a word.
        const char* operation = "PEM_write_bio_PKCS8PrivateKey";
        const Pkcs8InfoPtr info(EVP_PKEY2PKCS8(key));
        throwOpenSslError(!info, operation);
        const X509SigPtr encrypted(
            PKCS8_encrypt(-1, EVP_aes_128_cbc(), narrowed.data(), narrowed.size(), nullptr, 0, 0, info.get()));
        throwOpenSslError(!encrypted, operation);
        throwOpenSslError(PEM_write_bio_PKCS8(bio.get(), encrypted.get()) != 1, operation);
    } catch (const ArchiveException& e) {
        throw SerializeException(e.what());
    }
}

RsaPublicKey FileRepository::readPublicKey(std::istream& in)
{
    try {
        initOpenSsl();
        return RsaPublicKey(readPublicBlock(in).get());
    } catch (const SerializeException&) {
        throw;
    } catch (const std::exception& e) {
        throw SerializeException(e.what());
    }
}

FileRepository FileRepository::loadKeyPair(const std::wstring& password, std::istream& in, const std::wstring& path)
{
    try {
        initOpenSsl();
        readPublicBlock(in);
        NarrowedPassword narrowed(password);
        EvpPkeyPtr privateKey = readPrivateKey(readPemBlock(in), narrowed);

        FileRepository repository(std::wstring{});
        repository.m_impl->privateKey = std::shared_ptr<EVP_PKEY>(std::move(privateKey));
        repository.m_impl->path = path;
        repository.m_impl->state = STATE_KEY_PAIR;
        return repository;
    } catch (const SerializeException&) {
        throw;
    } catch (const std::exception& e) {
        // OpenSSL failures and an oversized text alike.
        throw SerializeException(e.what());
    }
}

} // namespace quolen::sign
