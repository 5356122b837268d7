// A PKCS#11 object search with its final call on every path.
#include "sign/Pkcs11ObjectSearch.hpp"

#include "sign/Pkcs11Error.hpp"

namespace quolen::sign {

Pkcs11ObjectSearch::Pkcs11ObjectSearch(const Pkcs11Functions& functions, CK_SESSION_HANDLE session,
                                       CK_ATTRIBUTE* attributes, CK_ULONG attributeCount)
    : m_functions(functions)
    , m_session(session)
{
    checkPkcs11(m_functions.C_FindObjectsInit(m_session, attributes, attributeCount), "findObjectsInit");
    // Set only once Init succeeded; finish() clears it, so C_FindObjectsFinal is called once per
    // search.
    m_active = true;
}

Pkcs11ObjectSearch::~Pkcs11ObjectSearch()
{
    if (m_active) {
        m_functions.C_FindObjectsFinal(m_session);
    }
}

bool Pkcs11ObjectSearch::next(CK_OBJECT_HANDLE& handle)
{
    CK_ULONG found = 0;
    // Asks for at most one handle per call; found is 0 once the search is exhausted.
    checkPkcs11(m_functions.C_FindObjects(m_session, &handle, 1, &found), "findObjects");
    return found == 1;
}

std::vector<CK_OBJECT_HANDLE> Pkcs11ObjectSearch::all()
{
    std::vector<CK_OBJECT_HANDLE> handles;
    CK_OBJECT_HANDLE handle = 0;
    while (next(handle)) {
        handles.push_back(handle);
    }
    return handles;
}

void Pkcs11ObjectSearch::finish()
{
    // Cleared before the call, so a failing C_FindObjectsFinal is reported here and not repeated
    // by the destructor.
    m_active = false;
    checkPkcs11(m_functions.C_FindObjectsFinal(m_session), "findObjectsFinal");
}

} // namespace quolen::sign
