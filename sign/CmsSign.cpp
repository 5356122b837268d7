// Builds the SignedData with OpenSSL's public CMS calls and has the repository
// sign the signed attributes, so the key may live anywhere (file, token, store).
#include "sign/CmsSign.hpp"

#include "sign/BioAdapters.hpp"
#include "sign/Digest.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/OpenSslInit.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

#include <algorithm>
#include <climits>
#include <istream>
#include <new>

namespace quolen::sign {

namespace {

// CMS_PARTIAL leaves the structure open: we add the signed attributes and the
// signature ourselves instead of letting OpenSSL sign with a key it holds.
constexpr unsigned int BUILD_FLAGS = CMS_PARTIAL | CMS_BINARY;

void require(bool succeeded, const char* text)
{
    if (!succeeded) {
        // OpenSSL's own reasons stay out of the message, and out of later calls on this thread.
        ERR_clear_error();
        throw SignException(text);
    }
}

// A digest that has no object identifier cannot be named in the SignedData, so
// it is refused like an unknown name rather than yielding a CMS nobody can read.
const EVP_MD* digestNamed(const std::string& name)
{
    const EVP_MD* digest = name.empty() ? nullptr : EVP_get_digestbyname(name.c_str());
    const ASN1_OBJECT* oid = digest != nullptr ? OBJ_nid2obj(EVP_MD_get_type(digest)) : nullptr;
    require(oid != nullptr && OBJ_length(oid) > 0, "CMS: DigestName inválido");
    return digest;
}

/// DER that OpenSSL encoded, with its length.
struct Der {
    OpenSslBufferPtr data;
    std::size_t size = 0;
};

/// Content read into memory that OpenSSL allocated, so that the SignedData can
/// take it over without a copy.
class Content {
public:
    const unsigned char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

    /// Hands the bytes over to a caller that frees them with OPENSSL_free.
    unsigned char* release()
    {
        m_size = 0;
        return m_data.release();
    }

    /// Grows the room to at least capacity bytes, keeping what was read.
    void reserve(std::size_t capacity)
    {
        if (capacity <= m_capacity) {
            return;
        }
        void* grown = OPENSSL_realloc(m_data.get(), capacity);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        static_cast<void>(m_data.release());
        m_data.reset(static_cast<unsigned char*>(grown));
        m_capacity = capacity;
    }

    /// Reads what is left of input at the end of the bytes, into the room left.
    void readFrom(std::istream& input)
    {
        input.read(reinterpret_cast<char*>(m_data.get() + m_size), static_cast<std::streamsize>(m_capacity - m_size));
        m_size += static_cast<std::size_t>(input.gcount());
    }

    bool full() const { return m_size == m_capacity; }

private:
    OpenSslBufferPtr m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// What the stream says it holds still (all of a string stream, the rest of a
// file), so that content is read with one allocation and no regrowth; 0 when
// it cannot tell. It is only a hint: reading goes on until the stream ends.
std::size_t sizeHint(std::istream& input)
{
    std::streambuf* buffer = input.rdbuf();
    if (buffer == nullptr) {
        return 0;
    }
    try {
        const std::streamsize available = buffer->in_avail();
        return available > 0 ? static_cast<std::size_t>(available) : 0;
    } catch (...) {
        // A stream buffer that fails here fails again when read, where the failure is reported.
        return 0;
    }
}

Content readAll(std::istream& input)
{
    Content content;
    // One byte beyond the hint, so that a stream holding just what it said ends within the first read.
    std::size_t capacity = std::max<std::size_t>(sizeHint(input) + 1, 64 * 1024);
    content.reserve(capacity);
    while (input) {
        content.readFrom(input);
        if (content.full()) {
            capacity *= 2;
            content.reserve(capacity);
        }
    }
    // End of input sets failbit too; only a broken stream means content was lost.
    require(!input.bad(), "CMS: Erro ao ler o conteúdo");
    return content;
}

/// An empty SignedData with one SignerInfo for signer: issuer and serial, the
/// digest algorithm, rsaEncryption, and the certificate in the certificate set.
class UnsignedData {
public:
    UnsignedData(const DigitalCertificate& signer, const std::string& digestName)
        : m_cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, BUILD_FLAGS))
    {
        require(m_cms != nullptr, "CMS: Erro ao criar CMS_sign");
        m_digest = digestNamed(digestName);
        X509* certificate = signer.x509();
        require(X509_get_issuer_name(certificate) != nullptr, "CMS: Erro ao setar issuer");
        require(X509_get0_serialNumber(certificate) != nullptr, "CMS: Erro ao setar serialNumber");
        // OpenSSL takes a key only to check that it matches the certificate; the
        // certificate's own public key does, and the private key is never needed here.
        // CMS_NOATTR: the three signed attributes are added below, nothing else.
        EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
        m_signerInfo = publicKey == nullptr ? nullptr
                                            : CMS_add1_signer(m_cms.get(), certificate, publicKey, m_digest,
                                                              BUILD_FLAGS | CMS_NOATTR | CMS_NOCERTS);
        require(m_signerInfo != nullptr, "CMS: Erro ao criar/adicionar - stack de CMS_SignerInfo");
        require(CMS_add1_cert(m_cms.get(), certificate) == 1, "CMS: Erro ao adicionar certificado");
        X509_ALGOR* signatureAlgorithm = nullptr;
        CMS_SignerInfo_get0_algs(m_signerInfo, nullptr, nullptr, nullptr, &signatureAlgorithm);
        // Every repository signs PKCS#1 v1.5, whatever key type the certificate names.
        require(signatureAlgorithm != nullptr
                    && X509_ALGOR_set0(signatureAlgorithm, OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr) == 1,
                "CMS: Erro ao alocar X509_ALGOR");
    }

    const EVP_MD* digest() const { return m_digest; }

    /// Removes the content from the SignedData: a detached signature.
    void removeContent()
    {
        ASN1_OCTET_STRING** slot = contentSlot();
        ASN1_OCTET_STRING_free(*slot);
        *slot = nullptr;
    }

    /// Hands content over to the SignedData, which then carries it.
    void takeContent(Content& content)
    {
        ASN1_OCTET_STRING** slot = contentSlot();
        if (*slot == nullptr) {
            *slot = ASN1_OCTET_STRING_new();
        }
        require(*slot != nullptr && content.size() <= static_cast<std::size_t>(INT_MAX),
                "CMS: Erro ao obter referência a conteúdo CMS");
        const int length = static_cast<int>(content.size());
        ASN1_STRING_set0(*slot, content.release(), length);
    }

    /// contentType, messageDigest and signingTime, then the repository's signature over them.
    void sign(RootRepository& repository, const DigitalCertificate& signer, const std::string& digestName,
              const Bytes& messageDigest)
    {
        require(CMS_signed_add1_attr_by_NID(m_signerInfo, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                            OBJ_nid2obj(NID_pkcs7_data), -1)
                    == 1,
                "CMS: Erro ao setar contentType");
        require(CMS_signed_add1_attr_by_NID(m_signerInfo, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING,
                                            messageDigest.data(), static_cast<int>(messageDigest.size()))
                    == 1,
                "CMS: Erro ao atribuir ao CMS o hash");
        // UTCTime up to 2049, GeneralizedTime after, as the SignedData rules ask.
        const Asn1TimePtr now(X509_gmtime_adj(nullptr, 0));
        require(now != nullptr, "CMS: Erro ao criar timestamp");
        require(CMS_signed_add1_attr_by_NID(m_signerInfo, NID_pkcs9_signingTime, ASN1_STRING_type(now.get()),
                                            now.get(), -1)
                    == 1,
                "CMS: Erro ao setar contentType");

        const Bytes signature = repository.sign(signedAttributes(), signer, digestName);
        require(ASN1_STRING_set(CMS_SignerInfo_get0_signature(m_signerInfo), signature.data(),
                                static_cast<int>(signature.size()))
                    == 1,
                "CMS: Erro ao atribuir a assinatura");
    }

    /// The DER of the ContentInfo. The structure is freed once encoded, so that
    /// it and its content are gone before the DER is copied on to the output.
    Der encodeAndRelease()
    {
        unsigned char* der = nullptr;
        const int length = i2d_CMS_ContentInfo(m_cms.get(), &der);
        Der encoded{OpenSslBufferPtr(der), length > 0 ? static_cast<std::size_t>(length) : 0};
        m_cms.reset();
        m_signerInfo = nullptr;
        ERR_clear_error();
        return encoded;
    }

private:
    /// Where the SignedData holds its content.
    ASN1_OCTET_STRING** contentSlot()
    {
        ASN1_OCTET_STRING** slot = CMS_get0_content(m_cms.get());
        require(slot != nullptr, "CMS: Erro ao obter referência a conteúdo CMS");
        return slot;
    }

    // What the signature covers is the DER SET OF the attributes, sorted as DER
    // requires; the PKCS#7 item encodes exactly that (the SET is the same in CMS).
    Bytes signedAttributes() const
    {
        const X509AttributeListPtr attributes(sk_X509_ATTRIBUTE_new_null());
        const int count = CMS_signed_get_attr_count(m_signerInfo);
        bool listed = attributes != nullptr && count > 0;
        for (int i = 0; listed && i < count; ++i) {
            listed = sk_X509_ATTRIBUTE_push(attributes.get(), CMS_signed_get_attr(m_signerInfo, i)) > 0;
        }
        unsigned char* der = nullptr;
        const int length = listed ? ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attributes.get()), &der,
                                                  ASN1_ITEM_rptr(PKCS7_ATTR_SIGN))
                                  : 0;
        const OpenSslBufferPtr owned(der);
        require(length > 0, "CMS: Não foi possível obter signedAttrs");
        return Bytes(der, der + length);
    }

    CmsContentInfoPtr m_cms;
    CMS_SignerInfo* m_signerInfo = nullptr; // owned by m_cms
    const EVP_MD* m_digest = nullptr;
};

/// The DER through bio; 1 when bio took every byte, 0 when it refused some or there was none.
int writeAll(const Der& der, BIO* bio)
{
    if (der.data == nullptr) {
        return 0;
    }
    std::size_t written = 0;
    while (written < der.size) {
        const int chunk = static_cast<int>(std::min<std::size_t>(der.size - written, INT_MAX));
        const int taken = BIO_write(bio, der.data.get() + written, chunk);
        if (taken <= 0) {
            ERR_clear_error();
            return 0;
        }
        written += static_cast<std::size_t>(taken);
    }
    return 1;
}

} // namespace

int signCms(RootRepository& repository, const DigitalCertificate& signer, int cmsSignatureMode,
            const std::string& digestName, std::istream& input, std::ostream& output)
{
    initOpenSsl();
    UnsignedData data(signer, digestName);
    if (cmsSignatureMode != CMS_SIGNATURE_ATTACHED && cmsSignatureMode != CMS_SIGNATURE_DETACHED) {
        throw SignException("cmsSignatureMode está com valor inválido");
    }
    Bytes messageDigest;
    {
        Content content = readAll(input);
        messageDigest = evpDigest(content.data(), content.size(), digestName);
        if (cmsSignatureMode == CMS_SIGNATURE_ATTACHED) {
            data.takeContent(content);
        } else {
            data.removeContent();
        }
    } // a detached signature no longer needs the content
    data.sign(repository, signer, digestName, messageDigest);
    const Der der = data.encodeAndRelease();
    const BioPtr bio(newStreamAdapterBio(nullptr, &output));
    return writeAll(der, bio.get());
}

int signCmsBytes(RootRepository& repository, const DigitalCertificate& signer, const std::string& digestName,
                 const Bytes& input, Bytes& output, bool applyDigest)
{
    initOpenSsl();
    UnsignedData data(signer, digestName);
    data.removeContent();
    // A digest of the wrong size would make a CMS that can never verify.
    if (!applyDigest && input.size() != static_cast<std::size_t>(EVP_MD_get_size(data.digest()))) {
        throw SignException("CMS: Tamanho do hash não confere com o DigestName");
    }
    data.sign(repository, signer, digestName, applyDigest ? evpDigest(input.data(), input.size(), digestName) : input);
    const Der der = data.encodeAndRelease();
    if (der.data == nullptr) {
        return 0;
    }
    output.insert(output.end(), der.data.get(), der.data.get() + der.size);
    return 1;
}

} // namespace quolen::sign
