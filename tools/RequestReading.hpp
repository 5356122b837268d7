// One reading of a request for the whole road: the host's entry, the controller factories, the
// command controller and the command each read the same request text, and within one
// RequestReadingScope they share the document the first of them parsed.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>
#include <string_view>

namespace Quolen::Tools {

/// A parsed request; shared, never changed once read.
using RequestDocument = std::shared_ptr<const Json::Value>;

/// Opens a scope on this thread in which readRequest reuses the reading of a text it has read
/// already. A text is known by its bytes' place in memory and its length, so the code that opens
/// the scope must keep each text it reads there alive and unchanged until the scope ends; a text
/// that is moved along (the road's own string, moved from layer to layer) keeps its place.
/// Scopes nest; each lives on the thread that opened it, so requests on other threads never
/// meet it.
class RequestReadingScope {
public:
    RequestReadingScope();
    ~RequestReadingScope();
    RequestReadingScope(const RequestReadingScope&) = delete;
    RequestReadingScope& operator=(const RequestReadingScope&) = delete;

    /// @return the reading of @p text made in this scope or an enclosing one on this thread, or null.
    static RequestDocument find(std::string_view text);
    /// Keeps @p document as the reading of @p text in the innermost scope, when there is one and it
    /// keeps no reading yet (the first text read in a scope is the request).
    static void keep(std::string_view text, const RequestDocument& document);

private:
    RequestReadingScope* m_outer;
    const char* m_text = nullptr;
    std::size_t m_size = 0;
    RequestDocument m_document;
};

/// @return the document of @p request as parseRequest reads it; within a RequestReadingScope the
///         same text is parsed once.
/// @throws what parseRequest throws (a text that does not parse is never kept).
RequestDocument readRequest(const std::string& request);

} // namespace Quolen::Tools
