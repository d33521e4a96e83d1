// The HotSync action dialog through the UI service's modal hook: what it
// asks, and how the answer comes back (or does not, on cancel).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/palm/dialogs/HotSyncActionDlg.h"
#include "platform/win/UI.h"

namespace {

using quillet::win::RecordingUiHandler;

// Console mode sends DoModal to the modal hook instead of widgets, and the recording handler
// stands in for the user. The handler is declared before the scoped installer that refers to it,
// so it is destroyed after it.
class ActionDlg : public ::testing::Test {
 protected:
  void SetUp() override { quillet::win::SetUiMode(quillet::win::UiMode::console); }
  void TearDown() override { quillet::win::SetUiMode(quillet::win::UiMode::automatic); }
  quillet::win::RecordingUiHandler ui_;
  quillet::win::ScopedUiHandler installed_{ui_};
};

// Uses values that differ from a new dialog's, index 2 and a ticked box, so that the request is
// seen to carry the dialog's own state.
TEST_F(ActionDlg, AsksWithTitleChoicesAndCheckBox) {
  CHotSyncActionDlg dlg;
  dlg.SetTitle("To Do List");
  dlg.SetActionIndex(HSACTION_HH_TO_PC);
  dlg.SetMakeDefault(TRUE);
  EXPECT_EQ(dlg.DoModal(), IDOK);  // nobody answered: the defaults stand

  ASSERT_EQ(ui_.modals.size(), 1u);
  const auto& asked = ui_.modals[0];
  EXPECT_EQ(asked.dialog, "HotSyncActionDlg");
  EXPECT_EQ(asked.title, "To Do List");
  ASSERT_EQ(asked.choices.size(), 4u);
  EXPECT_EQ(asked.choices[0], "Synchronize the files");
  EXPECT_EQ(asked.choices[1], "Desktop overwrites handheld");
  EXPECT_EQ(asked.choices[2], "Handheld overwrites Desktop");
  EXPECT_EQ(asked.choices[3], "Do nothing");
  EXPECT_EQ(asked.selected, HSACTION_HH_TO_PC);
  EXPECT_FALSE(asked.checkLabel.empty());
  EXPECT_TRUE(asked.checked);
  EXPECT_EQ(dlg.GetActionIndex(), HSACTION_HH_TO_PC);
  EXPECT_TRUE(dlg.GetMakeDefault());
}

// Each row queues one answer and uses a new dialog, which starts at index 0 with the box clear.
// The cancelled row answers 1 and ticked, yet expects 0 and FALSE.
TEST_F(ActionDlg, AnswerComesBackOnOkOnly) {
  const struct {
    int selected;
    bool checked;
    int result;
    int expectRc;
    int expectChoice;
    BOOL expectDefault;
  } cases[] = {
      {HSACTION_PC_TO_HH, true, IDOK, IDOK, HSACTION_PC_TO_HH, TRUE},
      {HSACTION_DO_NOTHING, false, IDOK, IDOK, HSACTION_DO_NOTHING, FALSE},
      {HSACTION_PC_TO_HH, true, IDCANCEL, IDCANCEL, HSACTION_SYNC, FALSE},  // nothing changes
      {7, false, IDOK, IDOK, HSACTION_DO_NOTHING, FALSE},                   // a bad answer is "do nothing"
  };
  for (const auto& c : cases) {
    ui_.modalAnswers.push_back({c.selected, c.checked, c.result});
    CHotSyncActionDlg dlg;
    dlg.SetTitle("To Do List");
    EXPECT_EQ(dlg.DoModal(), c.expectRc);
    EXPECT_EQ(dlg.GetActionIndex(), c.expectChoice) << c.selected << "/" << c.result;
    EXPECT_EQ(dlg.GetMakeDefault(), c.expectDefault) << c.selected << "/" << c.result;
  }
}

// Tries the values just outside each end of the range, -1 and 4; both become 3.
TEST_F(ActionDlg, ChoiceOutsideTheListIsDoNothing) {
  CHotSyncActionDlg dlg;
  EXPECT_EQ(dlg.GetActionIndex(), HSACTION_SYNC);
  dlg.SetActionIndex(-1);
  EXPECT_EQ(dlg.GetActionIndex(), HSACTION_DO_NOTHING);
  dlg.SetActionIndex(4);
  EXPECT_EQ(dlg.GetActionIndex(), HSACTION_DO_NOTHING);
}

// Runs without the fixture, since it needs the console handler, and so sets and restores the mode
// itself.
TEST(ActionDlgConsole, TerminalMenuPicksTheTypedChoice) {
  // The console handler with a scripted terminal: choose 2, then tick the box.
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // The menu counts from 1 while the indexes count from 0, so the typed 2 selects index 1, desktop
  // overwrites handheld. The y answers the check box question.
  std::fputs("2\ny\n", in);
  // Needed between writing and reading the same stream; it also puts the handler at the start of
  // the script.
  std::rewind(in);
  quillet::win::ConsoleUiHandler console(in, out, true);
  quillet::win::SetUiMode(quillet::win::UiMode::console);
  auto* previous = quillet::win::SetUiHandler(&console);
  CHotSyncActionDlg dlg;
  dlg.SetTitle("To Do List");
  const int rc = dlg.DoModal();
  // Handler and mode are put back before the checks, as the console object is local to this test
  // and must not stay installed after it.
  quillet::win::SetUiHandler(previous);
  quillet::win::SetUiMode(quillet::win::UiMode::automatic);
  EXPECT_EQ(rc, IDOK);
  EXPECT_EQ(dlg.GetActionIndex(), HSACTION_PC_TO_HH);
  EXPECT_TRUE(dlg.GetMakeDefault());
  // Flushes what the handler printed and returns to the start so it can be read back.
  std::rewind(out);
  char shown[512] = {};
  const std::size_t n = std::fread(shown, 1, sizeof shown - 1, out);
  EXPECT_NE(std::string(shown, n).find("To Do List"), std::string::npos);
  std::fclose(in);
  std::fclose(out);
}

}  // namespace
