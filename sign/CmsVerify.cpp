// CMS verification: a store built from the repository's chains, OpenSSL's
// CMS_verify, and its failure translated for the user.
#include "sign/CmsVerify.hpp"

#include "sign/BioAdapters.hpp"
#include "sign/CmsVerifyError.hpp"
#include "sign/OpenSslError.hpp"
#include "sign/OpenSslInit.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"

#include <openssl/err.h>

#include <cstddef>

namespace quolen::sign {

namespace {

// OpenSSL words the certificate failure as error data ("Verify error: ...");
// the data of every queued error, oldest first, makes the text to translate.
std::string takeErrorData()
{
    std::string joined;
    const char* data = nullptr;
    int flags = 0;
    while (ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags) != 0) {
        if (data != nullptr && (flags & ERR_TXT_STRING) != 0) {
            joined += data;
        }
    }
    return joined;
}

/// A store that trusts what it is given for any purpose: the chains come from
/// the user's own certificate store, which decides what is trusted.
X509StorePtr newStore()
{
    X509StorePtr store(X509_STORE_new());
    throwOpenSslError(store == nullptr || X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY) != 1,
                      "X509_STORE_new", "Memory allocation failure");
    return store;
}

/// The size of the content the CMS carries; 0 when it has none (detached) or is of a kind that holds none.
std::size_t carriedContentSize(CMS_ContentInfo* cms)
{
    ASN1_OCTET_STRING** content = CMS_get0_content(cms);
    return content != nullptr && *content != nullptr ? static_cast<std::size_t>(ASN1_STRING_length(*content)) : 0;
}

} // namespace

DigitalCertificate chainRoot(const CertificateChain& chain)
{
    if ((chain.status != CertificateChain::COMPLETE && chain.status != CertificateChain::OUT_OF_VALIDITY)
        || chain.certificates.empty()) {
        throw SignBaseException("Expected to find root only if chain is valid!");
    }
    return chain.certificates.back();
}

CmsVerificationResult verifyCms(RootRepository& chains, std::istream& input)
{
    initOpenSsl();
    const BioPtr in(newStreamAdapterBio(&input, nullptr));
    const CmsContentInfoPtr cms(d2i_CMS_bio(in.get(), nullptr));
    if (cms == nullptr) {
        ERR_clear_error();
        throw SignException("Falha ao criar o CMS");
    }

    const X509StorePtr store = newStore();
    std::unordered_set<std::wstring> policyNames;
    std::unordered_set<KnownRootEntry> rootsFound;
    const X509StackPtr certificates(CMS_get1_certs(cms.get()));
    for (int i = 0; i < sk_X509_num(certificates.get()); ++i) {
        const DigitalCertificate certificate(sk_X509_value(certificates.get(), i));
        const auto detail = certificate.getDetail();
        for (std::wstring& name : detail->policyNames) {
            policyNames.insert(std::move(name));
        }
        const CertificateChain chain = chains.getChain(certificate);
        for (const DigitalCertificate& member : chain.certificates) {
            // The store takes its own reference; adding a certificate twice is no error.
            throwOpenSslError(X509_STORE_add_cert(store.get(), member.x509()) != 1, "X509_STORE_add_cert");
        }
        rootsFound.insert(findKnownRoot(chainRoot(chain).getFingerprint()));
    }

    CmsVerificationResult result;
    // Room for the content up front, so that the verification writes it once
    // into the result instead of into a buffer that grows and is then copied.
    result.content.reserve(carriedContentSize(cms.get()));
    const BioPtr out(newBytesSinkBio(&result.content));
    // Whatever earlier work on this thread left queued would otherwise be read
    // back below as part of this verification's failure.
    ERR_clear_error();
    result.verified = CMS_verify(cms.get(), nullptr, store.get(), nullptr, out.get(), CMS_BINARY) == 1 ? 1 : 0;
    const std::string failure = takeErrorData();
    if (result.verified == 1) {
        result.rootsFound = std::move(rootsFound);
        result.policyNames = std::move(policyNames);
    } else {
        result.message = translateVerifyError(failure);
    }
    return result;
}

} // namespace quolen::sign
