/*
 * Exercises copying, deleting, appending and atomic replacing, mostly on real files in a temporary
 * folder and at the end on an in-memory file system put in the place of the process-wide one. The
 * Windows-style calls report failure through GetLastError, while the functions beneath them return
 * an errno value, with 0 for success. Fault and crash switches come from environment variables and
 * take effect with a reset of the fault state, so a test sets the variable first and resets
 * afterwards. Both the switches and the installed file system outlive a single test and have to be
 * put back.
 */
#include "platform/win/FileSystem.h"
#include "platform/win/Files.h"
#include "tests/support/MemoryFileSystem.h"
#include "tests/support/TestEnv.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using quillet::win::ReplaceFileAtomically;

class FilesTest : public quillet::testing::TempDirTest {
 protected:
  // The variables go before the reset, so that the next test starts with no switch set and a fresh
  // count. The base class comes last.
  void TearDown() override {
    unsetenv("QUILLET_FILE_FAULT");
    unsetenv("QUILLET_FILE_CRASH");
    quillet::win::ResetFileFaults();
    TempDirTest::TearDown();
  }
  // directory_iterator leaves out "." and "..", so an empty folder gives 0; a symbolic link counts
  // as an entry of its own.
  std::size_t EntriesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
};

TEST_F(FilesTest, CopyAndDeleteReportNotFoundApartFromOtherErrors) {
  const fs::path src = Root() / "datebook.dat";
  WriteFile(src, "data");
  // The test does not make the backup folder, so the copy has to manage without it.
  const std::string dst = (Root() / "backup" / "datebook.bak").string();
  ASSERT_TRUE(CopyFile(src.c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(ReadFile(dst), "data");

  WriteFile(src, "newer");
  // TRUE as the third argument means fail if the destination exists; the old copy must then stay
  // as it was.
  EXPECT_FALSE(CopyFile(src.c_str(), dst.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadFile(dst), "data");
  ASSERT_TRUE(CopyFile(src.c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(ReadFile(dst), "newer");

  const std::string missing = (Root() / "nope.dat").string();
  EXPECT_FALSE(CopyFile(missing.c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFile(missing.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Here the folder itself is absent, which Windows callers can tell from an absent file in an
  // existing folder.
  const std::string noDir = (Root() / "no" / "dir.dat").string();
  EXPECT_FALSE(DeleteFile(noDir.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DeleteFile(Root().c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  ASSERT_TRUE(DeleteFile(dst.c_str()));
  // The failed delete of the folder left ERROR_ACCESS_DENIED behind, so this holds only if a
  // successful call sets the last error too.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(dst));
}

TEST_F(FilesTest, DrivePathsAndCaseOnlyDifferencesFindTheFile) {
  ASSERT_TRUE(CopyFile((Root() / "x").c_str(), "C:\\X.TXT", FALSE) == FALSE);  // no source yet
  WriteFile(Root() / "x", "1");
  ASSERT_TRUE(CopyFile((Root() / "x").c_str(), "C:\\Logs\\X.TXT", FALSE));
  EXPECT_EQ(ReadFile(DriveC() / "Logs" / "X.TXT"), "1");
  // Folder and file name both differ in case from what is on disk, so the lookup has to match each
  // part of the path without regard to case.
  ASSERT_TRUE(DeleteFile("c:\\logs\\x.txt"));
  EXPECT_FALSE(fs::exists(DriveC() / "Logs" / "X.TXT"));
}

TEST_F(FilesTest, ReplaceKeepsPermissionsFollowsLinksAndRefusesReadOnlyFiles) {
  const fs::path dir = Root() / "w";
  const fs::path p = dir / "f";
  WriteFile(p, "old");
  ::chmod(p.c_str(), 0600);
  // The new contents arrive as a new file renamed over the old one, so the mode 0600 has to be
  // carried across explicitly.
  ASSERT_EQ(ReplaceFileAtomically(p.string(), "new"), 0);
  EXPECT_EQ(ReadFile(p), "new");
  struct stat st {};
  ::stat(p.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const fs::path link = dir / "link";
  fs::create_symlink(p, link);
  // Renaming onto the link's own path would turn the link into a plain file; the replace has to
  // work on the file it points to.
  ASSERT_EQ(ReplaceFileAtomically(link.string(), "via link"), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(p), "via link");

  ::chmod(p.c_str(), 0444);
  // A rename needs write permission on the folder, not on the file, so a read-only file is refused
  // only because the replace checks for it.
  EXPECT_EQ(ReplaceFileAtomically(p.string(), "nope"), EACCES);
  EXPECT_EQ(ReadFile(p), "via link");
  // The two entries are f and link.
  EXPECT_EQ(EntriesIn(dir), 2u) << "no temporary file may be left";
}

TEST_F(FilesTest, AppendCreatesAndGrowsAFileAndRefusesAFolder) {
  quillet::win::FileSystem& files = quillet::win::PosixFileSystem();
  const std::string path = (Root() / "log").string();
  ASSERT_EQ(files.AppendFile(path, "one\n"), 0);
  ASSERT_EQ(files.AppendFile(path, "two\n"), 0);
  EXPECT_EQ(ReadFile(Root() / "log"), "one\ntwo\n");
  EXPECT_EQ(files.AppendFile(Root().string(), "x"), EISDIR);
  // Unlike the copy, an append does not make a folder that is absent.
  EXPECT_EQ(files.AppendFile((Root() / "no" / "such").string(), "x"), ENOENT);
}

TEST_F(FilesTest, FaultSwitchFailsTheNthReplaceAndEveryLaterOne) {
  const fs::path p = Root() / "f";
  // With replace:2 the first replace goes through, and the second and those after it give EIO.
  setenv("QUILLET_FILE_FAULT", "replace:2", 1);
  quillet::win::ResetFileFaults();
  EXPECT_EQ(ReplaceFileAtomically(p.string(), "one"), 0);
  EXPECT_EQ(ReplaceFileAtomically(p.string(), "two"), EIO);
  EXPECT_EQ(ReplaceFileAtomically(p.string(), "three"), EIO);
  EXPECT_EQ(ReadFile(p), "one");
  const std::string copy = (Root() / "g").string();
  // A copy is subject to the same switch, and a failed one must not leave a partial destination.
  EXPECT_FALSE(CopyFile(p.c_str(), copy.c_str(), FALSE));
  EXPECT_FALSE(fs::exists(copy));
}

// A replace with the bytes the file already holds leaves the file itself
// (no new inode, no flush), yet counts for the fault switches; a read-only
// file is still refused.
TEST_F(FilesTest, ReplaceWithTheSameBytesLeavesTheFileButCounts) {
  const fs::path p = Root() / "same";
  ASSERT_EQ(ReplaceFileAtomically(p.string(), "bytes"), 0);
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(p.c_str(), &before), 0);
  EXPECT_EQ(ReplaceFileAtomically(p.string(), "bytes"), 0);
  ASSERT_EQ(::stat(p.c_str(), &after), 0);
  // The inode number tells the two outcomes apart, since both return 0: a rename brings in a new
  // inode, a skipped write keeps the old one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReplaceFileAtomically(p.string(), "other"), 0);
  ASSERT_EQ(::stat(p.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(p), "other");

  setenv("QUILLET_FILE_FAULT", "replace:2", 1);
  quillet::win::ResetFileFaults();
  EXPECT_EQ(ReplaceFileAtomically(p.string(), "other"), 0);
  EXPECT_EQ(ReplaceFileAtomically(p.string(), "other"), EIO) << "the second replace, however alike";
  unsetenv("QUILLET_FILE_FAULT");
  quillet::win::ResetFileFaults();

  ::chmod(p.c_str(), 0444);
  EXPECT_EQ(ReplaceFileAtomically(p.string(), "other"), EACCES);
  ::chmod(p.c_str(), 0644);
}

// Compared piece by piece, across the read size too.
TEST_F(FilesTest, SameBytesTellsEqualFilesFromAnyDifference) {
  const std::string big(200000, 'x');
  std::string lastDiffers = big;
  lastDiffers.back() = 'y';
  // The shorter case is all 'x' as well, so every byte it has matches and only the length gives it
  // away.
  const struct {
    const char* name;
    std::string other;
    bool same;
  } cases[] = {{"equal", big, true},
               {"the last byte", lastDiffers, false},
               {"one byte shorter", big.substr(1), false},
               {"empty", "", false}};
  const fs::path a = Root() / "a", b = Root() / "b";
  WriteFile(a, big);
  for (const auto& c : cases) {
    WriteFile(b, c.other);
    EXPECT_EQ(quillet::win::SameFileBytes(a.c_str(), b.c_str()), c.same) << c.name;
    // Starts as the wrong answer, so a call that returns 0 without setting it fails the test.
    bool holds = !c.same;
    EXPECT_EQ(quillet::win::Files().HoldsBytes(b.string(), big, holds), 0) << c.name;
    EXPECT_EQ(holds, c.same) << c.name;
  }
  EXPECT_FALSE(quillet::win::SameFileBytes(a.c_str(), (Root() / "missing").c_str()));
}

TEST_F(FilesTest, CrashBeforeTheRenameLeavesTheOldFileWhole) {
  const fs::path p = Root() / "datebook.dat";
  WriteFile(p, "the old contents");
  // The crash switch kills the whole process with SIGKILL, so the replace runs in a child and the
  // parent stays alive to look at the files.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so the parent's environment is untouched.
    setenv("QUILLET_FILE_CRASH", "replace:2", 1);
    quillet::win::ResetFileFaults();
    ReplaceFileAtomically((Root() / "other").string(), "first replace succeeds");
    ReplaceFileAtomically(p.string(), "the new contents");
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(ReadFile(p), "the old contents");
  EXPECT_EQ(ReadFile(Root() / "other"), "first replace succeeds");
}

// A fake file system shows that the Windows calls go through the
// process-wide instance.
using quillet::testing::MemoryFileSystem;

TEST_F(FilesTest, InjectedFileSystemServesTheCalls) {
  MemoryFileSystem mem("/mem");
  mem.files["/mem/a"] = "A";
  auto* prev = quillet::win::SetFileSystem(&mem);
  EXPECT_TRUE(CopyFile("/mem/a", "/mem/b", FALSE));
  mem.full = true;
  EXPECT_FALSE(CopyFile("/mem/a", "/mem/c", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_TRUE(DeleteFile("/mem/a"));
  // The process-wide pointer must stop pointing at mem before mem goes out of scope. The built-in
  // file system is put back as null, not by its address.
  quillet::win::SetFileSystem(prev == &quillet::win::PosixFileSystem() ? nullptr : prev);
  // The refused copy left no /mem/c, and the delete worked although the disk was full.
  EXPECT_EQ(mem.files, (std::map<std::string, std::string>{{"/mem/b", "A"}}));
}

// A journal entry outlasts a power cut before any file that relies on it
// is written: the replace puts every earlier append on the disk first.
TEST_F(FilesTest, AppendsReachTheDiskBeforeTheNextReplace) {
  MemoryFileSystem mem("/mem");
  auto* prev = quillet::win::SetFileSystem(&mem);
  // This first round shows that the fake does lose unsynced appends; without it the check at the
  // end would prove nothing.
  ASSERT_EQ(quillet::win::AppendToFile("/mem/j", "lost\n"), 0);
  mem.PowerCut();
  EXPECT_EQ(mem.files["/mem/j"], "") << "the fake keeps an append that was never synced";
  ASSERT_EQ(quillet::win::AppendToFile("/mem/j", "entry\n"), 0);
  ASSERT_EQ(ReplaceFileAtomically("/mem/data", "relies on the entry"), 0);
  // Appended after the replace, with nothing to sync it, so the second power cut takes this line
  // and leaves the one before it.
  ASSERT_EQ(quillet::win::AppendToFile("/mem/j", "later\n"), 0);
  mem.PowerCut();
  quillet::win::SetFileSystem(prev == &quillet::win::PosixFileSystem() ? nullptr : prev);
  EXPECT_EQ(mem.files["/mem/j"], "entry\n");
  EXPECT_EQ(mem.files["/mem/data"], "relies on the entry");
}

}  // namespace
