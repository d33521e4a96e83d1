// The conflicts dialog without widgets: its display lines, their order, the
// double click, and the answers through the UI service's modal hook.
#include <gtest/gtest.h>

#include "LANTRIX32/ConflictDlg.h"
#include "platform/win/UI.h"

namespace {

// A conflict text as the calendar conduit builds it.
CString Conflict(const std::string& a, const std::string& dayA, const std::string& b) {
  return CString("Appointment: \t" + a + "\nOn:\t\t" + dayA + " \nStartTime:\t10:00:00 \nEndTime:\t\t11:00:00 \n\t and \n" +
                 "Appointment: \t" + b + "\nOn:\t\t" + dayA + " \nStartTime:\t10:30:00 \nEndTime:\t\t11:30:00 \n");
}

class ConflictDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { quillet::win::SetUiMode(quillet::win::UiMode::console); }
  void TearDown() override { quillet::win::SetUiMode(quillet::win::UiMode::automatic); }
  quillet::win::RecordingUiHandler ui_;
  quillet::win::ScopedUiHandler installed_{ui_};
};

TEST(ConflictDlgLine, DateLineTabDescription) {
  struct Case {
    std::string text, line;
  } cases[] = {
      {Conflict("Dentist", "02/03/2026", "Lunch").str(), "On:\t\t02/03/2026 \tDentist"},
      {"", "\t"},
      {"short", "\t"},
      {"Appointment: \tno line feed at all", "\t"},
      {"Appointment: \tonly one\nline feed", "\tonly one"},
  };
  for (const Case& c : cases) EXPECT_EQ(CConflictDlg::DisplayLine(c.text).str(), c.line) << c.text;
}

TEST_F(ConflictDlgTest, SortedLinesDoubleClickAndAnswers) {
  CStringList list;
  list.AddTail(Conflict("Zeta", "05/03/2026", "x"));
  list.AddTail(Conflict("alpha", "01/03/2026", "y"));
  list.AddTail(Conflict("Beta", "01/03/2026", "z"));
  CConflictDlg dlg;
  dlg.SetConflicts(&list);
  const auto lines = dlg.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first.str(), "On:\t\t01/03/2026 \talpha");
  EXPECT_EQ(lines[1].first.str(), "On:\t\t01/03/2026 \tBeta");
  EXPECT_EQ(lines[2].first.str(), "On:\t\t05/03/2026 \tZeta");

  // A double click shows the whole text the line came from.
  dlg.OnDoubleClick(1);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Conflict Details");
  EXPECT_EQ(ui_.messages[0].text, Conflict("Beta", "01/03/2026", "z").str());
  dlg.OnDoubleClick(3);  // no such line
  EXPECT_EQ(ui_.messages.size(), 1u);

  // OK by default, Cancel when the user cancels; the list is left as it was.
  EXPECT_EQ(DisplayConflictsDialog(nullptr, &list), IDOK);
  ASSERT_EQ(ui_.modals.size(), 1u);
  EXPECT_EQ(ui_.modals[0].dialog, "ConflictDlg");
  EXPECT_EQ(ui_.modals[0].title, "Conflcits detected, Please resolve these in GroupWise");
  EXPECT_EQ(ui_.modals[0].lines[0], "On:\t\t01/03/2026 \talpha");
  ui_.modalAnswers.push_back({0, false, IDCANCEL});
  EXPECT_EQ(DisplayConflictsDialog(nullptr, &list), IDCANCEL);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetHead(), Conflict("Zeta", "05/03/2026", "x"));

  // An empty list, or none: an empty dialog.
  CStringList empty;
  EXPECT_EQ(DisplayConflictsDialog(nullptr, &empty), IDOK);
  EXPECT_TRUE(ui_.modals.back().lines.empty());
  EXPECT_EQ(DisplayConflictsDialog(nullptr, nullptr), IDOK);
}

}  // namespace
