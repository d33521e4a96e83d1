// The settings dialog, run for real on the offscreen display: what it shows
// for a given profile, what OK, Cancel and the controls do to the file.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "configurator/DialogUnits.h"
#include "configurator/resource.h"
#include "configurator/tests/DialogTestEnv.h"
#include "platform/win/Profile.h"

namespace quillet::testing {
namespace {

// The file's lines after OK on a missing profile. FileLines() is compared with the list as a
// whole, so a key that is added, dropped or moved in the write order must change here too.
const QStringList kAllKeysDefault = {
    "DEFAULTTIME=0",      "DEFAULTSTARTTIME=9", "LANG=UK",          "GWiseID=",
    "Conflict=0",         "DaysInFuture=30",    "DaysInPast=7",     "DaysInFutureTodo=30",
    "DaysInPastTodo=7",   "DaysInFutureNotes=30", "DaysInPastNotes=7", "Notes=0",
    "Todo=0",             "Calendar=0"};

constexpr int kConflictIds[] = {IDC_GROUPWISEMASTER, IDC_PILOTMASTER, IDC_IGNORE, IDC_ADD, IDC_NOTIFY};

using SettingsDialog = DialogTest;

// The dialog fills its controls from defaults when there is no file, and OK then stores them, so
// the values checked here reappear in kAllKeysDefault. No conflict button is marked, which is
// stored as Conflict=0.
TEST_F(SettingsDialog, MissingFileShowsDefaultsAndOkWritesEveryKeyInOrder) {
  Open();
  for (const int id : {IDC_DAYSINPAST, IDC_DAYSINPASTTODO, IDC_DAYSINPASTNOTES})
    EXPECT_EQ(Control<QLineEdit>(id)->text(), "7") << id;
  for (const int id : {IDC_DAYSINFUTURE, IDC_DAYSINFUTURETODO, IDC_DAYSINFUTURENOTES})
    EXPECT_EQ(Control<QLineEdit>(id)->text(), "30") << id;
  for (const int id : kConflictIds) EXPECT_FALSE(Control<QRadioButton>(id)->isChecked()) << id;
  auto* combo = Control<QComboBox>(IDC_LANGUAGE);
  EXPECT_EQ(combo->currentText(), "UK - English (United Kingdom)");
  ASSERT_EQ(combo->count(), 32);
  EXPECT_EQ(combo->itemText(0), "?? - Ukranian");
  // Strictly ascending without regard to case, so duplicates fail too. Entry 0 starts with a
  // question mark, which sorts before the letters.
  for (int i = 1; i < combo->count(); ++i)
    EXPECT_LT(QString::compare(combo->itemText(i - 1), combo->itemText(i), Qt::CaseInsensitive), 0);
  EXPECT_EQ(Control<QLineEdit>(IDC_STARTHOUR)->text(), "9");
  EXPECT_EQ(Control<QLineEdit>(IDC_GWISEID)->text(), "");
  EXPECT_FALSE(std::filesystem::exists(ProfilePath())) << "opening writes nothing";

  ClickOK();
  EXPECT_EQ(Dlg().result(), QDialog::Accepted);
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(FileLines(), kAllKeysDefault);
}

TEST_F(SettingsDialog, ControlsHaveTheirKindsCaptionsStatesAndTabOrder) {
  Open();
  EXPECT_EQ(Dlg().windowTitle(), "Quillet - Settings");
  struct Expect {
    int id;
    const char* kind;
    const char* caption;
    bool enabled;
  };
  // The table serves two checks: the state of each control and, by its row order, the tab order.
  // The ids are plain numbers, so the test pins the values and not just the names in resource.h. A
  // null caption means the text is not checked.
  const Expect controls[] = {
      {1, "QPushButton", "OK", true},           {2, "QPushButton", "Cancel", true},
      {57670, "QPushButton", "&Help", true},    {1002, "QLineEdit", nullptr, true},
      {1004, "QLineEdit", nullptr, true},       {1007, "QLineEdit", nullptr, true},
      {1014, "QCheckBox", "Calendar", true},    {1015, "QCheckBox", "ToDo", true},
      {1016, "QCheckBox", "Notes", false},      {1018, "QRadioButton", "GroupWise is Master", true},
      {1019, "QRadioButton", "Pilot is Master", true}, {1020, "QRadioButton", "Ignore", true},
      {1021, "QRadioButton", "Add", true},      {1022, "QRadioButton", "Notify", true},
      {57664, "QPushButton", "About...", true}, {2003, "QLineEdit", nullptr, true},
      {2005, "QLineEdit", nullptr, true},       {2006, "QLineEdit", nullptr, true},
      {1008, "QLineEdit", nullptr, true},       {2025, "QComboBox", nullptr, true},
      {1026, "QLineEdit", nullptr, false},      {1033, "QCheckBox", "Untimed Start (Hour)", false},
  };
  QStringList expectedOrder;
  for (const Expect& c : controls) {
    SCOPED_TRACE(c.id);
    QWidget* w = Control<QWidget>(c.id);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), c.kind);
    if (c.caption) {
      EXPECT_EQ(w->property("text").toString(), c.caption);
    }
    EXPECT_EQ(w->isEnabled(), c.enabled);
    expectedOrder << QString::number(c.id);
  }
  EXPECT_TRUE(Control<QPushButton>(1)->isDefault());
  EXPECT_TRUE(Control<QComboBox>(2025)->isEditable());

  // The focus chain visits the controls in the order of the table.
  QStringList order;
  // Qt's focus chain is a ring that also holds widgets missing from the table, so those are
  // skipped. The walk ends once each listed control was met, or on coming back to OK (id 1), which
  // keeps it finite when one is missing.
  for (QWidget* w = Control<QWidget>(1); order.size() < expectedOrder.size(); w = w->nextInFocusChain()) {
    if (expectedOrder.contains(w->objectName()) && !order.contains(w->objectName())) order << w->objectName();
    if (w->nextInFocusChain() == Control<QWidget>(1)) break;
  }
  EXPECT_EQ(order, expectedOrder);
  EXPECT_EQ(Dlg().focusWidget(), Control<QWidget>(1)) << "the first control has the focus";
}

TEST_F(SettingsDialog, LayoutFollowsDialogUnitsOfTheFont) {
  Open();
  // Built from the dialog's own font, so the expected pixels follow whatever font the test machine
  // has.
  const CDialogUnits u(Dlg().font());
  EXPECT_EQ(Dlg().size(), u.Size(271, 266));
  struct Place {
    int id, x, y, cx, cy;
  };
  const Place places[] = {{1, 210, 56, 50, 14},     {2, 210, 75, 50, 14},    {57670, 210, 94, 50, 14},
                          {1002, 87, 192, 31, 15},  {1004, 87, 209, 31, 15}, {1007, 62, 47, 77, 12},
                          {1014, 25, 63, 45, 10},   {1018, 24, 98, 85, 10},  {1022, 124, 115, 39, 10},
                          {2006, 197, 192, 31, 15}, {1026, 114, 163, 40, 12}, {1033, 24, 163, 77, 12}};
  for (const Place& p : places) EXPECT_EQ(Control<QWidget>(p.id)->geometry(), u.Rect(p.x, p.y, p.cx, p.cy)) << p.id;
  // The drop-down keeps its design width and position; its height is the font's.
  EXPECT_EQ(Control<QWidget>(2025)->pos(), u.Rect(62, 31, 118, 80).topLeft());

  // Group boxes sit below the controls they frame, so those stay clickable.
  auto* days = Control<QLineEdit>(IDC_DAYSINPAST);
  EXPECT_EQ(Dlg().childAt(days->geometry().center()), days);
}

TEST(DialogUnits, ConvertLikeTheWindowsDialogManager) {
  const CDialogUnits u(6, 13);  // an 8-point sans-serif face
  // Horizontal units are quarters of the character width, vertical ones eighths of its height:
  // 210*6/4 = 315, 56*13/8 = 91, 50*6/4 = 75, and 14*13/8 = 22.75 gives 23.
  EXPECT_EQ(u.Rect(210, 56, 50, 14), QRect(315, 91, 75, 23));
  // 271*6/4 = 406.5 goes up to 407, while 266*13/8 = 432.25 goes down to 432.
  EXPECT_EQ(u.Size(271, 266), QSize(407, 432));
  EXPECT_EQ(u.Y(1), 2);  // 13/8 rounds up
  EXPECT_EQ(u.X(1), 2);  // 6/4 = 1.5 rounds away from zero
}

struct LanguageCase {
  const char* typed;
  const char* shown;
  bool beeps;
  const char* stored;
};

// Typed text is completed to the first entry in the list that it begins: "u" fits both UK and US,
// and UK comes first. Text that begins no entry stays as typed, beeps, and is stored as it stands.
TEST_F(SettingsDialog, TypingCompletesTheLanguageOrBeeps) {
  const LanguageCase cases[] = {
      {"ze", "ze", true, "ze"},
      {"u", "UK - English (United Kingdom)", false, "UK"},
      {"?", "?? - Ukranian", false, "??"},
      {"h", "HE - Hebrew", false, "HE"},
      {"Z", "Z", true, "Z"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.typed);
    beeps_ = 0;
    Open();
    auto* edit = Control<QComboBox>(IDC_LANGUAGE)->lineEdit();
    // After the first round the dialog opens with the language the previous round stored, so the
    // box is emptied before typing.
    edit->clear();
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(Control<QComboBox>(IDC_LANGUAGE)->currentText(), c.shown);
    EXPECT_EQ(beeps_ > 0, c.beeps);
    ClickOK();
    EXPECT_EQ(Value("LANG"), c.stored);
  }
}

// The stored code is matched without regard to case: "us" selects the US entry, and OK writes it
// back as "US". An unknown code is shown as it is, and an empty value stays empty instead of
// turning into the default UK.
TEST_F(SettingsDialog, StoredLanguageSelectsItsEntry) {
  const std::pair<const char*, const char*> cases[] = {
      {"??", "?? - Ukranian"}, {"us", "US - English (United States)"}, {"ze", "ze"}, {"", ""}};
  for (const auto& [stored, shown] : cases) {
    SCOPED_TRACE(stored);
    WriteSettings(std::string("LANG=") + stored + "\r\n");
    Open();
    EXPECT_EQ(Control<QComboBox>(IDC_LANGUAGE)->currentText(), shown);
    ClickOK();
    EXPECT_EQ(Value("LANG"), QString(shown).left(2).toStdString()) << "OK writes the code back";
  }
}

struct FieldCase {
  int id;
  const char* key;
  const char* text;
  const char* message;  // nullptr: accepted
};

TEST_F(SettingsDialog, OkValidatesEveryDigitField) {
  // 2500 is the last value accepted for past notes, 25000 for DaysInFuture. The 2600 rows show
  // that the smaller limit does not hold for the other day fields. An empty text and eleven
  // digits, too big for a 32-bit int, both get the message without a range.
  const FieldCase cases[] = {
      {IDC_DAYSINPASTNOTES, "DaysInPastNotes", "2600", "Please enter an integer between 0 and 2500."},
      {IDC_DAYSINPASTNOTES, "DaysInPastNotes", "2500", nullptr},
      {IDC_DAYSINPAST, "DaysInPast", "2600", nullptr},
      {IDC_DAYSINFUTURE, "DaysInFuture", "2600", nullptr},
      {IDC_DAYSINPASTTODO, "DaysInPastTodo", "2600", nullptr},
      {IDC_DAYSINFUTURETODO, "DaysInFutureTodo", "2600", nullptr},
      {IDC_DAYSINFUTURENOTES, "DaysInFutureNotes", "2600", nullptr},
      {IDC_DAYSINFUTURE, "DaysInFuture", "25000", nullptr},
      {IDC_DAYSINFUTURE, "DaysInFuture", "25001", "Please enter an integer between 0 and 25000."},
      {IDC_DAYSINPASTTODO, "DaysInPastTodo", "", "Please enter an integer."},
      {IDC_DAYSINPAST, "DaysInPast", "99999999999", "Please enter an integer."},
      {IDC_STARTHOUR, "DEFAULTSTARTTIME", "", "Please enter an integer."},
      {IDC_STARTHOUR, "DEFAULTSTARTTIME", "4711", nullptr},  // no range
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    // Drops what an accepted row before this one stored, so that the checks below speak of this
    // row alone.
    std::filesystem::remove(ProfilePath());
    WriteSettings("DEFAULTTIME=1\r\n");  // so the start-hour edit is enabled
    const std::string before = ReadFile(ProfilePath());
    messages_.clear();
    Open();
    auto* edit = Control<QLineEdit>(c.id);
    edit->clear();
    QTest::keyClicks(edit, c.text);
    // The whole text must have got past the field's key filter; otherwise OK would be judging a
    // different text.
    ASSERT_EQ(edit->text(), c.text);
    ClickOK();
    if (c.message) {
      EXPECT_EQ(messages_, QStringList{c.message});
      EXPECT_TRUE(Dlg().isVisible()) << "the dialog stays open";
      EXPECT_EQ(Dlg().focusWidget(), edit);
      EXPECT_EQ(ReadFile(ProfilePath()), before) << "nothing is written";
    } else {
      EXPECT_TRUE(messages_.isEmpty());
      EXPECT_EQ(Dlg().result(), QDialog::Accepted);
      EXPECT_EQ(Value(c.key), c.text);
    }
  }
}

// The letter, the minus sign and the blank are dropped while the digits around them stay, so a
// negative number cannot be typed. The user id is free text and has no validator.
TEST_F(SettingsDialog, DigitFieldsTakeOnlyDigits) {
  Open();
  auto* edit = Control<QLineEdit>(IDC_DAYSINFUTURENOTES);
  edit->clear();
  QTest::keyClicks(edit, "1a-2 3");
  EXPECT_EQ(edit->text(), "123");
  EXPECT_EQ(Control<QLineEdit>(IDC_GWISEID)->validator(), nullptr);
}

// Pairs each button with the number its choice stores; these do not follow the order of the ids.
// Each round starts from Add, so a click on another button has an earlier mark to clear.
TEST_F(SettingsDialog, ConflictButtonsAreExclusiveAndStoreTheirMode) {
  const std::pair<int, int> buttons[] = {{IDC_GROUPWISEMASTER, 1005}, {IDC_PILOTMASTER, 1004},
                                         {IDC_IGNORE, 1002},          {IDC_ADD, 1001},
                                         {IDC_NOTIFY, 1003}};
  for (const auto& [id, mode] : buttons) {
    SCOPED_TRACE(id);
    WriteSettings("Conflict=1001\r\n");
    Open();
    EXPECT_TRUE(Control<QRadioButton>(IDC_ADD)->isChecked());
    QTest::mouseClick(Control<QRadioButton>(id), Qt::LeftButton);
    QTest::mouseClick(Control<QRadioButton>(id), Qt::LeftButton);  // a second click keeps it on
    for (const int other : kConflictIds) EXPECT_EQ(Control<QRadioButton>(other)->isChecked(), other == id) << other;
    ClickOK();
    EXPECT_EQ(Value("Conflict"), std::to_string(mode));
  }
}

// A 0, a number just past the known modes and a text that is no number each leave the buttons
// unmarked. The 0 in the second column equals no button id, so the loop then expects each one to
// be off.
TEST_F(SettingsDialog, StoredConflictChecksItsButtonOrNone) {
  const std::pair<const char*, int> cases[] = {{"1004", IDC_PILOTMASTER}, {"1005", IDC_GROUPWISEMASTER},
                                               {"0", 0}, {"1006", 0}, {"abc", 0}};
  for (const auto& [stored, checked] : cases) {
    SCOPED_TRACE(stored);
    WriteSettings(std::string("Conflict=") + stored + "\r\n");
    Open();
    for (const int id : kConflictIds) EXPECT_EQ(Control<QRadioButton>(id)->isChecked(), id == checked) << id;
  }
  // With no button chosen OK writes 0 back.
  WriteSettings("Conflict=0\r\n");
  Open();
  ClickOK();
  EXPECT_EQ(Value("Conflict"), "0");
}

// The user cannot change Notes or the untimed-start box, yet OK writes their keys too, so the
// loaded values must pass through the dialog. DEFAULTTIME=1 also enables the start-hour edit, and
// 0 disables it.
TEST_F(SettingsDialog, DisabledBoxesAreWrittenBackAsRead) {
  WriteSettings("Notes=1\r\nDEFAULTTIME=1\r\nDEFAULTSTARTTIME=14\r\nCalendar=2\r\nTodo=0\r\n");
  Open();
  EXPECT_TRUE(Control<QCheckBox>(IDC_NOTES)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(IDC_UNTIMEDSTART)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(IDC_NOTES)->isEnabled());
  EXPECT_FALSE(Control<QCheckBox>(IDC_UNTIMEDSTART)->isEnabled());
  EXPECT_TRUE(Control<QLineEdit>(IDC_STARTHOUR)->isEnabled()) << "the start hour follows the stored box";
  EXPECT_TRUE(Control<QCheckBox>(IDC_CALENDAR)->isChecked()) << "any non-zero value ticks the box";
  // Clicking a disabled box changes nothing.
  QTest::mouseClick(Control<QCheckBox>(IDC_NOTES), Qt::LeftButton);
  QTest::mouseClick(Control<QCheckBox>(IDC_UNTIMEDSTART), Qt::LeftButton);
  ClickOK();
  EXPECT_EQ(Value("Notes"), "1");
  EXPECT_EQ(Value("DEFAULTTIME"), "1");
  EXPECT_EQ(Value("DEFAULTSTARTTIME"), "14");
  // A tick box keeps just on or off, so the stored 2 comes back as 1.
  EXPECT_EQ(Value("Calendar"), "1");

  WriteSettings("Notes=0\r\nDEFAULTTIME=0\r\n");
  Open();
  EXPECT_FALSE(Control<QLineEdit>(IDC_STARTHOUR)->isEnabled());
  ClickOK();
  EXPECT_EQ(Value("Notes"), "0");
  EXPECT_EQ(Value("DEFAULTTIME"), "0");
}

TEST_F(SettingsDialog, CancelEscapeAndCloseWriteNothing) {
  // The profile lacks many keys and holds a comment, so comparing the whole text reveals even a
  // write that changes no setting.
  WriteSettings("DaysInPast=3\r\nLANG=FR\r\n; a comment the user keeps\r\n");
  const std::string before = ReadFile(ProfilePath());
  const std::function<void(CQuilletDlg&)> closers[] = {
      [this](CQuilletDlg&) { Control<QPushButton>(IDCANCEL)->click(); },
      [](CQuilletDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
      [](CQuilletDlg& d) { d.close(); },
  };
  for (const auto& closeIt : closers) {
    Open();
    // One change of each kind, a text, a tick and a radio choice, so that closing has something to
    // discard.
    Control<QLineEdit>(IDC_DAYSINPAST)->setText("99");
    Control<QCheckBox>(IDC_CALENDAR)->click();
    Control<QRadioButton>(IDC_NOTIFY)->click();
    closeIt(Dlg());
    EXPECT_FALSE(Dlg().isVisible());
    EXPECT_EQ(Dlg().result(), QDialog::Rejected);
    EXPECT_EQ(ReadFile(ProfilePath()), before);
  }
  std::filesystem::remove(ProfilePath());
  Open();
  Control<QPushButton>(IDCANCEL)->click();
  EXPECT_FALSE(std::filesystem::exists(ProfilePath())) << "no file is created";
}

TEST_F(SettingsDialog, EnterInAFieldPressesOk) {
  for (const int id : {IDC_GWISEID, IDC_DAYSINPAST, IDC_LANGUAGE}) {
    SCOPED_TRACE(id);
    // With the file gone, its existence at the end proves that this round's Enter saved it.
    std::filesystem::remove(ProfilePath());
    Open();
    QWidget* field = Control<QWidget>(id);
    // An editable combo box takes its keys in an inner line edit, so Enter is sent there.
    if (auto* combo = qobject_cast<QComboBox*>(field)) field = combo->lineEdit();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(Dlg().result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::exists(ProfilePath()));
  }
}

// Reads the saved file through the profile calls, independently of the dialog's loading, and then
// opens the dialog again to check that it understands its own file.
TEST_F(SettingsDialog, ConduitsReadWhatTheDialogWrote) {
  Open();
  Control<QLineEdit>(IDC_DAYSINPAST)->setText("12");
  Control<QLineEdit>(IDC_DAYSINFUTURE)->setText("45");
  Control<QLineEdit>(IDC_DAYSINPASTTODO)->setText("3");
  Control<QLineEdit>(IDC_DAYSINFUTURETODO)->setText("25000");
  Control<QLineEdit>(IDC_GWISEID)->setText(QString::fromUtf8("jmüller-long"));
  Control<QCheckBox>(IDC_CALENDAR)->click();
  Control<QCheckBox>(IDC_TODO)->click();
  Control<QRadioButton>(IDC_PILOTMASTER)->click();
  Control<QComboBox>(IDC_LANGUAGE)->setCurrentText("FR - French (France)");
  ClickOK();
  ASSERT_EQ(Dlg().result(), QDialog::Accepted);

  // The conduits' file name, keys and defaults.
  const char* ini = "quillet.ini";
  // Apart from LOGLEVEL, the defaults passed below differ from the values expected, so a key that
  // was not written fails its check.
  auto num = [ini](const char* key, int deflt) {
    return static_cast<int>(GetPrivateProfileInt("GROUPWISE", key, deflt, ini));
  };
  auto text = [ini](const char* key, const char* deflt) {
    char buf[64];
    GetPrivateProfileString("GROUPWISE", key, deflt, buf, sizeof buf, ini);
    return std::string(buf);
  };
  EXPECT_EQ(num("DaysInPast", 0), 12);
  EXPECT_EQ(num("DaysInFuture", 0), 45);
  EXPECT_EQ(num("DaysInPastTodo", 0), 3);
  EXPECT_EQ(num("DaysInFutureTodo", 0), 25000);
  // OK writes this key as Conflict; profile lookups ignore the case of key names.
  EXPECT_EQ(num("CONFLICT", 1001), 1004);
  EXPECT_EQ(num("Calendar", 0), 1);
  EXPECT_EQ(num("Todo", 0), 1);
  EXPECT_EQ(num("LOGLEVEL", 1), 1) << "keys the dialog does not own stay absent";
  EXPECT_EQ(text("LANG", "UK"), "FR");
  // In Windows-1252 the ü is the single byte FC, in UTF-8 it would be two. The escape ends there
  // because l is no hex digit.
  EXPECT_EQ(text("GWiseID", ""), "jm\xFCller-long") << "the file holds Windows-1252 text";

  // And the dialog reads back what it wrote.
  Open();
  EXPECT_EQ(Control<QLineEdit>(IDC_GWISEID)->text(), QString::fromUtf8("jmüller-long"));
  EXPECT_TRUE(Control<QRadioButton>(IDC_PILOTMASTER)->isChecked());
  EXPECT_EQ(Control<QComboBox>(IDC_LANGUAGE)->currentText(), "FR - French (France)");
}

// OK updates the dialog's own keys and must leave the others as they were. The id of 3000
// characters shows that neither loading nor saving shortens it.
TEST_F(SettingsDialog, OtherKeysAndALongUserIdSurviveOk) {
  const std::string longId(3000, 'x');
  WriteSettings("LOGLEVEL=9\r\nAutoDelete=1\r\nLibVer=Lib Version - 1.07 Sep 23 1998 22:43:54\r\nGWiseID=" +
                longId + "\r\n");
  Open();
  EXPECT_EQ(Control<QLineEdit>(IDC_GWISEID)->text().size(), 3000);
  ClickOK();
  EXPECT_EQ(Value("LOGLEVEL"), "9");
  EXPECT_EQ(Value("AutoDelete"), "1");
  char buf[4096];
  GetPrivateProfileString("GROUPWISE", "GWiseID", "", buf, sizeof buf, "Quillet.INI");
  EXPECT_EQ(std::string(buf), longId);
  GetPrivateProfileString("GROUPWISE", "LibVer", "", buf, sizeof buf, "Quillet.INI");
  EXPECT_EQ(std::string(buf), "Lib Version - 1.07 Sep 23 1998 22:43:54");
}

// Written raw, this text would become two lines, the second a LOGLEVEL entry. Reading the default
// 1 and not 99 shows that no such key came into being.
TEST_F(SettingsDialog, ALineBreakInTheUserIdCannotAddAKey) {
  Open();
  Control<QLineEdit>(IDC_GWISEID)->setText("abc\nLOGLEVEL=99");
  ClickOK();
  EXPECT_EQ(GetPrivateProfileInt("GROUPWISE", "LOGLEVEL", 1, "quillet.ini"), 1u);
}

// Two dialogs share one file, each with a profile object of its own. An OK writes the values its
// own dialog shows, so after the second saved 2 the first replaces it with 1.
TEST_F(SettingsDialog, TheLastDialogClosedWithOkDecides) {
  CSettingsProfile other("Quillet.INI");
  CQuilletDlg first(other, nullptr, {[] {}, [](QWidget*, const QString&) {}});
  Open();  // the second
  // Control() serves the fixture's dialog, so the controls of this one are found by object name,
  // which is the id as decimal text.
  first.findChild<QLineEdit*>(QString::number(IDC_DAYSINPAST))->setText("1");
  Control<QLineEdit>(IDC_DAYSINPAST)->setText("2");
  ClickOK();
  first.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(Value("DaysInPast"), "1");
}

TEST_F(SettingsDialog, AFileThatCannotBeWrittenIsReportedAndTheDialogStaysOpen) {
  // The Windows directory lies below a plain file, so nothing can be created there.
  WriteFile(Root() / "blocker", "x");
  // This stops a root user as well, whom a write-protected folder would not.
  setenv("QUILLET_WINDIR", (Root() / "blocker" / "windows").c_str(), 1);
  Open();
  ClickOK();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith("The settings could not be saved")) << messages_[0].toStdString();
  EXPECT_TRUE(Dlg().isVisible());
  Control<QPushButton>(IDCANCEL)->click();
  EXPECT_FALSE(Dlg().isVisible());
}

TEST_F(SettingsDialog, HelpOpensTheSettingsTopicAndClosesWithTheDialog) {
  Open();
  Control<QPushButton>(ID_HELP)->click();
  // QPointer turns null when its object is destroyed, so the last check can ask whether the window
  // is gone without touching it.
  QPointer<QTextBrowser> help = Dlg().HelpWindow();
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->source().fragment(), "topic100");
  EXPECT_TRUE(help->toPlainText().contains("Conflict Resolution"));
  QTest::keyClick(&Dlg(), Qt::Key_F1);
  EXPECT_EQ(Dlg().HelpWindow(), help.data()) << "one help window";
  dlg_.reset();
  EXPECT_FALSE(help);
}

TEST_F(SettingsDialog, MinimisedDialogPaintsItsIconCentred) {
  Open();
  auto paintOwn = [this] {
    QImage img(Dlg().size(), QImage::Format_ARGB32_Premultiplied);
    // Magenta marks whatever the paint leaves untouched.
    img.fill(Qt::magenta);
    Dlg().render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground);  // the dialog's own paint only
    return img;
  };
  const QImage icon = Dlg().windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Centres a 32 by 32 icon, with an odd remainder rounded up: a width of 407 gives (407 - 32 + 1)
  // / 2 = 188.
  const QPoint origin((Dlg().width() - 32 + 1) / 2, (Dlg().height() - 32 + 1) / 2);
  const QPoint inIcon(16, 16);  // a point of the icon's picture
  // If the icon had the background's colour at this point, the checks below could not tell a
  // painted icon from none.
  ASSERT_NE(icon.pixel(inIcon), Dlg().palette().window().color().rgb());

  const QImage normal = paintOwn();
  EXPECT_EQ(normal.pixel(origin + inIcon), Dlg().palette().window().color().rgb());

  Dlg().showMinimized();
  const QImage minimised = paintOwn();
  EXPECT_EQ(minimised.pixel(origin + inIcon), icon.pixel(inIcon));
  // This corner lies outside the icon, so it would still be magenta if the icon alone were drawn.
  EXPECT_EQ(minimised.pixel(2, 2), Dlg().palette().window().color().rgb()) << "the background is erased";
}

TEST_F(SettingsDialog, AboutBoxShowsItsPictureAndClosesWithOk) {
  Open();
  bool seen = false;
  // The click on About blocks until the box closes, so the checks are queued first and run inside
  // the box's own event loop. Their click on OK ends that loop.
  QTimer::singleShot(0, [&] {
    QWidget* about = QApplication::activeModalWidget();
    ASSERT_NE(about, nullptr);
    ASSERT_NE(about, &Dlg());
    const CDialogUnits u(about->font());
    EXPECT_EQ(about->size(), u.Size(258, 191));
    auto* picture = about->findChild<QLabel*>("picture134");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), u.Rect(7, 7, 247, 178));
    EXPECT_FALSE(picture->pixmap().isNull());
    auto* ok = about->findChild<QPushButton*>("1");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->geometry(), u.Rect(188, 28, 58, 16));
    EXPECT_TRUE(ok->isDefault());
    // A failed ASSERT leaves the lambda early, so this is set only when the checks above it were
    // reached.
    seen = true;
    ok->click();
  });
  Control<QPushButton>(ID_APP_ABOUT)->click();  // returns when the box closes
  EXPECT_TRUE(seen);
  EXPECT_TRUE(Dlg().isVisible());
}

}  // namespace
}  // namespace quillet::testing
