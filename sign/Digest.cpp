// SHA digests as hexadecimal texts (Crypto++) and raw EVP digests by name (OpenSSL).
#include "sign/Digest.hpp"

#include "sign/OpenSslInit.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/SignExceptions.hpp"

#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <openssl/err.h>

#include <memory>

namespace quolen::sign {

namespace {

// Any selector other than HASH_SHA1 and HASH_SHA512 falls to SHA-256, the same as HASH_SHA256, so
// an invalid type never fails; it hashes with SHA-256.
std::unique_ptr<CryptoPP::HashTransformation> makeHash(int type)
{
    switch (type) {
    case HASH_SHA1:
        return std::make_unique<CryptoPP::SHA1>();
    case HASH_SHA512:
        return std::make_unique<CryptoPP::SHA512>();
    default:
        return std::make_unique<CryptoPP::SHA256>();
    }
}

// Crypto++ filters own the next stage they are given, so each chain is built
// with new and released by its source.
CryptoPP::HashFilter* hexDigestFilter(CryptoPP::HashTransformation& hash, std::string& out)
{
    // The false argument makes HexEncoder write lower-case digits with no separators, e.g. 64
    // characters for SHA-256.
    return new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), false));
}

} // namespace

std::string hashFile(std::string path, int type)
{
    const auto hash = makeHash(type);
    std::string out;
    // hash is declared before source, so it outlives the filter chain that refers to it. With
    // pumpAll true the whole file is hashed and out is complete when the constructor returns; the
    // final true opens the file in binary mode.
    CryptoPP::FileSource source(path.c_str(), true, hexDigestFilter(*hash, out), true);
    return out;
}

std::string hashStream(std::istream& input, int type)
{
    const auto hash = makeHash(type);
    std::string out;
    // Reads from the stream's current position to its end; the stream is left open.
    CryptoPP::FileSource source(input, true, hexDigestFilter(*hash, out));
    return out;
}

std::string hashText(const std::string& text, int type)
{
    const auto hash = makeHash(type);
    std::string out;
    CryptoPP::StringSource source(text, true, hexDigestFilter(*hash, out));
    return out;
}

Bytes evpDigest(const unsigned char* data, std::size_t length, const std::string& name)
{
    initOpenSsl();
    // EVP_md_null produces zero bytes, so an empty name gives an empty Bytes. Lookup by name
    // relies on initOpenSsl having run just before.
    const EVP_MD* digest = name.empty() ? EVP_md_null() : EVP_get_digestbyname(name.c_str());
    if (digest == nullptr) {
        // Each failure clears OpenSSL's error queue before throwing, so stale entries do not reach
        // later OpenSSL error reports.
        ERR_clear_error();
        throw SignException("Invalid option for hash");
    }
    const EvpMdCtxPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) {
        ERR_clear_error();
        throw SignException("Cannot start digest process (EVP_DigestInit)");
    }
    // Zero-length input skips the update, so data may be null when length is 0.
    if (length > 0 && EVP_DigestUpdate(context.get(), data, length) != 1) {
        ERR_clear_error();
        throw SignException("Cannot digest data (EVP_DigestUpdate)");
    }
    // Sized for the largest digest, then cut to the real length, e.g. 32 bytes for SHA256 or 0 for
    // the null digest.
    Bytes result(EVP_MAX_MD_SIZE);
    unsigned int resultLength = 0;
    if (EVP_DigestFinal_ex(context.get(), result.data(), &resultLength) != 1) {
        ERR_clear_error();
        throw SignException("Cannot finalize digest (EVP_DigestFinal)");
    }
    result.resize(resultLength);
    return result;
}

} // namespace quolen::sign
