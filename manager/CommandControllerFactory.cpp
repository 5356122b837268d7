// The command-controller factory's texts and the controller it creates.
#include "manager/CommandControllerFactory.hpp"

#include "manager/CommandControllerWebExtension.hpp"
#include "manager/ControllerCache.hpp"

namespace Quolen::Manager {

CommandController* CommandControllerFactory::createCommandController(const std::string& request)
{
    // The texts are built once. With logsInit false, this factory writes no "Init" line, unlike
    // the front factory.
    static const ControllerFactoryTexts texts{
        "createCommandController",
        false,
        "Trying to create CommandtController - {0}",
        "Done. CommandController reused - {0}",
        "Done. CommandController created for the first time - {0}",
        "Failed to parse message - Factory Command Controller",
        "Failed to create Factory Command Controller",
    };
    // The maker is called only for a WebExtension 1 request whose key is not cached yet. m_cache
    // only points at the controller, which is kept until the process ends.
    return findOrCreateController(m_cache, request, texts,
                                  [] { return std::make_unique<CommandControllerWebExtension>(); });
}

} // namespace Quolen::Manager
