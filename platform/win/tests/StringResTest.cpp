/*
 * Checks string lookup by module. The test program registers one table and a shared library loaded
 * at run time registers another, and a lookup through either handle must reach that module's own
 * text. The first test covers the copy into a caller's buffer; the second switches the module that
 * CString::LoadString reads and must put it back before unloading the library.
 */
#include "platform/win/String.h"
#include "platform/win/StringRes.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillet::win;

const StringResource kProgramStrings[] = {
    {1, "from the program"},
    {2, "0123456789"},
    {3, ""},
};
QUILLET_STRING_TABLE(kProgramStrings);

HINSTANCE Self() { return GetModuleHandleOf(reinterpret_cast<const void*>(&Self)); }

TEST(StringRes, LoadStringCutsTerminatesAndReportsTheLength) {
  char buf[32];
  EXPECT_EQ(LoadString(Self(), 2, buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "0123456789");
  // Five bytes hold four characters and the terminator, so the result is 4, the length copied and
  // not the length of the stored text.
  EXPECT_EQ(LoadString(Self(), 2, buf, 5), 4);
  EXPECT_STREQ(buf, "0123");
  // Dirtied first, so the empty buffer below proves that the failed lookup wrote a terminator.
  buf[0] = 'X';
  EXPECT_EQ(LoadString(Self(), 99, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "") << "a missing id leaves an empty buffer";
  EXPECT_EQ(LoadString(Self(), 3, buf, sizeof buf), 0);
  EXPECT_EQ(LoadString(Self(), 2, nullptr, 5), 0);
  EXPECT_EQ(LoadString(Self(), 2, buf, 0), 0);
  EXPECT_EQ(Self(), GetModuleHandle(nullptr)) << "the test program is the program";
}

TEST(StringRes, EachModuleHasItsOwnTableForItsLifetime) {
  void* lib = dlopen(QUILLET_STRINGS_MODULE, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto handleOf = reinterpret_cast<HINSTANCE (*)()>(dlsym(lib, "StringsModuleHandle"));
  ASSERT_NE(handleOf, nullptr);
  const HINSTANCE module = handleOf();
  EXPECT_NE(module, Self());
  EXPECT_EQ(GetModuleHandle("WIN_TEST_STRINGS.DLL"), module) << "found by its Windows-style name";

  char buf[64];
  EXPECT_EQ(LoadString(module, 1, buf, sizeof buf), 15);
  EXPECT_STREQ(buf, "from the module");
  LoadString(Self(), 1, buf, sizeof buf);
  EXPECT_STREQ(buf, "from the program");

  // The current resource module serves CString::LoadString.
  CString s;
  EXPECT_TRUE(s.LoadString(1));
  EXPECT_EQ(s, "from the program");
  const HINSTANCE prev = SetResourceModule(module);
  EXPECT_TRUE(s.LoadString(7));
  EXPECT_EQ(s, "Sync of %s failed");
  // Id 2 exists in the program's table but not in this module's, so there is no falling back, and
  // the old text is cleared.
  EXPECT_FALSE(s.LoadString(2));
  EXPECT_EQ(s, "");
  // Restored before dlclose, or the current resource module would name an unloaded library.
  SetResourceModule(prev);

  dlclose(lib);
  EXPECT_EQ(GetModuleHandle("WIN_TEST_STRINGS.DLL"), nullptr);
  EXPECT_EQ(LoadString(module, 1, buf, sizeof buf), 0) << "an unloaded module's table is gone";
}

}  // namespace
