// PKCS#10 requests: ownership and base64 output (the building is in CertificateRequestBuilder.cpp).
#include "sign/CertificateRequest.hpp"

#include "sign/Base64.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/SignExceptions.hpp"

namespace quolen::sign {

// The shared_ptr frees the request with X509_REQ_free when its last copy goes.
CertificateRequest::CertificateRequest(X509_REQ* request)
    : m_request(request, X509_REQ_free)
{
}

std::string CertificateRequest::toBase64() const
{
    // The first call only measures; the second writes through cursor, advancing it, and must give
    // the same length.
    const int length = i2d_X509_REQ(m_request.get(), nullptr);
    if (length <= 0) {
        throw SerializeException("Cannot encode certificate request");
    }
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    if (i2d_X509_REQ(m_request.get(), &cursor) != length) {
        throw SerializeException("Cannot encode certificate request");
    }
    return quolen::sign::toBase64(std::move(der));
}

} // namespace quolen::sign
