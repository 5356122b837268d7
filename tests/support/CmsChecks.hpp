// Outside views of a CMS SignedData for the tests: what the openssl command
// says of it, and its layout as OpenSSL's parser reads it.
#pragma once

#include "TempDir.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QuolenTest {

struct OpensslCmsVerification {
    bool verified = false; ///< "openssl cms -verify" exited with 0
    std::string content;   ///< what it wrote out as the signed content
    std::string log;       ///< its messages, for failure reports
};

/**
 * Runs "openssl cms -verify -binary -purpose any" on the DER cms, with the test
 * PKI's root, intermediate and issuing CAs in its trust store. detachedContent, when given, is the signed content
 * of a detached signature. Files go into folder.
 */
OpensslCmsVerification opensslCmsVerify(const std::vector<unsigned char>& cms,
                                        const std::optional<std::string>& detachedContent, const TempDir& folder);

struct CmsLayout {
    int signerInfos = 0;
    int signerVersion = 0;                ///< version of the first SignerInfo
    bool issuerAndSerial = false;         ///< the first signer is named by issuer and serial number
    std::string signerIssuer;             ///< that issuer, one line (OpenSSL's oneline form)
    std::string signerSerialHex;          ///< that serial number, upper-case hex
    std::set<std::string> signedAttributes; ///< short names of the signed attributes
    int signingTimeType = -1;             ///< ASN.1 type of the signingTime value
    std::vector<unsigned char> messageDigest;
    std::string digestAlgorithm;          ///< short name of the first signer's digest algorithm
    bool digestParameterAbsent = false;   ///< its parameter is left out (not NULL)
    std::string signatureAlgorithm;       ///< short name of the first signer's signature algorithm
    bool hasContent = false;
    std::string content;
    std::vector<std::string> certificateSubjects; ///< one-line subjects of the carried certificates
};

/// Reads the DER cms with OpenSSL. Throws std::runtime_error when it is no CMS.
CmsLayout inspectCms(const std::vector<unsigned char>& cms);

/// "openssl cms -sign -binary -md sha256" by the test PKI's person over content
/// (detached when asked, with extraArguments such as "-nocerts"), as DER.
std::vector<unsigned char> opensslCmsSign(const std::string& content, bool detached, const TempDir& folder,
                                          const std::string& extraArguments = "");

} // namespace QuolenTest
