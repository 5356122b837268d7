// Owner of one PKCS#11 object search (C_FindObjectsInit ... C_FindObjectsFinal).
#pragma once

#include "sign/Pkcs11Api.hpp"

#include <vector>

namespace quolen::sign {

/**
 * A search started on construction. A session allows one search at a time,
 * so the destructor ends a search that finish() did not, on every path.
 */
class Pkcs11ObjectSearch {
public:
    /// @throws HardwareException "findObjectsInit".
    Pkcs11ObjectSearch(const Pkcs11Functions& functions, CK_SESSION_HANDLE session, CK_ATTRIBUTE* attributes,
                       CK_ULONG attributeCount);
    ~Pkcs11ObjectSearch();

    Pkcs11ObjectSearch(const Pkcs11ObjectSearch&) = delete;
    Pkcs11ObjectSearch& operator=(const Pkcs11ObjectSearch&) = delete;

    /// Next handle found, one at a time; false when there is none left.
    /// @throws HardwareException "findObjects".
    bool next(CK_OBJECT_HANDLE& handle);

    /// Every remaining handle, in the order found.
    /// @throws HardwareException "findObjects".
    std::vector<CK_OBJECT_HANDLE> all();

    /// Ends the search, reporting a failure.
    /// @throws HardwareException "findObjectsFinal".
    void finish();

private:
    const Pkcs11Functions& m_functions;
    CK_SESSION_HANDLE m_session;
    bool m_active = false;
};

} // namespace quolen::sign
