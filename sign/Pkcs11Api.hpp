// The standard PKCS#11 declarations and the table of entry points the token
// repository calls. Only .cpp files of the signing library (and the tests'
// fixture code) include this header: it pulls in the PKCS#11 header.
#pragma once

#include <p11-kit/pkcs11.h>

#include <type_traits>

namespace quolen::sign {

// The header is used with the platform's natural alignment (no 1-byte
// packing) and CK_ULONG is the C unsigned long, 8 bytes here: attribute
// lengths are always sizeof(CK_ULONG), never a hard-coded 4.
static_assert(std::is_same_v<CK_ULONG, unsigned long>, "CK_ULONG must be unsigned long");
static_assert(std::is_same_v<CK_OBJECT_HANDLE, unsigned long>, "handles cross our headers as unsigned long");
static_assert(std::is_same_v<CK_SLOT_ID, unsigned long>, "slot ids cross our headers as unsigned long");
static_assert(std::is_same_v<CK_SESSION_HANDLE, unsigned long>, "sessions cross our headers as unsigned long");

/// The module's entry points, resolved by name in this order. A module that
/// lacks any of them is refused, so none of these is ever null.
struct Pkcs11Functions {
    CK_C_Initialize C_Initialize = nullptr;
    CK_C_Finalize C_Finalize = nullptr;
    CK_C_GetMechanismList C_GetMechanismList = nullptr;
    CK_C_OpenSession C_OpenSession = nullptr;
    CK_C_CloseSession C_CloseSession = nullptr;
    CK_C_Login C_Login = nullptr;
    CK_C_Logout C_Logout = nullptr;
    CK_C_GetSlotList C_GetSlotList = nullptr;
    CK_C_GetTokenInfo C_GetTokenInfo = nullptr;
    CK_C_GetMechanismInfo C_GetMechanismInfo = nullptr;
    CK_C_FindObjectsInit C_FindObjectsInit = nullptr;
    CK_C_FindObjects C_FindObjects = nullptr;
    CK_C_FindObjectsFinal C_FindObjectsFinal = nullptr;
    CK_C_CreateObject C_CreateObject = nullptr;
    CK_C_DestroyObject C_DestroyObject = nullptr;
    CK_C_GetAttributeValue C_GetAttributeValue = nullptr;
    CK_C_SetAttributeValue C_SetAttributeValue = nullptr;
    CK_C_GenerateKeyPair C_GenerateKeyPair = nullptr;
    CK_C_SignInit C_SignInit = nullptr;
    CK_C_Sign C_Sign = nullptr;
    CK_C_EncryptInit C_EncryptInit = nullptr;
    CK_C_Encrypt C_Encrypt = nullptr;
    CK_C_DecryptInit C_DecryptInit = nullptr;
    CK_C_Decrypt C_Decrypt = nullptr;
};

/// An attribute pointing at one CK_ULONG-sized value (class, key type, ...).
template <typename T>
CK_ATTRIBUTE ulongAttribute(CK_ATTRIBUTE_TYPE type, T& value)
{
    static_assert(sizeof(T) == sizeof(CK_ULONG), "ulong attributes are sizeof(CK_ULONG) bytes");
    return CK_ATTRIBUTE{type, &value, sizeof(CK_ULONG)};
}

} // namespace quolen::sign
