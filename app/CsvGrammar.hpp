// Parser of the comma-separated rows that the network-adapter listing prints.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Quolen::App {

/// Rows separated by line ends ("\r\n", "\n", "\r"), fields by ",". A quoted field keeps its
/// blanks and reads a doubled quote as nothing; an unquoted field drops its blanks and runs
/// to the next "," (line ends included). Blanks (space, tab) between tokens are skipped.
class CsvGrammar {
public:
    using Rows = std::vector<std::vector<std::string>>;

    /// Parses as many rows as the text allows from its start.
    /// @return true when the whole text was consumed; rows holds the rows parsed either way.
    bool parse(const std::string& text, Rows& rows);

private:
    void start(Rows& rows);
    std::vector<std::string> line();
    std::string column();
    bool quoted(std::string& field);
    bool lineEnd();
    void skipBlanks();

    const std::string* m_text = nullptr;
    std::size_t m_pos = 0;
};

} // namespace Quolen::App
