// The real host over a temporary certificate store (a user and a machine NSS database), the
// answers it gives, and the outside tools' view of the test certificates.
#pragma once

#include "support/CertificateDatabase.hpp"
#include "support/HostProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include <json/json.h> // Json::Value with its stream output, for test messages

#include <string>
#include <utility>

namespace QuolenTest {

class CertificateHost {
public:
    /// Databases under a temporary folder; the host's log is on and its time zone is UTC-03:00.
    CertificateHost();

    /// Rewrites server.json with the store settings and these extra members (comma-led).
    void configure(const std::string& extraMembers = "");

    /// Runs one request through the host. @return the answer text (the frame's content).
    std::string answerText(const std::string& request) const;
    /// The answer parsed; a test failure when it is no JSON.
    Json::Value answer(const std::string& request) const;
    /// The "error" member of the answer; a test failure when there is none.
    std::string error(const std::string& request) const;
    /// The host's log so far.
    std::string log() const;

    TempDir dir;
    CertificateDatabase user;
    CertificateDatabase machine;
    HostProcess host;
};

/// The request of a transaction whose members are given as JSON text (without braces, comma-led
/// when not empty), e.g. R"(, "RepositoryType": "CAPI")".
std::string requestOf(const std::string& transaction, const std::string& members = "");

/// A "Sign" request for the user's store ("CAPI") naming the signer by its fingerprint, with hash
/// "SHA256", "applayDigest" "true" and one content item with the id "1".
Json::Value signRequest(const TestCertificate& signer, const std::string& kind, const std::string& signType,
                        const std::string& encoding, const std::string& value);

/// The lower-case SHA-1 thumbprint that "openssl x509 -fingerprint" prints, as pairs joined by blanks.
std::string opensslFingerprint(const TestCertificate& certificate);
/// The certificate's DER in base64 without line breaks, as "openssl base64 -A" writes it.
std::string opensslBase64(const TestCertificate& certificate);

/// Runs "openssl dgst -<digest> -verify" with the certificate's public key on the PKCS#1 v1.5
/// signature (base64) over data. @return (exit status, output); the output says "Verified OK".
std::pair<int, std::string> opensslVerify(const TestCertificate& signer, const std::string& digest,
                                          const std::string& data, const std::string& signatureBase64);

/// Whether opensslVerify accepts the signature.
bool opensslVerifiesSignature(const TestCertificate& signer, const std::string& digest, const std::string& data,
                              const std::string& signatureBase64);

/// The base64 text of bytes, as "openssl base64 -A" writes it.
std::string base64Text(const std::string& bytes);

} // namespace QuolenTest
