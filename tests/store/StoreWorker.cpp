// A program the store tests start: it links what the host links and uses the store as a
// request would. Modes:
//   add <user database> <prefix> <count>: adds count new certificates one by one, listing the
//       database after each, and fails when one it added is missing from a listing.
//   startup <user database>: prints whether NSS is loaded before and after one listing.
//   shutdown <user database>: prints whether NSS is initialised after the close while a key
//       is held, and after the key is released.
#include "support/TestPki.hpp"

#include "platform/CertificateStore.hpp"
#include "sign/LibrarySettings.hpp"
#include "sign/OSRepository.hpp"
#include "sign/RepositoryTypes.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

using namespace quolen::sign;

namespace {

bool nssLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libnss3.so") != std::string::npos;
}

bool nssInitialised()
{
    void* library = ::dlopen("libnss3.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        return false;
    }
    using IsInitialized = int (*)();
    const auto isInitialized = reinterpret_cast<IsInitialized>(::dlsym(library, "NSS_IsInitialized"));
    const bool initialised = isInitialized != nullptr && isInitialized() != 0;
    ::dlclose(library);
    return initialised;
}

std::set<std::string> listed(OSRepository& repository)
{
    std::set<std::string> fingerprints;
    repository.forEachCertificate(FILTER_ALL, [&](const DigitalCertificate& certificate) {
        fingerprints.insert(certificate.getFingerprint());
    });
    return fingerprints;
}

int addAndList(const std::string& prefix, int count)
{
    const QuolenTest::EvpKey key = QuolenTest::newRsaKey();
    std::set<std::string> mine;
    for (int i = 0; i < count; ++i) {
        OSRepository repository(false);
        const QuolenTest::TestCertificate issued = QuolenTest::issueCertificate(
            &QuolenTest::TestPki::shared().issuing(),
            QuolenTest::TestPki::endEntityOptions(prefix + " " + std::to_string(i)), key);
        const DigitalCertificate certificate(issued.x509());
        if (!repository.addCertificate(certificate)) {
            std::cerr << "not added: " << i << "\n";
            return 1;
        }
        mine.insert(certificate.getFingerprint());
        const std::set<std::string> seen = listed(repository);
        for (const std::string& fingerprint : mine) {
            if (seen.count(fingerprint) == 0) {
                std::cerr << "lost after " << i << ": " << fingerprint << "\n";
                return 1;
            }
        }
    }
    std::cout << mine.size() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 2;
    }
    const std::string mode = argv[1];
    LibrarySettings settings = librarySettings();
    settings.userCertificateDatabase = argv[2];
    setLibrarySettings(settings);
    try {
        if (mode == "add" && argc == 5) {
            return addAndList(argv[3], std::stoi(argv[4]));
        }
        if (mode == "startup") {
            std::cout << (nssLoaded() ? "loaded" : "not loaded");
            OSRepository repository(false);
            listed(repository);
            std::cout << " " << (nssLoaded() ? "loaded" : "not loaded") << "\n";
            return 0;
        }
        if (mode == "shutdown" && argc == 4) {
            OSRepository repository(false);
            PrivateKeyRef key = repository.getPrivateKey(repository.findByFingerprint(argv[3]));
            Quolen::Platform::closeCertificateStore();
            std::cout << (nssInitialised() ? "open" : "closed");
            key.reset();
            std::cout << " " << (nssInitialised() ? "open" : "closed");
            try {
                OSRepository(false).findByFingerprint(argv[3]);
                std::cout << " reopened\n";
            } catch (const std::exception& e) {
                std::cout << " " << e.what() << "\n";
            }
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 2;
}
