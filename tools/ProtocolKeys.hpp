// The member names and fixed values of requests and answers, defined once for the host road and the commands.
// Each identifier is its text, with "-" written "_" (Key::SHA_256 is "SHA-256"); the misspellings
// ("keyLenght", "applayDigest", "Criterio", "ListPCKS11", "vesion" elsewhere) are what the extension sends.
#pragma once

#include <string>

namespace Quolen::Tools::Key {

// Inline variables: any unit that includes this header before its own static objects
// sees them initialised first, so static tables may use them.
inline const std::string action = "action";
// Inline variables give one object for every unit that includes this header, so changing a text
// here renames that member at once for each request and answer read or written through it; the
// text must stay byte for byte what the extension sends.
inline const std::string Id = "Id";
inline const std::string Value = "Value";
inline const std::string timeout = "timeout";
inline const std::string FingerPrint = "FingerPrint";
// JSON member names are case-sensitive, so Content here and content further down are two different
// members: a request that uses one spelling is not found under the other.
inline const std::string Content = "Content";
inline const std::string driverLetter = "driverLetter";
inline const std::string SerialNumber = "SerialNumber";
inline const std::string Filter = "Filter";
inline const std::string Alias = "Alias";
inline const std::string DyLibProvider = "DyLibProvider";
inline const std::string issuingType = "issuingType";
// keyLenght and KeyLength below differ in both spelling and case, so they name two separate
// members, not one name written two ways.
inline const std::string keyLenght = "keyLenght";
inline const std::string CertificatePem = "CertificatePem";
inline const std::string level = "level";
inline const std::string KeyLength = "KeyLength";
inline const std::string Encoding = "Encoding";
inline const std::string RepositoryType = "RepositoryType";
inline const std::string CertificatesAccount = "CertificatesAccount";
inline const std::string pkcs11List = "pkcs11List";
inline const std::string description = "description";
inline const std::string path = "path";
inline const std::string os = "os";
inline const std::string Criterio = "Criterio";
inline const std::string SignType = "SignType";
inline const std::string Hash = "Hash";
inline const std::string attached = "attached";
inline const std::string detached = "detached";
// Hash names come in pairs without and with the hyphen (SHA1 and SHA-1 here, SHA512 and SHA-512
// further down); a text equal to one constant of a pair never equals the other, so each spelling
// has to be checked on its own.
inline const std::string SHA1 = "SHA1";
inline const std::string SHA256 = "SHA256";
inline const std::string SHA_1 = "SHA-1";
inline const std::string SHA_256 = "SHA-256";
inline const std::string Sign = "Sign";
inline const std::string multiple = "multiple";
inline const std::string applayDigest = "applayDigest";
inline const std::string files = "files";
inline const std::string SHA512 = "SHA512";
inline const std::string SHA_512 = "SHA-512";
inline const std::string requireCompleteChain = "requireCompleteChain";
inline const std::string masterContent = "masterContent";
inline const std::string masterType = "masterType";
// This is not master joined to applayDigest: that joining would give "masterapplayDigest", while
// this text has a capital A, so the name cannot be built from the two constants.
inline const std::string masterApplayDigest = "masterApplayDigest";
inline const std::string pressButton = "pressButton";
inline const std::string IDCANCEL = "IDCANCEL";
inline const std::string pin = "pin";
inline const std::string validatePassword = "validatePassword";
inline const std::string messageValidate = "messageValidate";
inline const std::string outPutPath = "outPutPath";
inline const std::string sourceFile = "sourceFile";
inline const std::string vaultCertificateBase64 = "vaultCertificateBase64";
inline const std::string cipherAlgorithm = "cipherAlgorithm";
inline const std::string passWord = "passWord";
inline const std::string pfxFile = "pfxFile";
inline const std::string subject = "subject";
inline const std::string san = "san";
inline const std::string certificateExtension = "certificateExtension";
inline const std::string field = "field";
inline const std::string type = "type";
inline const std::string content = "content";
inline const std::string OIDContent = "OIDContent";
inline const std::string directoryNameList = "directoryNameList";
inline const std::string urlDownloadp7s = "urlDownloadp7s";
inline const std::string CMS = "CMS";
inline const std::string RSA = "RSA";
inline const std::string RSA_PKCS5 = "RSA-PKCS5";
inline const std::string CAPI = "CAPI";
inline const std::string PKCS11 = "PKCS11";
inline const std::string SOFTWARE = "SOFTWARE";
inline const std::string base64 = "base64";
inline const std::string text = "text";
inline const std::string Hostname = "Hostname";
inline const std::string IsServer = "IsServer";
inline const std::string Ip = "Ip";
inline const std::string Port = "Port";
inline const std::string strategy = "strategy";
inline const std::string QuolenConfig = "QuolenConfig";
inline const std::string name = "name";
inline const std::string ServerType = "ServerType";
inline const std::string LightPing = "LightPing";
// The letters C and K are swapped here against PKCS11 further down, so "PKCS11" is not a part of
// this text and a search for the one does not find the other.
inline const std::string ListPCKS11 = "ListPCKS11";
inline const std::string Exist = "Exist";
inline const std::string Csr = "Csr";
inline const std::string Attributes = "Attributes";
inline const std::string SignedContent = "SignedContent";
inline const std::string ResultEnvelopedData = "ResultEnvelopedData";
inline const std::string ResultEnvelopedDataMsg = "ResultEnvelopedDataMsg";
inline const std::string EnvelopedData = "EnvelopedData";
inline const std::string ValidateHardware = "ValidateHardware";
inline const std::string Certificates = "Certificates";
inline const std::string SuccessfullyInstalled = "SuccessfullyInstalled";

} // namespace Quolen::Tools::Key
