// One token signature in one process, as a browser request makes it: load the module, log in,
// find the token's first certificate and its key, sign the input file's bytes with SHA-256
// and write the signature. The counterpart of one `pkcs11-tool --sign` run.
// Usage: pkcs11_sign_once MODULE PIN INPUT OUTPUT
#include "sign/DigitalCertificate.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/RootRepository.hpp"

#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: pkcs11_sign_once MODULE PIN INPUT OUTPUT\n";
        return 2;
    }
    try {
        using namespace quolen::sign;
        std::unique_ptr<RootRepository> token(createRepository("PKCS11", argv[1], false));
        const std::string pin = argv[2];
        token->login(std::wstring(pin.begin(), pin.end()));
        std::optional<DigitalCertificate> certificate;
        token->enumerateCertificates(FILTER_ALL, [&certificate](const DigitalCertificate& found) {
            certificate = found;
            return RootRepository::Stop;
        });
        if (!certificate) {
            std::cerr << "no certificate on the token\n";
            return 1;
        }
        std::ifstream in(argv[3], std::ios::binary);
        const Bytes data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const Bytes signature = token->sign(data, *certificate, "SHA256");
        std::ofstream(argv[4], std::ios::binary)
            .write(reinterpret_cast<const char*>(signature.data()), static_cast<std::streamsize>(signature.size()));
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << "\n";
        return 1;
    }
}
