/*
 * Checks how Windows-style locations become Unix paths. The Windows directory and the drive roots
 * come from environment variables with fallbacks below the home directory, and lookups ignore case
 * where a file or folder exists. The tests work in the fixture's temporary tree and remove
 * variables one by one to uncover each fallback.
 */
#include "platform/win/WinDir.h"
#include "tests/support/TestEnv.h"

#include <cstdlib>
#include <string>

namespace {

using namespace quillet::win;

class WinDirTest : public quillet::testing::TempDirTest {};

TEST_F(WinDirTest, WindowsDirectoryComesFromTheEnvironmentWithXdgFallback) {
  char buf[512];
  const UINT n = GetWindowsDirectory(buf, sizeof buf);
  // On success the result leaves out the terminator, so it serves directly as the string's length.
  EXPECT_EQ(std::string(buf, n), WinDir().string());

  // Too small: the size needed, terminator included, as Windows answers.
  char small[4] = "abc";
  EXPECT_EQ(GetWindowsDirectory(small, sizeof small), n + 1);
  EXPECT_STREQ(small, "");

  // Without this override the XDG configuration directory is used, and without that one, .config
  // below HOME.
  unsetenv("QUILLET_WINDIR");
  EXPECT_EQ(WindowsDirectory(), (Root() / "home/.config/quillet").string());
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(WindowsDirectory(), (Root() / "home/.config/quillet").string()) << "from HOME";
  setenv("XDG_CONFIG_HOME", (Root() / "cfg").c_str(), 1);
  EXPECT_EQ(WindowsDirectory(), (Root() / "cfg/quillet").string());
}

TEST_F(WinDirTest, DrivePathsMapAndOtherPathsOnlyLoseBackslashes) {
  const std::string c = DriveC().string();
  // Only a drive prefix, in either case, is redirected. Other paths keep their root and any
  // trailing slash.
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"C:\\LANTRIX.TXT", c + "/LANTRIX.TXT"},
      {"c:\\dir\\sub\\FILE.TXT", c + "/dir/sub/FILE.TXT"},
      {"C:/mixed\\seps", c + "/mixed/seps"},
      {"C:", c},
      {"/home/u/desktop/", "/home/u/desktop/"},
      {"/tmp/win\\quillet.ini", "/tmp/win/quillet.ini"},
      {"relative\\name", "relative/name"},
  };
  for (const auto& k : cases) EXPECT_EQ(MapWindowsPath(k.in), k.out) << k.in;
  // Drive C then falls back to the state directory below the home directory.
  unsetenv("QUILLET_DRIVE_C");
  EXPECT_EQ(MapWindowsPath("C:\\X"), (Root() / "home/.local/state/quillet/X").string());
  setenv("QUILLET_DRIVE_D", "/mnt/d", 1);
  EXPECT_EQ(MapWindowsPath("D:\\X"), "/mnt/d/X");
  unsetenv("QUILLET_DRIVE_D");
}

TEST_F(WinDirTest, FilesAreFoundWithoutRegardToCaseAndNewNamesStayAsAsked) {
  WriteFile(Root() / "Desk" / "User" / "DateBook.DAT", "x");
  EXPECT_EQ(ResolvePathNoCase((Root() / "desk/user/datebook.dat").string()),
            (Root() / "Desk/User/DateBook.DAT").string());
  // Folders that exist take their spelling from disk, while the missing last name keeps the
  // caller's.
  EXPECT_EQ(ResolvePathNoCase((Root() / "desk/user/New.ini").string()),
            (Root() / "Desk/User/New.ini").string());
  EXPECT_EQ(ResolvePathNoCase((Root() / "none/at/All").string()), (Root() / "none/at/All").string());
  // An exact match wins over a case variant.
  WriteFile(Root() / "Desk" / "User" / "datebook.dat", "y");
  EXPECT_EQ(ResolvePathNoCase((Root() / "Desk/User/datebook.dat").string()),
            (Root() / "Desk/User/datebook.dat").string());
  WriteFile(WinDir() / "QUILLET.INI", "");
  EXPECT_EQ(ResolveWindowsFile("quillet.ini"), (WinDir() / "QUILLET.INI").string());
}

TEST_F(WinDirTest, EnsureParentDirectoryCreatesTheWholeChain) {
  const std::string file = (Root() / "a/b/c/file.txt").string();
  EXPECT_TRUE(EnsureParentDirectory(file));
  EXPECT_TRUE(std::filesystem::is_directory(Root() / "a/b/c"));
  // A regular file cannot serve as a directory, so creating the parent has to fail.
  WriteFile(Root() / "plain", "");
  EXPECT_FALSE(EnsureParentDirectory((Root() / "plain/x").string())) << "a file stands in the way";
}

}  // namespace
