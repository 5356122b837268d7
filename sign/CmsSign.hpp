// CMS SignedData (one signer) made with the key of any repository.
#pragma once

#include "sign/Bytes.hpp"

#include <iosfwd>
#include <string>

namespace quolen::sign {

class DigitalCertificate;
class RootRepository;

/// cmsSignatureMode of signCms.
constexpr int CMS_SIGNATURE_ATTACHED = 0; ///< the SignedData carries the content
constexpr int CMS_SIGNATURE_DETACHED = 1; ///< the content stays outside

/**
 * Reads the whole input and writes to output the DER of a CMS SignedData over
 * it: one SignerInfo (version 1, issuer and serial of signer) with the signed
 * attributes contentType (id-data), messageDigest and signingTime, signed by
 * the repository's key of signer (PKCS#1 v1.5, rsaEncryption), and signer's
 * certificate. digestName is an OpenSSL digest name ("SHA256", "sha1", ...).
 * @returns the result of the final DER write: 1 when output took every byte, 0 when it refused them.
 * @throws SignException "CMS: DigestName inválido" for a digest OpenSSL does
 *         not know (or that has no object identifier), "cmsSignatureMode está com
 *         valor inválido" for a mode other than 0 and 1, "CMS: Erro ao ler o
 *         conteúdo" when input fails while read, and the other "CMS: ..." texts
 *         of the building steps. Failures of the repository's sign pass through.
 */
int signCms(RootRepository& repository, const DigitalCertificate& signer, int cmsSignatureMode,
            const std::string& digestName, std::istream& input, std::ostream& output);

/**
 * As signCms, detached, for content held in memory; the DER is appended to output.
 * With applyDigest true, input is the content and its digest is computed; with
 * false, input already is the digest and becomes the messageDigest unchanged.
 * @returns 1 (the DER was written).
 * @throws SignException as signCms, and "CMS: Tamanho do hash não confere com o
 *         DigestName" when a given digest's length is not the digest's size.
 */
int signCmsBytes(RootRepository& repository, const DigitalCertificate& signer, const std::string& digestName,
                 const Bytes& input, Bytes& output, bool applyDigest);

} // namespace quolen::sign
