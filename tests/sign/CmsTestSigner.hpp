// A software-key repository that signs as one test PKI certificate and knows
// the test PKI's CAs, so its chains reach the root: signer and chain source of the CMS tests.
#pragma once

#include "sign/DigitalCertificate.hpp"
#include "sign/FileRepository.hpp"
#include "support/TestPki.hpp"

#include <memory>

namespace QuolenTest {

struct CmsTestSigner {
    explicit CmsTestSigner(const TestCertificate& signer, bool withCas = true)
        : certificate(signer.x509())
        , repository(std::make_unique<quolen::sign::FileRepository>(signer.sharedKey(), L"signer", L""))
    {
        repository->addCertificate(certificate);
        if (withCas) {
            TestPki& pki = TestPki::shared();
            for (const TestCertificate* ca : {&pki.issuing(), &pki.intermediate(), &pki.root()}) {
                repository->addCertificate(quolen::sign::DigitalCertificate(ca->x509()));
            }
        }
    }

    quolen::sign::DigitalCertificate certificate;
    std::unique_ptr<quolen::sign::FileRepository> repository;
};

} // namespace QuolenTest
