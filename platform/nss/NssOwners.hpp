// One owner per NSS handle type the store holds, each with its release function.
#pragma once

#include <cert.h>
#include <certdb.h>
#include <keyhi.h>
#include <p12.h>
#include <pk11pub.h>
#include <secitem.h>

#include <memory>

namespace Quolen::Platform::Nss {

// Release is the NSS function itself, given as a template argument, so each owner type stores no
// deleter object.
template <auto Release>
struct NssDeleter {
    template <typename T>
    void operator()(T* handle) const noexcept
    {
        Release(handle);
    }
};

inline void destroyGenericObjects(PK11GenericObject* objects) noexcept
{
    PK11_DestroyGenericObjects(objects);
}
inline void freeArena(PLArenaPool* arena) noexcept
{
    // PR_FALSE frees the arena's memory without zeroing it first.
    PORT_FreeArena(arena, PR_FALSE);
}
inline void freeItem(SECItem* item) noexcept
{
    // PR_TRUE frees the SECItem structure as well as its data, so an ItemPtr must hold an item NSS
    // allocated, never one on the stack.
    SECITEM_FreeItem(item, PR_TRUE);
}
inline void finishDecoder(SEC_PKCS12DecoderContext* decoder) noexcept
{
    SEC_PKCS12DecoderFinish(decoder);
}

using CertificatePtr = std::unique_ptr<CERTCertificate, NssDeleter<CERT_DestroyCertificate>>;
using CertificateListPtr = std::unique_ptr<CERTCertList, NssDeleter<CERT_DestroyCertList>>;
using SlotPtr = std::unique_ptr<PK11SlotInfo, NssDeleter<PK11_FreeSlot>>;
using PrivateKeyPtr = std::unique_ptr<SECKEYPrivateKey, NssDeleter<SECKEY_DestroyPrivateKey>>;
using PublicKeyPtr = std::unique_ptr<SECKEYPublicKey, NssDeleter<SECKEY_DestroyPublicKey>>;
using GenericObjectsPtr = std::unique_ptr<PK11GenericObject, NssDeleter<destroyGenericObjects>>;
using ArenaPtr = std::unique_ptr<PLArenaPool, NssDeleter<freeArena>>;
using ItemPtr = std::unique_ptr<SECItem, NssDeleter<freeItem>>;
using Pkcs12DecoderPtr = std::unique_ptr<SEC_PKCS12DecoderContext, NssDeleter<finishDecoder>>;

/// A SECItem that borrows bytes (NSS takes non-const pointers but does not write through them).
template <typename Bytes>
SECItem borrowedItem(const Bytes& bytes)
{
    // The item points into bytes: it is valid only while bytes lives unchanged, and it must never
    // be freed.
    SECItem item{};
    item.type = siBuffer;
    item.data = const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(bytes.data()));
    item.len = static_cast<unsigned int>(bytes.size());
    return item;
}

} // namespace Quolen::Platform::Nss
