// A PKCS#10 certificate request and the entries that describe its subject.
#pragma once

#include "sign/Bytes.hpp"

#include <memory>
#include <string>
#include <vector>

typedef struct X509_req_st X509_REQ;

namespace quolen::sign {

/// One subject attribute of a request.
struct CsrSubjectEntry {
    std::string attribute;     ///< OpenSSL short or long name, or dotted OID
    std::string attributeType; ///< carried, not read
    std::string value;
};

/// One subjectAltName element of a request.
struct CsrAltNameEntry {
    std::string extension; ///< names the subjectAltName extension, else the entry is skipped
    std::string kind;      ///< GeneralName choice as decimal text (0 otherName ... 8 registeredID)
    std::string oid;
    std::string value;
    std::vector<CsrSubjectEntry> directoryEntries;
};

/// Copies share one request.
class CertificateRequest {
public:
    /// Takes ownership of request.
    explicit CertificateRequest(X509_REQ* request);

    /// The DER of the request in the library's base64.
    /// @throws SerializeException when it cannot be encoded.
    std::string toBase64() const;

    /// The OpenSSL request, shared by all copies; never free it.
    X509_REQ* request() const { return m_request.get(); }

private:
    std::shared_ptr<X509_REQ> m_request;
};

} // namespace quolen::sign
