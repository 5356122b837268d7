// Signing, decryption and the key-blob export of a store key.
#include "platform/nss/NssKey.hpp"

#include <secerr.h>

#include <cstdint>

namespace Quolen::Platform::Nss {

namespace {

// Layout constants of a PRIVATEKEYBLOB (a BLOBHEADER, an RSAPUBKEY, then the numbers).
constexpr unsigned char BLOB_TYPE_PRIVATE = 7;
constexpr unsigned char BLOB_VERSION = 2;
constexpr std::uint32_t ALGORITHM_RSA_SIGN = 0x2400;
constexpr std::uint32_t MAGIC_RSA_PRIVATE = 0x32415352; // "RSA2"

// Writes the low byte first: a bit length of 2048 goes in as the bytes 00 08 00 00.
void appendLittleEndian32(StoreBytes& blob, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        blob.push_back(static_cast<unsigned char>((value >> shift) & 0xFFu));
    }
}

// A big-endian number as exactly width little-endian bytes (leading zeros of the
// attribute dropped or added as needed).
bool appendNumber(StoreBytes& blob, const SECItem& number, std::size_t width)
{
    // Leading zero bytes of the big-endian attribute are skipped first, so a zero kept for the
    // sign does not count against width.
    std::size_t start = 0;
    while (start < number.len && number.data[start] == 0) {
        ++start;
    }
    const std::size_t significant = number.len - start;
    // A number wider than its slot fails before anything of it is appended; the caller then
    // discards the whole blob.
    if (significant > width) {
        return false;
    }
    // Copies from the last byte backwards, then pads with zeros: the bytes 00 01 02 at width 4
    // become 02 01 00 00.
    for (std::size_t i = 0; i < significant; ++i) {
        blob.push_back(number.data[number.len - 1 - i]);
    }
    blob.insert(blob.end(), width - significant, 0);
    return true;
}

} // namespace

NssKey::NssKey(std::shared_ptr<NssContext> context, PrivateKeyPtr key, bool exportable)
    : m_context(std::move(context)), m_key(std::move(key)), m_exportable(exportable)
{
}

NssKey::~NssKey()
{
    // The key is released here, while m_context still holds the NSS context it belongs to.
    m_key.reset();
}

StoreStatus NssKey::sign(const StoreBytes& input, StoreBytes& signature) const
{
    // For an RSA key the signature length is the modulus length in bytes; the buffer is then
    // trimmed to the length PK11_Sign reports.
    const int length = PK11_SignatureLen(m_key.get());
    if (length <= 0) {
        return lastNssFailure();
    }
    signature.assign(static_cast<std::size_t>(length), 0);
    SECItem data = borrowedItem(input);
    SECItem output{siBuffer, signature.data(), static_cast<unsigned int>(signature.size())};
    if (PK11_Sign(m_key.get(), &output, &data) != SECSuccess) {
        signature.clear();
        return lastNssFailure();
    }
    signature.resize(output.len);
    return {};
}

StoreStatus NssKey::decrypt(const StoreBytes& cipher, StoreBytes& plain) const
{
    // The modulus length bounds an RSA plaintext too, so it sizes the output buffer; plainLength
    // then gives the real length.
    const int length = PK11_SignatureLen(m_key.get());
    if (length <= 0) {
        return lastNssFailure();
    }
    plain.assign(static_cast<std::size_t>(length), 0);
    unsigned int plainLength = 0;
    if (PK11_PrivDecryptPKCS1(m_key.get(), plain.data(), &plainLength, static_cast<unsigned int>(plain.size()),
                              cipher.data(), static_cast<unsigned int>(cipher.size()))
        != SECSuccess) {
        plain.clear();
        return lastNssFailure();
    }
    plain.resize(plainLength);
    return {};
}

StoreStatus NssKey::exportPrivateKeyBlob(StoreBytes& blob) const
{
    // Only keys made exportable at construction may leave the store; every other key fails with
    // SEC_ERROR_INVALID_KEY.
    if (!m_exportable) {
        return nssFailure(SEC_ERROR_INVALID_KEY);
    }
    // The eight numbers in the order the blob stores them after its header; values and widths use
    // the same indexes.
    const CK_ATTRIBUTE_TYPE order[] = {CKA_PUBLIC_EXPONENT, CKA_MODULUS,    CKA_PRIME_1,     CKA_PRIME_2,
                                       CKA_EXPONENT_1,      CKA_EXPONENT_2, CKA_COEFFICIENT, CKA_PRIVATE_EXPONENT};
    SECItem values[8] = {};
    const auto freeValues = [&values] {
        for (SECItem& value : values) {
            // PR_FALSE frees each value's data but not the SECItem itself, which lives in the
            // local array.
            SECITEM_FreeItem(&value, PR_FALSE);
        }
    };
    for (int i = 0; i < 8; ++i) {
        if (PK11_ReadRawAttribute(PK11_TypePrivKey, m_key.get(), order[i], &values[i]) != SECSuccess) {
            const StoreStatus failure = lastNssFailure();
            freeValues();
            return failure;
        }
    }
    // A 256-byte signature gives bits 2048, modulusBytes 256 and halfBytes 128. The blob is then
    // 16 header bytes, a 4-byte public exponent, two 256-byte and five 128-byte numbers: 1172
    // bytes in all.
    const int bits = PK11_SignatureLen(m_key.get()) * 8;
    const std::size_t modulusBytes = static_cast<std::size_t>(bits + 7) / 8;
    const std::size_t halfBytes = static_cast<std::size_t>(bits + 15) / 16;
    // The public exponent fills a 4-byte field; the primes, their exponents and the coefficient
    // each take half the modulus width.
    const std::size_t widths[8] = {4, modulusBytes, halfBytes, halfBytes, halfBytes, halfBytes, halfBytes, modulusBytes};

    blob.clear();
    blob.push_back(BLOB_TYPE_PRIVATE);
    blob.push_back(BLOB_VERSION);
    blob.push_back(0); // reserved
    blob.push_back(0);
    appendLittleEndian32(blob, ALGORITHM_RSA_SIGN);
    appendLittleEndian32(blob, MAGIC_RSA_PRIVATE);
    appendLittleEndian32(blob, static_cast<std::uint32_t>(bits));
    bool fits = true;
    // Stops at the first number that does not fit; the values are freed either way before the
    // result is checked.
    for (int i = 0; i < 8 && fits; ++i) {
        fits = appendNumber(blob, values[i], widths[i]);
    }
    freeValues();
    if (!fits) {
        blob.clear();
        return nssFailure(SEC_ERROR_INVALID_KEY);
    }
    return {};
}

} // namespace Quolen::Platform::Nss
