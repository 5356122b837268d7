// Owning smart pointers for the OpenSSL objects the library uses, each with its
// own free function. Only .cpp files of the signing library (and the tests'
// fixture code) include this header: it pulls in OpenSSL.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace quolen::sign {

/// Deleter calling the OpenSSL free function given as template argument.
template <auto FreeFunction>
struct OpenSslDeleter {
    // A member template lets one deleter type serve whatever pointer type unique_ptr hands it; it
    // compiles only where FreeFunction accepts a T*.
    template <typename T>
    void operator()(T* object) const noexcept
    {
        // unique_ptr calls this only with a non-null pointer, on reset or destruction, so
        // FreeFunction never sees null from here.
        FreeFunction(object);
    }
};

// The free function is part of the type, so two aliases over the same OpenSSL type with different
// free functions cannot be moved into one another; X509Ptr, for example, can only ever release
// with X509_free.
template <typename T, auto FreeFunction>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<FreeFunction>>;

// Stack frees take a second argument, the element free function, so these wrappers give the
// deleter a one-argument function it can name as a template argument.
inline void freeX509Stack(STACK_OF(X509) * stack) noexcept
{
    // pop_free frees each certificate before the stack, so an X509StackPtr owns its elements and
    // must not hold certificates owned elsewhere.
    sk_X509_pop_free(stack, X509_free);
}
inline void freeExtensionStack(STACK_OF(X509_EXTENSION) * stack) noexcept
{
    // Same ownership as the certificate stack: each extension is freed together with the list.
    sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free);
}
/// Frees the list only: its attributes belong to another structure.
inline void freeAttributeList(STACK_OF(X509_ATTRIBUTE) * list) noexcept
{
    // Using pop_free here would free attributes that their owning structure still holds.
    sk_X509_ATTRIBUTE_free(list);
}
// OPENSSL_free is a macro, which cannot be a template argument, so this function wraps it.
inline void freeOpenSslBuffer(void* buffer) noexcept
{
    OPENSSL_free(buffer);
}

using X509Ptr = OpenSslPtr<X509, X509_free>;
using X509ReqPtr = OpenSslPtr<X509_REQ, X509_REQ_free>;
using X509NamePtr = OpenSslPtr<X509_NAME, X509_NAME_free>;
using X509ExtensionPtr = OpenSslPtr<X509_EXTENSION, X509_EXTENSION_free>;
using X509StackPtr = OpenSslPtr<STACK_OF(X509), freeX509Stack>;
using X509ExtensionStackPtr = OpenSslPtr<STACK_OF(X509_EXTENSION), freeExtensionStack>;
using X509AttributeListPtr = OpenSslPtr<STACK_OF(X509_ATTRIBUTE), freeAttributeList>;
using X509StorePtr = OpenSslPtr<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509SigPtr = OpenSslPtr<X509_SIG, X509_SIG_free>;
using Pkcs8InfoPtr = OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using EvpPkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using EvpPkeyCtxPtr = OpenSslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using EvpMdCtxPtr = OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using EvpMdPtr = OpenSslPtr<EVP_MD, EVP_MD_free>;
using BioPtr = OpenSslPtr<BIO, BIO_free_all>;
using BioMethodPtr = OpenSslPtr<BIO_METHOD, BIO_meth_free>;
using Pkcs12Ptr = OpenSslPtr<PKCS12, PKCS12_free>;
using BignumPtr = OpenSslPtr<BIGNUM, BN_free>;
using CmsContentInfoPtr = OpenSslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using Asn1ObjectPtr = OpenSslPtr<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1IntegerPtr = OpenSslPtr<ASN1_INTEGER, ASN1_INTEGER_free>;
using Asn1OctetStringPtr = OpenSslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using Asn1StringPtr = OpenSslPtr<ASN1_STRING, ASN1_STRING_free>;
using Asn1TimePtr = OpenSslPtr<ASN1_TIME, ASN1_TIME_free>;
using Asn1TypePtr = OpenSslPtr<ASN1_TYPE, ASN1_TYPE_free>;
using GeneralNamePtr = OpenSslPtr<GENERAL_NAME, GENERAL_NAME_free>;
using GeneralNamesPtr = OpenSslPtr<GENERAL_NAMES, GENERAL_NAMES_free>;
using OtherNamePtr = OpenSslPtr<OTHERNAME, OTHERNAME_free>;
using CertificatePoliciesPtr = OpenSslPtr<CERTIFICATEPOLICIES, CERTIFICATEPOLICIES_free>;
using PolicyInfoPtr = OpenSslPtr<POLICYINFO, POLICYINFO_free>;
using BasicConstraintsPtr = OpenSslPtr<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using ExtendedKeyUsagePtr = OpenSslPtr<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
using AuthorityKeyIdPtr = OpenSslPtr<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;
using OsslParamBuildPtr = OpenSslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using OsslParamPtr = OpenSslPtr<OSSL_PARAM, OSSL_PARAM_free>;
/// A buffer that OpenSSL allocated (i2d_* output, BN_bn2hex, ...).
using OpenSslBufferPtr = OpenSslPtr<unsigned char, freeOpenSslBuffer>;

} // namespace quolen::sign
