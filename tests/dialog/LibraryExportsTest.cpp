// The dialog library shows callers its one class and nothing of its insides.
#include "support/XSession.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

namespace {

// Both the dialog library and its GTK module must export only functions under their allowed name
// prefix, and must export at least one.
TEST(DialogLibrary, exportsOnlyTheDialogClassAndItsHalfOnlyItsEntryPoint)
{
    const std::pair<std::string, std::string> libraries[] = {
        {QUOLEN_DIALOG_LIBRARY, "CQuolenDllDialog::"},
        {QUOLEN_DIALOG_GTK_MODULE, "quolenRunPinDialog"},
    };
    for (const auto& [library, allowedPrefix] : libraries) {
        std::string symbols;
        // The listing holds just the dynamic symbols each library defines, with C++ names
        // demangled so that member functions read "Class::method" for the prefix check.
        ASSERT_EQ(QuolenTest::runTool({"nm", "-D", "--defined-only", "--demangle", library}, &symbols), 0) << library;
        std::istringstream lines(symbols);
        std::string line;
        int functions = 0;
        while (std::getline(lines, line)) {
            const std::string::size_type type = line.find(' ');
            // Each line reads "address type name"; only " T " code symbols are checked.
            if (type == std::string::npos || line.compare(type, 3, " T ") != 0) {
                continue; // linker-made data markers such as _edata
            }
            ++functions;
            const std::string name = line.substr(type + 3);
            // rfind with position 0 returns 0 only when the name starts with the prefix.
            EXPECT_EQ(name.rfind(allowedPrefix, 0), 0u) << library << ": " << name;
        }
        // Keeps an empty listing from passing with nothing checked.
        EXPECT_GT(functions, 0) << library;
    }
}

} // namespace
