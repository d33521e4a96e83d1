/*
 * Covers the size limit for logs, read from an environment variable, and the rotation that moves a
 * full log to the same name with .1 added. The variable is read again at each call, so a test can
 * change the limit midway.
 */
#include "platform/win/LogFile.h"

#include "tests/support/TestEnv.h"

#include <cstdlib>

namespace {

using quillet::testing::TempDirTest;
using quillet::win::LogSizeLimit;
using quillet::win::RotateLogIfFull;

class LogFileTest : public TempDirTest {
 protected:
  void TearDown() override {
    unsetenv("QUILLET_LOG_LIMIT");
    TempDirTest::TearDown();
  }
};

TEST_F(LogFileTest, LimitIsReadWithItsUnitAndFallsBackWhenMalformed) {
  // Units are powers of 1024 in either case: 3m is 3 * 1048576 = 3145728. Zero is a value of its
  // own, not a malformed one, and the last number is too large for 64 bits.
  const struct {
    const char* text;
    std::uint64_t limit;
  } cases[] = {
      {nullptr, quillet::win::kDefaultLogLimit}, {"", quillet::win::kDefaultLogLimit},
      {"4096", 4096},
      {"64K", 64u << 10},
      {"3m", 3u << 20},
      {"1G", 1ull << 30},
      {"0", 0},
      {"-5", quillet::win::kDefaultLogLimit},
      {"12Q", quillet::win::kDefaultLogLimit},
      {"K", quillet::win::kDefaultLogLimit},
      {"99999999999999999999", quillet::win::kDefaultLogLimit},
  };
  for (const auto& c : cases) {
    if (c.text)
      setenv("QUILLET_LOG_LIMIT", c.text, 1);
    else
      unsetenv("QUILLET_LOG_LIMIT");
    EXPECT_EQ(LogSizeLimit(), c.limit) << (c.text ? c.text : "(unset)");
  }
}

TEST_F(LogFileTest, AFullLogBecomesTheOlderFileAndOnlyThen) {
  const auto log = Root() / "x.log";
  setenv("QUILLET_LOG_LIMIT", "10", 1);
  EXPECT_FALSE(RotateLogIfFull(log.string())) << "no file yet";
  WriteFile(log, "123456789");
  EXPECT_FALSE(RotateLogIfFull(log.string()));
  EXPECT_EQ(ReadFile(log), "123456789");
  WriteFile(Root() / "x.log.1", "oldest");
  // Ten bytes reach the limit of 10 and are enough to rotate; the nine before were not.
  WriteFile(log, "0123456789");
  EXPECT_TRUE(RotateLogIfFull(log.string()));
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(ReadFile(Root() / "x.log.1"), "0123456789") << "one older file, the older one replaced";
  setenv("QUILLET_LOG_LIMIT", "0", 1);
  WriteFile(log, "0123456789");
  EXPECT_FALSE(RotateLogIfFull(log.string())) << "0: no limit";
}

}  // namespace
