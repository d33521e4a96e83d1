// A HotSync that shows nothing graphically loads no Qt, and one that finds
// nothing to do leaves the desktop tables and their backups as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using quillet::testing::RunResult;
using ::testing::HasSubstr;
using ::testing::Not;

class LightHostTest : public quillet::testing::WorldTest {
 protected:
  LightHostTest() : WorldTest({.settings = {.calendar = false, .todo = false}, .user = "Lu"}) {}
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(w.Palmdb({"add", w.Handheld().string(), "todo", "--description", "Tea"}).status, 0);
  }
  RunResult HotSync(std::vector<std::string> env, std::vector<std::string> args = {}) {
    return w.HotSync({.env = std::move(env), .args = std::move(args)});
  }
  static ino_t Inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(LightHostTest, NoQtUnlessDialogsUseItAndAnEmptyHotSyncRewritesNoTable) {
  ASSERT_EQ(HotSync({}).status, 0);
  const fs::path user = w.Desktop() / "Lu";
  const std::vector<fs::path> tables = {user / "datebook" / "datebook.dat",
                                        user / "datebook" / "datebook.bak", user / "todo" / "todo.dat",
                                        user / "todo" / "todo.bak"};
  std::vector<ino_t> before;
  for (const fs::path& t : tables) {
    before.push_back(Inode(t));
    ASSERT_NE(before.back(), 0u) << t;
  }

  // Every library the host and its conduit processes load, dlopen'ed ones too.
  RunResult empty = HotSync({"LD_DEBUG=files"});
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_THAT(empty.err, HasSubstr("libdatelink.so")) << "the loader's trace is there";
  EXPECT_THAT(empty.err, Not(HasSubstr("libQt"))) << "Qt loaded without a dialog to show";
  for (std::size_t i = 0; i < tables.size(); ++i)
    EXPECT_EQ(Inode(tables[i]), before[i]) << tables[i] << " rewritten";
  EXPECT_THAT(ReadFile(user / "user.ini"), Not(HasSubstr("Unfinished")))
      << "every clean run's mark is cleared";

#ifdef QUILLET_TEST_WITH_QT
  // With --gui the toolkit is loaded: the trace above would have shown it.
  RunResult gui = HotSync({"LD_DEBUG=files", "QT_QPA_PLATFORM=offscreen"}, {"--gui"});
  ASSERT_EQ(gui.status, 0) << gui.err;
  EXPECT_THAT(gui.err, HasSubstr("libQt6Widgets"));
#endif
}

}  // namespace
