// The message table of CMS verification failures, matched on OpenSSL's texts.
#include "sign/CmsVerifyError.hpp"

#include "sign/WideConverter.hpp"

#include <openssl/x509_vfy.h>


namespace quolen::sign {

namespace {

// One row per certificate-verification error that translateVerifyError recognises. Rows are
// scanned in table order and the first row whose wording matches wins, so a row with the same
// reason as an earlier one would never be reached.
struct VerifyErrorRow {
    // Passed to X509_verify_cert_error_string on every lookup, so the wording of the linked
    // OpenSSL is never stored in the table; only reason is compared as written here.
    long code;               ///< the certificate-verification error it stands for
    const char* reason;      ///< OpenSSL's wording before version 3, after "Verify error:"
    // Converted and returned without trimming, so callers receive exactly these bytes, spaces
    // included.
    const char* message;     ///< UTF-8; some keep a final space or lack one after the colon, as published
};

// OpenSSL 3 reworded some reasons (hyphens, lower case, "unsuitable") and
// renumbered one (invalid CA): the current wording is asked of OpenSSL by code,
// so each row matches the text of either version.
const VerifyErrorRow table[] = {
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "unable to get issuer certificate",
     "Erro de verificação: não foi possível obter o certificado do emissor"},
    {X509_V_ERR_UNABLE_TO_GET_CRL, "unable to get certificate CRL",
     "Erro de verificação: não foi possível obter a LCR do certificado"},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, "unable to decrypt certificate's signature",
     "Erro de verificação: não foi possível decifrar a assinatura de certificado"},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE, "unable to decrypt CRL's signature",
     "Erro de verificação: não foi possível decifrar a assinatura da LCR"},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, "unable to decode issuer public key",
     "Erro de verificação: não foi possível decodificar a chave pública do emissor"},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, "certificate signature failure",
     "Erro de verificação: falha de assinatura do certificado"},
    {X509_V_ERR_CRL_SIGNATURE_FAILURE, "CRL signature failure", "Erro de verificação: falha da assinatura da LCR"},
    {X509_V_ERR_CERT_NOT_YET_VALID, "certificate is not yet valid",
     "Erro de verificação: certificado ainda não é válido"},
    {X509_V_ERR_CRL_NOT_YET_VALID, "CRL is not yet valid", "Erro de verificação: LCR ainda não é válida"},
    {X509_V_ERR_CERT_HAS_EXPIRED, "certificate has expired", "Erro de verificação: certificado expirou"},
    {X509_V_ERR_CRL_HAS_EXPIRED, "CRL has expired", "Erro de verificação: LCR expirou"},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, "format error in certificate's notBefore field",
     "Erro de verificação: erro na formatação do campo 'notBefore' do certificado"},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, "format error in certificate's notAfter field",
     "Erro de verificação: erro na formatação do campo 'notAfter' do certificado"},
    {X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD, "format error in CRL's lastUpdate field",
     "Erro de verificação: erro na formatação do campo 'lastUpdate' na LCR"},
    {X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD, "format error in CRL's nextUpdate field",
     "Erro de verificação: erro na formatação do campo 'nextUpdate' na LCR"},
    {X509_V_ERR_OUT_OF_MEM, "out of memory", "Erro de verificação: sem memória"},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "self signed certificate",
     "Erro de verificação: certificado auto-assinado"},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "self signed certificate in certificate chain",
     "Erro de verificação: certificado auto-assinado na cadeia de certificados"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "unable to get local issuer certificate",
     "Erro de verificação: não foi possível obter o certificado local do emissor"},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, "unable to verify the first certificate",
     "Erro de verificação: não foi possível verificar o primeiro certificado"},
    {X509_V_ERR_CERT_CHAIN_TOO_LONG, "certificate chain too long",
     "Erro de verificação: cadeia de certificado muito longa"},
    {X509_V_ERR_CERT_REVOKED, "certificate revoked", "Erro de verificação: certificado revogado"},
    {X509_V_ERR_INVALID_CA, "invalid CA certificate", "Erro de verificação: certificado de AC inválido"},
    {X509_V_ERR_INVALID_NON_CA, "invalid non-CA certificate (has CA markings)",
     "Erro de verificação: certificado não-AC inválido (possui indicações de AC)"},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, "path length constraint exceeded",
     "Erro de verificação: restrição de tamanho de caminho excedido"},
    {X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED, "proxy path length constraint exceeded",
     "Erro de verificação: restrição de tamanho de caminho do proxy excedido"},
    {X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED, "proxy certificates not allowed, please set the appropriate flag",
     "Erro de verificação: certificados de proxy não permitidos, por favor utilize o flag correto"},
    {X509_V_ERR_INVALID_PURPOSE, "unsupported certificate purpose",
     "Erro de verificação: propósito de certificado não suportado"},
    {X509_V_ERR_CERT_UNTRUSTED, "certificate not trusted", "Erro de verificação: certificado não confiável"},
    {X509_V_ERR_CERT_REJECTED, "certificate rejected", "Erro de verificação: certificado rejeitado"},
    {X509_V_ERR_APPLICATION_VERIFICATION, "application verification failure",
     "Erro de verificação: falha de verificação da aplicação"},
    {X509_V_ERR_SUBJECT_ISSUER_MISMATCH, "subject issuer mismatch",
     "Erro de verificação: incompatibilidade entre assunto e emissor"},
    {X509_V_ERR_AKID_SKID_MISMATCH, "authority and subject key identifier mismatch",
     "Erro de verificação: incompatibilidade entre identificadores chave de autoridade e assunto"},
    {X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH, "authority and issuer serial number mismatch",
     "Erro de verificação: incompatibilidade entre números seriais de autoridade e assunto"},
    {X509_V_ERR_KEYUSAGE_NO_CERTSIGN, "key usage does not include certificate signing",
     "Erro de verificação: uso da chave não inclui assinatura de certificado"},
    {X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER, "unable to get CRL issuer certificate",
     "Erro de verificação: não foi possível obter o certificado emissor da LCR"},
    {X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, "unhandled critical extension",
     "Erro de verificação: extensão crítica não tratada"},
    {X509_V_ERR_KEYUSAGE_NO_CRL_SIGN, "key usage does not include CRL signing",
     "Erro de verificação: uso da chave não inclui assinatura de LCR "},
    {X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE, "key usage does not include digital signature",
     "Erro de verificação: uso da chave não inclui assinatura digital"},
    {X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, "unhandled critical CRL extension",
     "Erro de verificação:extensão crítica de LCR não tratada "},
    {X509_V_ERR_INVALID_EXTENSION, "invalid or inconsistent certificate extension",
     "Erro de verificação: extensão de certificado inválida ou inconsistente"},
    {X509_V_ERR_INVALID_POLICY_EXTENSION, "invalid or inconsistent certificate policy extension",
     "Erro de verificação: extensão de política de certificado inválida ou inconsistente"},
    {X509_V_ERR_NO_EXPLICIT_POLICY, "no explicit policy", "Erro de verificação: nenhuma política explícita"},
    {X509_V_ERR_DIFFERENT_CRL_SCOPE, "Different CRL scope", "Erro de verificação: escopo de LCR diferente"},
    {X509_V_ERR_UNSUPPORTED_EXTENSION_FEATURE, "Unsupported extension feature",
     "Erro de verificação: recurso de extensão não suportado"},
    {X509_V_ERR_UNNESTED_RESOURCE, "RFC 3779 resource not subset of parent's resources",
     "Erro de verificação: recurso RFC 3779 não é subconjunto dos recursos do pai"},
    {X509_V_ERR_PERMITTED_VIOLATION, "permitted subtree violation",
     "Erro de verificação: violação de subárvore permitida"},
    {X509_V_ERR_EXCLUDED_VIOLATION, "excluded subtree violation", "Erro de verificação: violação de subárvore excluída"},
    {X509_V_ERR_SUBTREE_MINMAX, "name constraints minimum and maximum not supported",
     "Erro de verificação: restrições de nomes mínimo e máximo não suportadas"},
    {X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE, "unsupported name constraint type",
     "Erro de verificação: tipo de restrição de nome não suportado"},
    {X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX, "unsupported or invalid name constraint syntax",
     "Erro de verificação: sintaxe de nome de restrição não suportada ou inválida"},
    {X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, "unsupported or invalid name syntax",
     "Erro de verificação: sintaxe de nome não suportada ou inválida"},
    {X509_V_ERR_CRL_PATH_VALIDATION_ERROR, "CRL path validation error",
     "Erro de verificação: erro de validação de caminho de LCR"},
};

// No trailing space, so one prefix serves both wordings. The older text goes on right after the
// colon, and OpenSSL 3's starts with a space that stays part of reason. Example: "Verify error:
// certificate has expired" gives the reason " certificate has expired".
const std::string verifyErrorPrefix = "Verify error:";

} // namespace

// A text is translated only when it starts with the prefix and the remainder equals a whole
// reason. Extra text after the reason, a different letter case or any other wording goes through
// untranslated.
std::wstring translateVerifyError(const std::string& text)
{
    // A length beyond a shorter text just compares the whole text, which then differs. So texts
    // shorter than the prefix, the empty one included, skip the table with no out-of-range access.
    if (text.compare(0, verifyErrorPrefix.size(), verifyErrorPrefix) == 0) {
        // Everything after the 13 characters of "Verify error:", leading space included when
        // OpenSSL 3 wrote one.
        const std::string reason = text.substr(verifyErrorPrefix.size());
        // Linear scan on every call. X509_verify_cert_error_string is called once for each row
        // visited, so a text that matches nothing costs one call per row.
        for (const VerifyErrorRow& row : table) {
            // The older form has no space after the colon; OpenSSL 3's has one.
            const bool older = reason == row.reason;
            // The empty check guards reason[0]. After the space, the rest must equal OpenSSL's
            // string for the row's code exactly. Example: where OpenSSL gives "self-signed
            // certificate" for X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "Verify error: self-signed
            // certificate" matches here, while the row's own reason, without the hyphen, does not.
            const bool current = !reason.empty() && reason[0] == ' '
                && reason.compare(1, std::string::npos, X509_verify_cert_error_string(row.code)) == 0;
            // Either form picks the same Portuguese message, so callers cannot tell which OpenSSL
            // wording came in.
            if (older || current) {
                // The row's UTF-8 message goes through the same conversion as untranslated text,
                // giving the wide form that CmsVerificationResult::message describes.
                return wideConverter.from_bytes(row.message);
            }
        }
    }
    // Unknown reasons, texts without the prefix and the empty text are converted whole, so
    // OpenSSL's English wording is kept.
    return wideConverter.from_bytes(text);
}

} // namespace quolen::sign
