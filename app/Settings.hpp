// Settings beyond the strategy, servers and logging switch: locations and limits that
// "server.json" may override with top-level members; each has a built-in default, so a
// configuration file without them behaves as before.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace Quolen::App {

/// Takes the settings from a configuration document (an object; anything else counts as
/// empty) for every later reader of this process, and hands the signing library its part.
/// Safe to call from any thread.
void loadSettings(const Json::Value& configuration);

/// @return the member key when it is a text, else fallback.
std::string settingText(const std::string& key, const std::string& fallback);

/// @return the member key when it is a number, else fallback.
double settingNumber(const std::string& key, double fallback);

/// @return the texts of the member key when it is an array of texts (other elements are
/// skipped), else fallback.
std::vector<std::string> settingList(const std::string& key, const std::vector<std::string>& fallback);

/// @return the member key when it is a whole number of at least 1 (a limit or a count), else
/// fallback.
unsigned long settingCount(const std::string& key, unsigned long fallback);

} // namespace Quolen::App
