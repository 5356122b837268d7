// Reads a PEM certificate bundle with OpenSSL's PEM reader.
#include "sign/TrustAnchors.hpp"

#include "sign/OpenSslTypes.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

namespace quolen::sign {

std::vector<DigitalCertificate> readTrustAnchors(const std::string& path)
{
    std::vector<DigitalCertificate> anchors;
    BioPtr file(BIO_new_file(path.c_str(), "r"));
    if (!file) {
        ERR_clear_error();
        return anchors;
    }
    // PEM_read_bio_X509 skips blocks of other kinds; the end of the file, or a certificate
    // block that does not decode, ends the reading.
    while (X509Ptr certificate{PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)}) {
        anchors.emplace_back(certificate.get());
    }
    ERR_clear_error();
    return anchors;
}

} // namespace quolen::sign
