// The run-time library loader: loading, typed lookup, refusals.
#include "platform/DynamicLibrary.hpp"

#include <gtest/gtest.h>

using quolen::platform::DynamicLibrary;
using quolen::platform::DynamicLibraryError;

TEST(DynamicLibrary, resolvesAnExportedFunctionAndCallsIt)
{
    // The path comes from the build. resolve returns the symbol already cast to the requested
    // function pointer type.
    DynamicLibrary library(FAKE_PKCS11_MODULE);
    using GetMechanismList = unsigned long (*)(unsigned long, unsigned long*, unsigned long*);
    auto function = library.resolve<GetMechanismList>("C_GetMechanismList");
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(0, nullptr, nullptr), 0x54ul); // CKR_FUNCTION_NOT_SUPPORTED
}

TEST(DynamicLibrary, missingSymbolThrowsAndFindGivesNull)
{
    DynamicLibrary library(FAKE_PKCS11_MODULE_WITHOUT_DECRYPT);
    // For a missing symbol, findSymbol answers null, while resolve throws a DynamicLibraryError
    // whose text names the symbol.
    EXPECT_EQ(library.findSymbol("C_Decrypt"), nullptr);
    try {
        library.resolve<void (*)()>("C_Decrypt");
        FAIL() << "a missing symbol must throw";
    } catch (const DynamicLibraryError& error) {
        EXPECT_NE(std::string(error.what()).find("C_Decrypt"), std::string::npos);
    }
}

TEST(DynamicLibrary, missingOrEmptyPathThrows)
{
    // Both a path to no file and an empty path fail in the constructor.
    EXPECT_THROW(DynamicLibrary("/nonexistent/libnothing.so"), DynamicLibraryError);
    EXPECT_THROW(DynamicLibrary(""), DynamicLibraryError);
}
