// libFuzzer target: CMS verification of arbitrary bytes. Chains come from a
// repository that holds no certificate, so a self-signed signer verifies and any
// other stops at its incomplete chain. Bad input may throw the library's
// exceptions; it must never crash, leak or read out of bounds.
#include "sign/CmsVerify.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

namespace {

class NoCertificates : public quolen::sign::RootRepository {
public:
    RootRepository* clone() const override { return new NoCertificates(); }
    bool addCertificate(const quolen::sign::DigitalCertificate&) override { return false; }
    void enumerateCertificates(unsigned long, const EnumerationCallback&) override {}
    quolen::sign::KeyPair makeKeyPair(const std::wstring&, int) override
    {
        throw quolen::sign::KeyGenerationException("no keys here");
    }
    quolen::sign::PrivateKeyRef getPrivateKey(const quolen::sign::DigitalCertificate&) override
    {
        throw quolen::sign::SignException("no keys here");
    }
    quolen::sign::Bytes signDigest(const std::string&, const quolen::sign::Bytes&,
                                   const quolen::sign::PrivateKeyRef&) override
    {
        throw quolen::sign::SignException("no keys here");
    }
    quolen::sign::Bytes decryptData(const quolen::sign::Bytes&, const quolen::sign::PrivateKeyRef&) override
    {
        throw quolen::sign::DecryptException("no keys here");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024) {
        return 0;
    }
    NoCertificates chains;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const quolen::sign::CmsVerificationResult result = quolen::sign::verifyCms(chains, input);
        (void)result;
    } catch (const std::exception&) {
    }
    return 0;
}
