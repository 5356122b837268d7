// A private key of the store: one held in a database, or one made in memory for a request.
#pragma once

#include "platform/CertificateStoreBackend.hpp"
#include "platform/nss/NssContext.hpp"
#include "platform/nss/NssOwners.hpp"

#include <memory>

namespace Quolen::Platform::Nss {

class NssKey final : public StoreKey {
public:
    /// exportable: the key may leave the store as a key blob (only keys made in memory).
    NssKey(std::shared_ptr<NssContext> context, PrivateKeyPtr key, bool exportable);
    ~NssKey() override;

    StoreStatus sign(const StoreBytes& input, StoreBytes& signature) const override;
    StoreStatus decrypt(const StoreBytes& cipher, StoreBytes& plain) const override;
    StoreStatus exportPrivateKeyBlob(StoreBytes& blob) const override;

private:
    // Declared first so it is released last: NSS must outlive the key.
    std::shared_ptr<NssContext> m_context;
    PrivateKeyPtr m_key;
    bool m_exportable;
};

} // namespace Quolen::Platform::Nss
