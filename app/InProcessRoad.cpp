// Stand-in for the in-process road until the controllers and the transaction map exist.
#include "app/InProcessRoad.hpp"

#include "tools/JsonHelpers.hpp"

namespace Quolen::App {

std::string runDefaultStrategyToWebExtension(std::string)
{
    return Quolen::Tools::makeErrorAnswer("In-process transactions are not available in this build yet");
}

} // namespace Quolen::App
