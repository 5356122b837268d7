// Quolen::Manager::Service: the common base of the transaction services.
#pragma once

namespace Quolen::Manager {

/// Marks a class as a transaction service; it carries nothing itself.
class Service {};

} // namespace Quolen::Manager
