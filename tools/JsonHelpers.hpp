// JSON helpers of the request road: parse a request, read/write a JSON file, read a member,
// write compact JSON, build the success and error answers and the host's date-time text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/reader.h>
#include <json/value.h>

namespace Quolen::Tools {

/// Parses a request; comments are allowed (and dropped), trailing commas and a byte-order mark
/// are not.
/// @return the request document, always an object.
/// @throws Quolen::Exceptions::JsonException "Error while parsing request: " + text (its first
/// KiB, marked as cut when longer) + "\n" + the parser's messages (likewise cut: they quote
/// the offending token), when the text is no JSON or no object.
Json::Value parseRequest(const std::string& request);

/// @return a reader set as parseRequest reads: comments allowed and dropped, any root, no
/// trailing commas, no byte-order mark.
std::unique_ptr<Json::CharReader> newRequestReader();

/// @return the document of the file at path.
/// @throws Quolen::Exceptions::JsonException "Failed to parse configuration file: " + path.
Json::Value readJsonFile(std::string path);

/// Writes the document styled (tab indentation) through a temporary file renamed over the
/// target, so a failure leaves the old file whole.
/// @return a copy of the document.
/// @throws Quolen::Exceptions::JsonException "Failed to write configuration file: " + path
/// when the file cannot be written.
Json::Value writeJsonFile(std::string path, Json::Value document);

/// @return the member's value as text; the empty text when it is missing.
/// @throws Json::LogicError when the document is neither an object nor null, or the member
/// cannot be converted to text.
std::string getJsonString(std::string key, const Json::Value& document);

/// @return a copy of the member; the JSON string "" when it is missing.
/// @throws Json::LogicError when the document is neither an object nor null.
Json::Value getJsonValue(std::string key, const Json::Value& document);

/// getJsonValue without the copy, for members that may hold megabytes.
/// @return the member itself, or the JSON string "" when it is missing; valid while @p document lives.
/// @throws Json::LogicError when the document is neither an object nor null.
const Json::Value& getJsonMember(const std::string& key, const Json::Value& document);

/// The value's text as asString gives it, read in place for a string.
/// @return a view of the text: into @p value for a string, else into @p converted, where the
///         conversion is stored; valid while both live.
/// @throws Json::LogicError when the value cannot be converted to text.
std::string_view textOf(const Json::Value& value, std::string& converted);

/// @return the document on one line, members in ascending key order, non-ASCII text as
/// UTF-8, followed by a line feed; the empty text when writing fails. Never raises.
std::string jsonToString(const Json::Value& document);

/// @return the compact answer {"success": text}, in UTF-8.
std::string makeSuccessAnswer(std::string text);

/// @return the compact answer {"error": text}, in UTF-8.
std::string makeErrorAnswer(std::string text);

/// @return the simple text of the time, e.g. "2024-Jan-05 09:03:07".
std::string formatDateTime(const boost::posix_time::ptime& time);

} // namespace Quolen::Tools
