// The configuration entry: both mappings through the action dialog, OK with
// and without the default box, Cancel.
#include "tasklink/ConfigureConduit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/LogMessages.h"
#include "platform/win/StringRes.h"
#include "platform/win/UI.h"
#include "tasklink/SyncChoice.h"
#include "tests/support/ConduitModule.h"

namespace {

// A field of a byte-packed record, read by value (never bound to a reference).
template <class T>
T Value(T v) {
  return v;
}

class ConfigureConduitTest : public ::testing::Test {
 protected:
  ConduitPreferences Prefs(LONG syncType) {
    ConduitPreferences p;
    std::memset(&p, 0x5A, sizeof p);
    p.syncType = syncType;
    return p;
  }
  // Runs the entry with the user answering `answer`.
  LONG Run(ConduitPreferences& p, quillet::win::RecordingUiHandler::ModalAnswer answer) {
    ui.modalAnswers.push_back(answer);
    return ConfigureToDoConduit(&p, quillet::testing::ConduitModule());
  }

  quillet::win::RecordingUiHandler ui;
  quillet::win::ScopedUiHandler installed{ui};
};

TEST_F(ConfigureConduitTest, EverySyncTypeShowsItsChoiceAndComesBackMapped) {
  // Sync type -> choice shown -> sync type after OK unchanged.
  const struct {
    LONG syncType;
    int shown;
    LONG confirmed;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 2, 2}, {3, 1, 3}, {4, 3, 6},
               {6, 3, 6}, {7, 3, 6}, {99, 3, 6}, {-1, 3, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.syncType);
    ConduitPreferences p = Prefs(c.syncType);
    ui.modals.clear();
    // The user confirms whatever the dialog shows.
    ASSERT_EQ(Run(p, {c.shown, false, IDOK}), 0);
    ASSERT_EQ(ui.modals.size(), 1u);
    EXPECT_EQ(ui.modals[0].selected, c.shown);
    EXPECT_EQ(ui.modals[0].title, "To Do List");
    EXPECT_EQ(Value(p.syncType), c.confirmed);
  }
}

TEST_F(ConfigureConduitTest, EveryChoiceGivesItsSyncType) {
  const struct {
    int choice;
    LONG syncType;
  } cases[] = {{0, 0}, {1, 3}, {2, 2}, {3, 6}};
  for (const auto& c : cases) {
    ConduitPreferences p = Prefs(0);
    ASSERT_EQ(Run(p, {c.choice, true, IDOK}), 0);
    EXPECT_EQ(Value(p.syncType), c.syncType) << "choice " << c.choice;
  }
  // The mapping alone, for a choice the dialog never offers.
  EXPECT_EQ(tasklink::SyncTypeFromChoice(7), 6);
}

TEST_F(ConfigureConduitTest, DefaultBoxDecidesStandingOrNextOnly) {
  ConduitPreferences standing = Prefs(1);
  ASSERT_EQ(Run(standing, {2, true, IDOK}), 0);
  EXPECT_EQ(Value(standing.preferenceKind), 1);
  EXPECT_EQ(Value(standing.syncType), 2);

  ConduitPreferences once = Prefs(1);
  ASSERT_EQ(Run(once, {3, false, IDOK}), 0);
  EXPECT_EQ(Value(once.preferenceKind), 2);
  EXPECT_EQ(Value(once.syncType), 6);

  // The host's bytes are never touched.
  for (BYTE b : once.hostArea) ASSERT_EQ(b, 0x5A);
}

TEST_F(ConfigureConduitTest, CancelKeepsTheSyncType) {
  ConduitPreferences p = Prefs(3);
  EXPECT_EQ(Run(p, {0, true, IDCANCEL}), -1);
  EXPECT_EQ(Value(p.syncType), 3);
  EXPECT_EQ(Value(p.preferenceKind), 0);
  EXPECT_EQ(ConfigureToDoConduit(nullptr, quillet::testing::ConduitModule()), -1);
}

}  // namespace
