// Shared main of every test binary: pins the time zone before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  if (!std::getenv("QUILLET_KEEP_TZ")) setenv("TZ", "Europe/Berlin", 1);
  tzset();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
