// The process's one NSS context and the databases opened in it, one slot each.
#pragma once

#include "platform/CertificateStoreBackend.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <nss.h>
#include <pk11pub.h>

namespace Quolen::Platform::Nss {

/// The status of the NSS failure the calling thread just saw (code and English text).
StoreStatus lastNssFailure();
/// The status of code with NSS's text for it.
StoreStatus nssFailure(int code);

/**
 * NSS opened without a database of its own: every database, the user's and the machine's,
 * joins as a slot of its own, so each operation names the slot it works on and a database
 * never receives what belongs to another. Shut down when the last holder lets go; NSS
 * refuses to shut down while a certificate or key of it is referenced, so every key object
 * holds the context.
 */
class NssContext {
public:
    /// @return the new context, or null with status set when NSS does not start.
    static std::shared_ptr<NssContext> open(StoreStatus& status);
    ~NssContext();
    NssContext(const NssContext&) = delete;
    NssContext& operator=(const NssContext&) = delete;

    /**
     * The slot of the database in folder, opened on first use. A read-write database that
     * is new gets its empty password, so keys can be stored in it at once.
     * @return null with status set when it does not open. The context owns the slot.
     */
    PK11SlotInfo* database(const std::string& folder, bool readOnly, StoreStatus& status);

    /**
     * Logs into the slot when its database has a password and no one logged in yet, asking
     * through prompt: three passwords at most. A cancel gives STORE_ERROR_USER_CANCELLED, three
     * refusals STORE_ERROR_BAD_PASSWORD.
     */
    StoreStatus login(PK11SlotInfo* slot, const PasswordPrompt& prompt);

private:
    explicit NssContext(NSSInitContext* context);

    NSSInitContext* m_context;
    std::mutex m_databasesLock;
    std::map<std::pair<std::string, bool>, PK11SlotInfo*> m_databases;
    // One login dialog at a time: a second thread waits and then finds the slot logged in.
    std::mutex m_loginLock;
};

} // namespace Quolen::Platform::Nss
