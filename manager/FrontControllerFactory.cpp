// The front-controller factory's texts and the controller it creates.
#include "manager/FrontControllerFactory.hpp"

#include "manager/ControllerCache.hpp"
#include "manager/QuolenFrontControllerWebExtension.hpp"

namespace Quolen::Manager {

QuolenFrontController* createFrontController(FrontControllerCache& cache, const std::string& request)
{
    // With logsInit true, this factory writes "Init - createFrontController", which the command
    // factory does not.
    static const ControllerFactoryTexts texts{
        "createFrontController",
        true,
        "Trying to create FrontController - {0}",
        "Done. FrontController reused - {0}",
        "Done. FrontController created for the first time - {0}",
        "Failed to parse message - Factory Front Controller",
        "Failed to create Factory Front Controller",
    };
    // The caller owns the cache, but not the controllers in it. Two caches asked for the same key
    // each get a controller of their own.
    return findOrCreateController(cache, request, texts,
                                  [] { return std::make_unique<QuolenFrontControllerWebExtension>(); });
}

} // namespace Quolen::Manager
