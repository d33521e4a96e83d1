#include "platform/win/FileSystem.h"
#include "platform/win/Files.h"
#include "platform/win/Profile.h"
#include "tests/support/TestEnv.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

class ProfileTest : public quillet::testing::TempDirTest {
 protected:
  // Returns the value as the caller of the API would see it. The buffer starts full of 'X', so a
  // misplaced terminator shows: for "DE" the call returns 2 and the NUL must sit at index 2. It
  // does not suit lists of names, whose inner NULs would fail the check.
  std::string Read(const char* section, const char* key, const char* deflt = "dflt",
                   const char* file = "quillet.ini", DWORD size = 256) {
    std::string buf(size, 'X');
    const DWORD n = GetPrivateProfileString(section, key, deflt, buf.data(), size, file);
    EXPECT_EQ(buf.c_str(), buf.substr(0, n)) << "returned length disagrees with the terminator";
    return buf.substr(0, n);
  }
  // The API returns an unsigned number, so a stored -1 arrives as 4294967295 and the cast turns it
  // back. The default of -7 is a value no test stores, which tells an absent key from one that
  // reads as 0.
  int ReadInt(const char* key, int deflt = -7) {
    return static_cast<int>(GetPrivateProfileInt("GROUPWISE", key, deflt, "quillet.ini"));
  }
};

TEST_F(ProfileTest, FindsFileSectionAndKeyWithoutRegardToCase) {
  WriteFile(WinDir() / "Quillet.INI", "[GroupWise]\nConflict=1004\nLANG=DE\n");
  EXPECT_EQ(ReadInt("CONFLICT"), 1004);
  EXPECT_EQ(Read("groupwise", "lang"), "DE");
  // The write lands in the existing file; no second file appears.
  ASSERT_TRUE(WritePrivateProfileString("GROUPWISE", "LIBVER", "x", "quillet.ini"));
  EXPECT_FALSE(std::filesystem::exists(WinDir() / "quillet.ini"));
  EXPECT_EQ(ReadFile(WinDir() / "Quillet.INI"), "[GroupWise]\nConflict=1004\nLANG=DE\nLIBVER=x\n");
}

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(Read("GROUPWISE", "GWiseID"), "dflt");
  // A null default counts as an empty string.
  EXPECT_EQ(Read("GROUPWISE", "GWiseID", nullptr), "");
  EXPECT_EQ(ReadInt("DaysInPast", 7), 7);
  // Now the file and the key exist, but in another section, which must not be searched.
  WriteFile(WinDir() / "quillet.ini", "[OTHER]\nDaysInPast=3\n");
  EXPECT_EQ(ReadInt("DaysInPast", 7), 7);
  EXPECT_EQ(Read("OTHER", "missing"), "dflt");
}

TEST_F(ProfileTest, IntegersReadByLeadingDecimalDigits) {
  // Reading stops at the first character that is not a digit, so 12abc gives 12 and 0x10 gives 0,
  // and a leading zero does not mean octal. Text without digits gives 0, not the default, since
  // the key is there. Values out of range stop at the limits of int, and quotes are taken off
  // before the digits are read.
  const struct {
    const char* stored;
    int expected;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {"", 0},        {"-1", -1},       {"+5", 5},
               {" 42 ", 42},  {"0x10", 0}, {"007", 7},    {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1}, {"\"25\"", 25}};
  for (const auto& c : cases) {
    WriteFile(WinDir() / "quillet.ini", std::string("[GROUPWISE]\nN=") + c.stored + "\n");
    EXPECT_EQ(ReadInt("N"), c.expected) << "stored \"" << c.stored << "\"";
  }
}

TEST_F(ProfileTest, StringsAreTrimmedUnquotedAndCutToTheBuffer) {
  WriteFile(WinDir() / "quillet.ini", "[S]\n  key  =  a value  \nq=\"quoted \"\nlong=abcdefghij\n");
  EXPECT_EQ(Read("S", "KEY"), "a value");
  // Quotes protect the space inside them from trimming.
  EXPECT_EQ(Read("S", "q"), "quoted ");
  // Five bytes hold four characters and the terminator.
  EXPECT_EQ(Read("S", "long", "", "quillet.ini", 5), "abcd");
  char one[1] = {'X'};
  // One byte has room for the terminator alone, so the length is 0.
  EXPECT_EQ(GetPrivateProfileString("S", "long", "", one, 1, "quillet.ini"), 0u);
  EXPECT_EQ(one[0], '\0');
}

TEST_F(ProfileTest, ParsedSectionsReadAsTheCallsDo) {
  // The text begins with a byte order mark, which must not become part of the first key, and ends
  // inside a header with no line end.
  const auto sections = quillet::win::ParseProfileText(
      "\xEF\xBB\xBFloose=1\r\n; note=x\r\n[A]\r\n Key = \"v 1\" \r\nkey=second\r\n"
      "no equals\r\n[ a ]\r\nk=2\r\n[B");
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].name, "");  // the entries before the first header
  EXPECT_EQ(*sections[0].Find("LOOSE"), "1");
  EXPECT_EQ(sections[0].Find("; note"), nullptr);
  EXPECT_EQ(sections[1].name, "A");
  // The line without an equals sign makes no entry, while the repeated key is kept as a second
  // one.
  ASSERT_EQ(sections[1].entries.size(), 2u);
  EXPECT_EQ(*sections[1].Find("KEY"), "v 1");  // the first of two wins, as in GetPrivateProfileString
  EXPECT_EQ(sections[2].name, "a");            // a second section of the same name stays apart
  EXPECT_EQ(sections[3].name, "B");            // an unclosed header still names its section
  std::vector<quillet::win::ProfileSection> read;
  int err = 0;
  // Failure to read is reported by the return value, with the errno in err.
  EXPECT_FALSE(quillet::win::ReadProfileFile((Root() / "missing.ini").string(), read, err));
  EXPECT_EQ(err, ENOENT);
}

TEST_F(ProfileTest, ListsSectionsAndKeys) {
  WriteFile(WinDir() / "quillet.ini", "[A]\nx=1\ny=2\n[B]\n");
  char buf[64];
  DWORD n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, "quillet.ini");
  // Each name ends in a NUL, and the returned length counts these but not the extra NUL that
  // closes the list.
  EXPECT_EQ(std::string(buf, n), std::string("A\0B\0", 4));
  n = GetPrivateProfileString("a", nullptr, "", buf, sizeof buf, "quillet.ini");
  // Reads one byte past the returned length to see the closing NUL.
  EXPECT_EQ(std::string(buf, n + 1), std::string("x\0y\0\0", 5));
  n = GetPrivateProfileString("A", nullptr, "", buf, 4, "quillet.ini");  // cut: ends in two NULs
  EXPECT_EQ(n, 2u);
  // The whole list needs five bytes. With four, the text is cut to size - 2 = 2 bytes, "x" and its
  // NUL, and the last two bytes are the NULs that end the list.
  EXPECT_EQ(std::string(buf, 4), std::string("x\0\0\0", 4));
}

TEST_F(ProfileTest, WriteKeepsUnrelatedLinesOrderAndLineEnds) {
  const std::string before =
      "; settings\r\n[GROUPWISE]\r\nConflict = 1001\r\n\r\n; trailing comment\r\n[OTHER]\r\nk=v\r\n";
  WriteFile(WinDir() / "quillet.ini", before);
  // Only the value changes: the key keeps its spelling in the file and the spaces around the
  // equals sign.
  ASSERT_TRUE(WritePrivateProfileString("groupwise", "CONFLICT", "1004", "quillet.ini"));
  // A new key goes right after the last entry of its section, ahead of the blank line and the
  // comment, and takes the CRLF line ends of the file.
  ASSERT_TRUE(WritePrivateProfileString("GROUPWISE", "LibVer", "1.07", "quillet.ini"));
  ASSERT_TRUE(WritePrivateProfileString("NEW", "a", "b", "quillet.ini"));
  EXPECT_EQ(ReadFile(WinDir() / "quillet.ini"),
            "; settings\r\n[GROUPWISE]\r\nConflict = 1004\r\nLibVer=1.07\r\n\r\n; trailing comment\r\n"
            "[OTHER]\r\nk=v\r\n[NEW]\r\na=b\r\n");
}

TEST_F(ProfileTest, WriteCreatesFileAndDirectoryWithTheNameAsAsked) {
  // Even the folder is gone, so the write has to make it before the file. A new file gets plain \n
  // line ends.
  std::filesystem::remove_all(WinDir());
  ASSERT_TRUE(WritePrivateProfileString("GROUPWISE", "Todo", "1", "Quillet.INI"));
  EXPECT_EQ(ReadFile(WinDir() / "Quillet.INI"), "[GROUPWISE]\nTodo=1\n");
  // A last line without a line end gets one before anything is added.
  WriteFile(WinDir() / "x.ini", "[A]\nk=1");
  ASSERT_TRUE(WritePrivateProfileString("A", "j", "2", "x.ini"));
  EXPECT_EQ(ReadFile(WinDir() / "x.ini"), "[A]\nk=1\nj=2\n");
}

// Writers of a profile take turns, so the next write of a file removes what
// a replace of it cut before its rename left, at once; other files' are kept.
TEST_F(ProfileTest, WriteRemovesWhatACutReplaceOfTheFileLeft) {
  WriteFile(WinDir() / "quillet.ini", "[A]\nk=1\n");
  // Only the first has the form of a temporary of this file: its name, .tmp and six characters.
  // The second belongs to another file, whose writer may still be busy, and the third has a
  // different ending, so both must stay.
  const auto left = WinDir() / "quillet.ini.tmpAb12Cd", other = WinDir() / "other.ini.tmpAb12Cd",
             mine = WinDir() / "quillet.ini.tmp.keep";
  for (const auto& p : {left, other, mine}) WriteFile(p, "half");
  ASSERT_TRUE(WritePrivateProfileString("A", "k", "2", "quillet.ini"));
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(mine));
  EXPECT_EQ(ReadFile(WinDir() / "quillet.ini"), "[A]\nk=2\n");
}

TEST_F(ProfileTest, NullValueDeletesKeyAndNullKeyDeletesSection) {
  WriteFile(WinDir() / "quillet.ini", "[A]\nk=1\nj=2\n[B]\nx=1\n[C]\ny=1\n");
  ASSERT_TRUE(WritePrivateProfileString("a", "K", nullptr, "quillet.ini"));
  // A null key takes the header away along with the entries.
  ASSERT_TRUE(WritePrivateProfileString("b", nullptr, nullptr, "quillet.ini"));
  EXPECT_EQ(ReadFile(WinDir() / "quillet.ini"), "[A]\nj=2\n[C]\ny=1\n");
  // Deleting from a file that does not exist creates nothing.
  ASSERT_TRUE(WritePrivateProfileString("A", "k", nullptr, "none.ini"));
  EXPECT_FALSE(std::filesystem::exists(WinDir() / "none.ini"));
}

TEST_F(ProfileTest, ValuesCannotInjectLinesAndBadNamesAreRefused) {
  // Line ends in a value become spaces. Written as they are, they would start a new section and a
  // new key.
  ASSERT_TRUE(WritePrivateProfileString("GROUPWISE", "GWiseID", "bob\n[EVIL]\nCONFLICT=1", "quillet.ini"));
  EXPECT_EQ(Read("GROUPWISE", "GWiseID"), "bob [EVIL] CONFLICT=1");
  EXPECT_EQ(Read("EVIL", "CONFLICT"), "dflt");
  // A key with an equals sign or a section with a closing bracket could not be read back under its
  // own name, so these are refused instead of being altered as a value is.
  EXPECT_FALSE(WritePrivateProfileString("GROUPWISE", "a=b", "1", "quillet.ini"));
  EXPECT_FALSE(WritePrivateProfileString("GROUP]WISE", "a", "1", "quillet.ini"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ProfileTest, UnwritableFileIsLeftAsItWasAndTheWriteFails) {
  const std::string before = "[GROUPWISE]\nConflict=1001\n";
  const auto path = WinDir() / "quillet.ini";
  WriteFile(path, before);
  ::chmod(path.c_str(), 0444);
  EXPECT_FALSE(WritePrivateProfileString("GROUPWISE", "Conflict", "1005", "quillet.ini"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(path), before);
  ::chmod(path.c_str(), 0644);

  // A replace that fails underneath (full disk, I/O error) leaves it whole too.
  setenv("QUILLET_FILE_FAULT", "replace:1", 1);
  quillet::win::ResetFileFaults();
  EXPECT_FALSE(WritePrivateProfileString("GROUPWISE", "Conflict", "1005", "quillet.ini"));
  unsetenv("QUILLET_FILE_FAULT");
  quillet::win::ResetFileFaults();
  EXPECT_EQ(ReadFile(path), before);
  // The one entry is quillet.ini itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(WinDir()), {}), 1) << "temporary left behind";
}

TEST_F(ProfileTest, ByteOrderMarkBeforeTheFirstSectionIsKept) {
  // The mark stands directly before the bracket, so the reader has to step over it to see a
  // header, and the writer has to put it back.
  WriteFile(WinDir() / "quillet.ini", "\xEF\xBB\xBF[GROUPWISE]\r\nLANG=FR\r\n");
  EXPECT_EQ(Read("GROUPWISE", "LANG"), "FR");
  ASSERT_TRUE(WritePrivateProfileString("GROUPWISE", "LANG", "DE", "quillet.ini"));
  EXPECT_EQ(ReadFile(WinDir() / "quillet.ini"), "\xEF\xBB\xBF[GROUPWISE]\r\nLANG=DE\r\n");
}

TEST_F(ProfileTest, DamagedOrBinaryFileReadsWithoutCrashing) {
  std::string junk;
  // 37 is odd, so the sequence passes through all 256 byte values before it repeats, 16 times over
  // in 4096 bytes.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 37 + 11) % 256);
  // The leading line end closes the last line of the junk, so that the header starts a line of its
  // own.
  junk += "\n[GROUPWISE\nLOGLEVEL=9\n=\n[]\n\0\0[x";
  WriteFile(WinDir() / "quillet.ini", junk);
  EXPECT_EQ(ReadInt("LOGLEVEL", 1), 9);  // an unclosed header still names its section
  EXPECT_EQ(Read("nothing", "here"), "dflt");
  std::filesystem::remove(WinDir() / "quillet.ini");
  std::filesystem::create_directory(WinDir() / "quillet.ini");  // a directory, not a file
  // Reading a directory fails as an absent file does and gives the default; the write has to
  // report failure.
  EXPECT_EQ(ReadInt("LOGLEVEL", 1), 1);
  EXPECT_FALSE(WritePrivateProfileString("GROUPWISE", "LOGLEVEL", "2", "quillet.ini"));
}

TEST_F(ProfileTest, PathsWithSeparatorsAndDriveLetters) {
  const std::string mixed = WinDir().string() + "\\quillet.ini";  // as the conduits build it
  // A name with a path in it is used as a path. The read that follows uses the bare name and finds
  // the same file, so both forms lead to one place.
  ASSERT_TRUE(WritePrivateProfileString("GROUPWISE", "k", "1", mixed.c_str()));
  EXPECT_EQ(Read("GROUPWISE", "k"), "1");
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "2", "C:\\cfg\\App.ini"));
  EXPECT_EQ(ReadFile(DriveC() / "cfg" / "App.ini"), "[S]\nk=2\n");
}

TEST_F(ProfileTest, AppProfileUsesTheProgramsIniFile) {
  // The profile name is the last part of the program path with .INI added. It differs in case from
  // the file written below, which must still be found.
  AppProfile app = AppProfile::ForProgram("/opt/bin/Quillet");
  EXPECT_EQ(app.ProfileName(), "Quillet.INI");
  WriteFile(WinDir() / "quillet.ini", "[GROUPWISE]\nCONFLICT=1003\n");
  EXPECT_EQ(app.GetProfileInt("GROUPWISE", "Conflict", 0), 1003u);
  EXPECT_EQ(app.GetProfileString("GROUPWISE", "LANG", "UK"), "UK");
  // Negative numbers are stored with their sign; reading gives an unsigned result that has to be
  // cast back.
  ASSERT_TRUE(app.WriteProfileInt("GROUPWISE", "DaysInPast", -3));
  ASSERT_TRUE(app.WriteProfileString("GROUPWISE", "LANG", "DE"));
  EXPECT_EQ(ReadFile(WinDir() / "quillet.ini"), "[GROUPWISE]\nCONFLICT=1003\nDaysInPast=-3\nLANG=DE\n");
  EXPECT_EQ(static_cast<int>(app.GetProfileInt("GROUPWISE", "DAYSINPAST", 7)), -3);
}


// Two writers (threads here, the settings program and a conduit in real
// use) each add their own keys; neither may lose the other's.
TEST_F(ProfileTest, ConcurrentWritersLoseNoUpdate) {
  // Each write reads the file, adds a key and replaces the whole. If the two overlapped, one would
  // put back a copy read before the other's key was there, and that key would be lost.
  auto writer = [](const char* prefix) {
    for (int i = 0; i < 40; ++i) {
      const std::string key = prefix + std::to_string(i);
      WritePrivateProfileString("GROUPWISE", key.c_str(), "1", "quillet.ini");
    }
  };
  std::thread a(writer, "a");
  std::thread b(writer, "b");
  a.join();
  b.join();
  for (int i = 0; i < 40; ++i) {
    // A lost key would read as the default, -7.
    EXPECT_EQ(ReadInt(("a" + std::to_string(i)).c_str()), 1) << i;
    EXPECT_EQ(ReadInt(("b" + std::to_string(i)).c_str()), 1) << i;
  }
}

}  // namespace
