// libFuzzer target: certificate parsing from text and DER, and every reading of
// the parsed certificate. Bad input may throw the library's exceptions; it must
// never crash, leak or read out of bounds.
#include "sign/DigitalCertificate.hpp"
#include "sign/RepositoryTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace {

void readEverything(const quolen::sign::DigitalCertificate& certificate)
{
    const auto detail = certificate.getDetail();
    (void)certificate.getFingerprint();
    (void)certificate.getSerialNumber();
    (void)certificate.getEncoded();
    (void)certificate.getCertificateType();
    (void)quolen::sign::matchesCategories(certificate, quolen::sign::FILTER_ALL);
    (void)quolen::sign::validityLabel(certificate);
    (void)detail->validity.formatBegin("%Y-%m-%d %H:%M:%S%F%Q");
    try {
        (void)certificate.getCommonName();
    } catch (const std::exception&) {
    }
    try {
        (void)certificate.getPublicKey();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024) {
        return 0;
    }
    try {
        readEverything(quolen::sign::DigitalCertificate(std::string(reinterpret_cast<const char*>(data), size)));
    } catch (const std::exception&) {
    }
    try {
        readEverything(quolen::sign::DigitalCertificate(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
