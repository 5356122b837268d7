// Verification of a CMS SignedData against the chains a repository gives for its certificates.
#pragma once

#include "sign/Bytes.hpp"
#include "sign/CmsKnownRoots.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/RepositoryTypes.hpp"

#include <iosfwd>
#include <string>
#include <unordered_set>

namespace quolen::sign {

class RootRepository;

struct CmsVerificationResult {
    int verified = 0;     ///< 1 when the verification succeeded
    /// Empty on success; else translateVerifyError of OpenSSL's failure texts
    /// (UTF-8 bytes as wide code units: narrow each to 8 bits for UTF-8).
    std::wstring message;
    Bytes content;        ///< what the verification wrote out (empty for a CMS without content)
    /// Success only: per certificate of the CMS, its chain root's knownRoots() row, null for other roots.
    std::unordered_set<KnownRootEntry> rootsFound;
    /// Success only: the policy names of all certificates of the CMS.
    std::unordered_set<std::wstring> policyNames;
};

/**
 * Reads a DER CMS SignedData from input and verifies it with OpenSSL against a
 * store holding, for each certificate the CMS carries, the chain that
 * chains.getChain gives (the certificate-store repository, in the system);
 * every certificate of those chains is trusted, for any purpose.
 * A failed verification does not throw: verified is 0 and message tells why.
 * @throws SignException "Falha ao criar o CMS" when input is no CMS.
 * @throws SignBaseException "Expected to find root only if chain is valid!"
 *         when a certificate's chain is neither complete nor only out of validity.
 * Failures of getChain (a certificate the repository does not hold) pass through.
 */
CmsVerificationResult verifyCms(RootRepository& chains, std::istream& input);

/**
 * The root (last certificate) of a chain whose status is COMPLETE or OUT_OF_VALIDITY.
 * @throws SignBaseException "Expected to find root only if chain is valid!" otherwise, or when it is empty.
 */
DigitalCertificate chainRoot(const CertificateChain& chain);

} // namespace quolen::sign
