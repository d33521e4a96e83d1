/*
 * Lets the user edit the conduits' settings and stores them when OK is pressed. The constructor
 * builds the controls, then loads the profile into members, and UpdateData carries values between
 * members and controls in either direction. OK pulls the fields into the members, checking the
 * numbers on the way, and writes the members to the profile only if all of them pass; Cancel
 * writes nothing. The handlers for language, conflict mode and untimed start keep member and
 * control in step while the user works.
 */
#include "configurator/QuilletDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QTextBrowser>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "configurator/AboutDlg.h"
#include "configurator/Pictures.h"
#include "configurator/SettingsProfile.h"
#include "configurator/resource.h"

// The help page is compiled into the program (Quillet.qrc); naming its
// resource here keeps it linked in from the static library.
static void LoadHelpResource() { Q_INIT_RESOURCE(Quillet); }

namespace {

constexpr char kSection[] = "GROUPWISE";
constexpr int kDayLimit = 25000;
// The upper limit for the days in the past of the notes, a tenth of the limit for the other day
// fields.
constexpr int kNotesPastLimit = 2500;

// The dialog's design font; where the desktop lacks it, the font matcher
// picks the nearest sans-serif face and the dialog units follow that face.
QFont DialogFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// Parses what a digits-only field holds the way the field exchange does:
// blanks around an optional sign and at least one digit, nothing else, and
// the value must fit an int.
bool ParseInt(const QString& text, int* value) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) neg = t[i++] == u'-';
  // Catches an empty field and a lone sign, which the field's validator or a plain digit loop
  // would let through.
  if (i == t.size()) return false;
  long long n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
    n = n * 10 + (t[i].unicode() - u'0');
    // Checked after each digit, so n cannot overflow however long the text is. The extra 1 admits
    // 2147483648, which is valid only behind a minus sign; the check after the loop rejects it
    // without one.
    if (n > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (neg) n = -n;
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
  *value = static_cast<int>(n);
  return true;
}

}  // namespace

// The dialog beeps and shows messages only through these callbacks, so a caller can pass others to
// the constructor.
CQuilletDlg::Environment CQuilletDlg::DefaultEnvironment() {
  Environment env;
  env.beep = [] { QApplication::beep(); };
  env.messageBox = [](QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quillet"), text, QMessageBox::Ok, parent);
    box.exec();
  };
  return env;
}

// The first two characters of an entry are the code that SaveSettings stores and by which
// SelectString finds the entry again, so they must stay distinct and in front.
const QStringList& CQuilletDlg::Languages() {
  static const QStringList list = {
      QStringLiteral("AF - Afrikaans"),
      QStringLiteral("AR - Arabic"),
      QStringLiteral("CA - Catalan"),
      QStringLiteral("HR - Croatian"),
      QStringLiteral("CZ - Czech"),
      QStringLiteral("DK - Danish"),
      QStringLiteral("NL - Dutch"),
      QStringLiteral("UK - English (United Kingdom)"),
      QStringLiteral("US - English (United States)"),
      QStringLiteral("OZ - English (Australia)"),
      QStringLiteral("CE - English (Canada)"),
      QStringLiteral("SU - Finnish"),
      QStringLiteral("CF - French (Canada)"),
      QStringLiteral("FR - French (France)"),
      QStringLiteral("GA - Galacian"),
      QStringLiteral("DE - German (Germany)"),
      QStringLiteral("SD - German (Switzerland)"),
      QStringLiteral("GR - Greek"),
      QStringLiteral("HE - Hebrew"),
      QStringLiteral("HH - Hungarian"),
      QStringLiteral("IS - Icelandic"),
      QStringLiteral("IT - Italian"),
      QStringLiteral("NO - Norwegian"),
      QStringLiteral("PL - Polish"),
      QStringLiteral("BR - Portuguese (Brazil)"),
      QStringLiteral("PO - Portuguese (Portugal)"),
      QStringLiteral("RU - Russian"),
      QStringLiteral("SL - Slovak"),
      QStringLiteral("ES - Spain"),
      QStringLiteral("SV - Swedish"),
      QStringLiteral("TK - Turkish"),
      QStringLiteral("?? - Ukranian"),
  };
  return list;
}

// The anchor is built from the help topic's number, so the page needs an anchor of that name for
// Help to open at the right place.
QString CQuilletDlg::HelpSource() {
  return QStringLiteral("qrc:/help/Quillet.html#topic%1").arg(IDH_SETTINGS);
}

CQuilletDlg::CQuilletDlg(CSettingsProfile& profile, QWidget* parent, Environment env)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_Profile(profile),
      m_Env(std::move(env)),
      m_Units(DialogFont()),
      m_hIcon(Pictures::AppIcon()) {
  // Set before the controls are created: they inherit this font, and the language list's length is
  // computed from its height.
  setFont(DialogFont());
  setWindowTitle(QStringLiteral("Quillet - Settings"));
  setWindowIcon(m_hIcon);
  setModal(true);
  setFixedSize(m_Units.Size(271, 266));
  // The controls must exist before OnInitDialog, which fills them.
  CreateControls();
  OnInitDialog();
}

CQuilletDlg::~CQuilletDlg() {
  // The help window is a top-level window of its own; it goes with the dialog.
  if (m_HelpWindow) {
    m_HelpWindow->close();
    // Closing merely schedules the deletion for the event loop, and the program runs none after
    // this dialog, so the window is deleted here at once.
    delete m_HelpWindow.data();
  }
}

void CQuilletDlg::CreateControls() {
  const CDialogUnits& u = m_Units;
  // Positions are in dialog units. The control's number becomes its object name, by which it can
  // be looked up; 0 leaves it unnamed.
  auto place = [&](QWidget* w, int id, int x, int y, int cx, int cy) {
    if (id) w->setObjectName(QString::number(id));
    w->setGeometry(u.Rect(x, y, cx, cy));
  };
  auto button = [&](int id, const char* caption, int x, int y) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    // In a QDialog push buttons are auto-default unless told otherwise, and a focused Cancel or
    // Help would then take the Enter key from OK.
    b->setAutoDefault(false);
    place(b, id, x, y, 50, 14);
    return b;
  };
  auto digits = [&](int id, int x, int y, int cx, int cy) {
    auto* e = new QLineEdit(this);
    // Restricts typing to digits but lets the field be empty, which ExchangeInt reports. It does
    // not filter setText, so a negative number from the profile still appears.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    place(e, id, x, y, cx, cy);
    return e;
  };
  auto label = [&](const char* caption, int x, int y, int cx, int cy,
                   Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    auto* l = new QLabel(QString::fromUtf8(caption), this);
    l->setAlignment(align);
    place(l, 0, x, y, cx, cy);
    return l;
  };
  // Group boxes only frame their neighbours: they sit below every other
  // control and let clicks through.
  auto group = [&](const char* caption, int x, int y, int cx, int cy) {
    auto* g = new QGroupBox(QString::fromUtf8(caption), this);
    g->setAttribute(Qt::WA_TransparentForMouseEvents);
    g->setFocusPolicy(Qt::NoFocus);
    place(g, 0, x, y, cx, cy);
    g->lower();
    return g;
  };
  auto check = [&](int id, const char* caption, int x, int y, int cx, int cy) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), this);
    place(c, id, x, y, cx, cy);
    return c;
  };
  // Each radio button is a group of its own: the dialog keeps the five
  // mutually exclusive itself (OnConflict).
  auto radio = [&](int id, const char* caption, int x, int y, int cx, int mode) {
    auto* r = new QRadioButton(QString::fromUtf8(caption), this);
    r->setAutoExclusive(false);
    place(r, id, x, y, cx, 10);
    // Uses clicked, which setChecked does not emit, so CheckConflictButtons can set the buttons
    // without calling OnConflict again.
    connect(r, &QRadioButton::clicked, this, [this, mode] { OnConflict(mode); });
    return r;
  };

  // In tab order.
  m_OK = button(IDOK, "OK", 210, 56);
  m_OK->setDefault(true);
  m_Cancel = button(IDCANCEL, "Cancel", 210, 75);
  m_Help = button(ID_HELP, "&Help", 210, 94);
  m_EditDaysInPast = digits(IDC_DAYSINPAST, 87, 192, 31, 15);
  label("Days in Past", 23, 197, 50, 10);
  m_EditDaysInFuture = digits(IDC_DAYSINFUTURE, 87, 209, 31, 15);
  label("Days in Future", 23, 214, 50, 10);
  group("Date Range", 17, 150, 243, 87);
  group("GroupWise", 17, 15, 168, 68);
  m_EditGWiseID = new QLineEdit(this);
  // QLineEdit cuts text at 32767 characters by default; a longer stored ID would be shortened on
  // loading and written back that way.
  m_EditGWiseID->setMaxLength(std::numeric_limits<int>::max());
  place(m_EditGWiseID, IDC_GWISEID, 62, 47, 77, 12);
  label("UserID", 25, 48, 26, 11);
  auto* picture = new QLabel(this);
  picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  picture->setLineWidth(1);
  place(picture, 0, 209, 17, 36, 33);
  picture->setObjectName(QStringLiteral("picture%1").arg(IDB_PRODUCT));
  // The frame is set first because contentsRect leaves it out; the picture is painted for exactly
  // the space inside.
  picture->setPixmap(QPixmap::fromImage(Pictures::ProductPicture(picture->contentsRect().size())));
  group("Conflict Resolution", 19, 88, 166, 58);
  m_CheckCalendar = check(IDC_CALENDAR, "Calendar", 25, 63, 45, 10);
  m_CheckTodo = check(IDC_TODO, "ToDo", 84, 63, 38, 10);
  m_CheckNotes = check(IDC_NOTES, "Notes", 145, 63, 35, 10);
  // The box stays disabled: it shows the stored value, and OK writes that value back.
  m_CheckNotes->setEnabled(false);
  m_RadioGroupWise = radio(IDC_GROUPWISEMASTER, "GroupWise is Master", 24, 98, 85, CONFLICT_GROUPWISE);
  m_RadioPilot = radio(IDC_PILOTMASTER, "Pilot is Master", 24, 114, 85, CONFLICT_PILOT);
  m_RadioIgnore = radio(IDC_IGNORE, "Ignore", 24, 130, 39, CONFLICT_IGNORE);
  m_RadioAdd = radio(IDC_ADD, "Add", 124, 98, 36, CONFLICT_ADD);
  m_RadioNotify = radio(IDC_NOTIFY, "Notify", 124, 115, 39, CONFLICT_NOTIFY);
  m_About = button(ID_APP_ABOUT, "About...", 210, 114);
  m_EditDaysInPastTodo = digits(IDC_DAYSINPASTTODO, 139, 192, 31, 15);
  m_EditDaysInFutureTodo = digits(IDC_DAYSINFUTURETODO, 139, 209, 31, 15);
  label("Calendar", 87, 180, 31, 10, Qt::AlignHCenter | Qt::AlignTop);
  label("Todo", 139, 180, 31, 10, Qt::AlignHCenter | Qt::AlignTop);
  label("Notes", 197, 180, 31, 10, Qt::AlignHCenter | Qt::AlignTop);
  m_EditDaysInPastNotes = digits(IDC_DAYSINPASTNOTES, 197, 192, 31, 15);
  m_EditDaysInFutureNotes = digits(IDC_DAYSINFUTURENOTES, 197, 209, 31, 15);

  // A drop-down combo's height in the design is that of its open list; the
  // closed box is as high as its font needs.
  m_ComboLanguage = new QComboBox(this);
  m_ComboLanguage->setEditable(true);
  // Text typed by the user is never added to the list.
  m_ComboLanguage->setInsertPolicy(QComboBox::NoInsert);
  m_ComboLanguage->setCompleter(nullptr);  // completion is the dialog's own (OnEditChangeLanguage)
  m_ComboLanguage->setObjectName(QString::number(IDC_LANGUAGE));
  const QRect comboRect = u.Rect(62, 31, 118, 80);
  m_ComboLanguage->setGeometry(comboRect.x(), comboRect.y(), comboRect.width(),
                               m_ComboLanguage->sizeHint().height());
  // The 80 units are ten character heights: with a font 13 pixels high, 80 * 13 / 8 = 130 and 130
  // / 13 = 10 visible entries. The inner qMax prevents a division by zero.
  m_ComboLanguage->setMaxVisibleItems(qMax(1, comboRect.height() / qMax(1, fontMetrics().height())));
  // textEdited fires only for the user's own edits, so the text that SelectString sets does not
  // call the handler again.
  connect(m_ComboLanguage->lineEdit(), &QLineEdit::textEdited, this, &CQuilletDlg::OnEditChangeLanguage);

  m_EditStartHour = digits(IDC_STARTHOUR, 114, 163, 40, 12);
  // Only the initial state; OnInitDialog enables the field if the stored DEFAULTTIME is not zero.
  m_EditStartHour->setEnabled(false);
  label("Language", 25, 32, 32, 11);
  m_CheckUntimedStart = check(IDC_UNTIMEDSTART, "Untimed Start (Hour)", 24, 163, 77, 12);
  m_CheckUntimedStart->setEnabled(false);
  connect(m_CheckUntimedStart, &QCheckBox::clicked, this, &CQuilletDlg::OnUntimedStart);

  connect(m_OK, &QPushButton::clicked, this, &CQuilletDlg::OnOK);
  connect(m_Cancel, &QPushButton::clicked, this, &CQuilletDlg::reject);
  connect(m_Help, &QPushButton::clicked, this, &CQuilletDlg::OnHelp);
  // Gives the desktop's usual help key the same effect as the Help button.
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, &CQuilletDlg::OnHelp);
  connect(m_About, &QPushButton::clicked, this, &CQuilletDlg::OnAbout);

  // Tab order is the order above; state it so that a later change of the
  // creation order cannot change it.
  QWidget* const order[] = {m_OK, m_Cancel, m_Help, m_EditDaysInPast, m_EditDaysInFuture,
                            m_EditGWiseID, m_CheckCalendar, m_CheckTodo, m_CheckNotes,
                            m_RadioGroupWise, m_RadioPilot, m_RadioIgnore, m_RadioAdd,
                            m_RadioNotify, m_About, m_EditDaysInPastTodo, m_EditDaysInFutureTodo,
                            m_EditDaysInPastNotes, m_EditDaysInFutureNotes, m_ComboLanguage,
                            m_EditStartHour, m_CheckUntimedStart};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

// Reads every setting into its member, with a default for a missing key, then shows them all at
// once. Numbers are taken as stored; their ranges are checked only on OK.
void CQuilletDlg::OnInitDialog() {
  m_Language = m_Profile.GetString(kSection, "LANG", QStringLiteral("UK"));

  // The list keeps its entries sorted, case ignored, as the entries are added.
  QStringList sorted = Languages();
  std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  m_ComboLanguage->addItems(sorted);
  // Starts behind the first entry. UpdateData(false) below searches again from the top, so its
  // choice is the one that stands.
  SelectString(0, m_Language);

  // A value that matches none of the five modes leaves all the buttons off and is written back
  // unchanged unless the user picks one.
  m_ConflictMode = m_Profile.GetInt(kSection, "Conflict", 0);
  CheckConflictButtons();

  m_DaysInFuture = m_Profile.GetInt(kSection, "DaysInFuture", 30);
  m_DaysInPast = m_Profile.GetInt(kSection, "DaysInPast", 7);
  m_DaysInFutureTodo = m_Profile.GetInt(kSection, "DaysInFutureTodo", 30);
  m_DaysInPastTodo = m_Profile.GetInt(kSection, "DaysInPastTodo", 7);
  m_DaysInFutureNotes = m_Profile.GetInt(kSection, "DaysInFutureNotes", 30);
  m_DaysInPastNotes = m_Profile.GetInt(kSection, "DaysInPastNotes", 7);

  m_GWiseID = m_Profile.GetString(kSection, "GWiseID", QString());

  // Any nonzero number counts as set and is reduced to 1, here and for the other check boxes.
  m_Notes = m_Profile.GetInt(kSection, "Notes", 0) != 0 ? 1 : 0;
  m_UntimedStart = m_Profile.GetInt(kSection, "DEFAULTTIME", 0) != 0 ? 1 : 0;
  m_EditStartHour->setEnabled(m_UntimedStart != 0);
  m_StartHour = m_Profile.GetInt(kSection, "DEFAULTSTARTTIME", 9);
  m_Todo = m_Profile.GetInt(kSection, "Todo", 0) != 0 ? 1 : 0;
  m_Calendar = m_Profile.GetInt(kSection, "Calendar", 0) != 0 ? 1 : 0;

  UpdateData(false);
}

void CQuilletDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first showing moves the focus; if the dialog is hidden and shown again, the user's
  // place is kept.
  if (!m_Focused) {
    m_Focused = true;
    m_OK->setFocus(Qt::OtherFocusReason);  // the first control of the tab order
  }
}

// Shows the message first and moves the focus once it is closed; the faulty text is selected so
// that typing replaces it.
void CQuilletDlg::Fail(QWidget* control, const QString& message) {
  m_Env.messageBox(this, message);
  control->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

// Moves one number between member and field. On saving, value changes only after the text has
// parsed and passed the range; on loading nothing is checked, so a stored -5 is displayed and is
// refused only when OK is pressed.
bool CQuilletDlg::ExchangeInt(QLineEdit* edit, int& value, bool save, bool ranged, int lo, int hi) {
  if (!save) {
    edit->setText(QString::number(value));
    return true;
  }
  int v = 0;
  if (!ParseInt(edit->text(), &v)) {
    Fail(edit, QStringLiteral("Please enter an integer."));
    return false;
  }
  if (ranged && (v < lo || v > hi)) {
    Fail(edit, QStringLiteral("Please enter an integer between %1 and %2.").arg(lo).arg(hi));
    return false;
  }
  value = v;
  return true;
}

// With save false, copies members to controls and always succeeds; with save true, copies controls
// to members and answers false after the first bad number, which has by then been reported and
// given the focus.
bool CQuilletDlg::UpdateData(bool save) {
  // Fields are exchanged in this order; the first that fails stops the
  // exchange, and the members already taken keep their new values.
  if (!ExchangeInt(m_EditDaysInPast, m_DaysInPast, save, true, 0, kDayLimit)) return false;
  if (!ExchangeInt(m_EditDaysInFuture, m_DaysInFuture, save, true, 0, kDayLimit)) return false;
  auto box = [save](QCheckBox* c, int& v) {
    if (save) v = c->isChecked() ? 1 : 0;
    else c->setChecked(v != 0);
  };
  if (save) m_GWiseID = m_EditGWiseID->text();
  else m_EditGWiseID->setText(m_GWiseID);
  box(m_CheckCalendar, m_Calendar);
  box(m_CheckNotes, m_Notes);
  box(m_CheckTodo, m_Todo);
  if (!ExchangeInt(m_EditDaysInFutureNotes, m_DaysInFutureNotes, save, true, 0, kDayLimit)) return false;
  if (!ExchangeInt(m_EditDaysInPastTodo, m_DaysInPastTodo, save, true, 0, kDayLimit)) return false;
  if (!ExchangeInt(m_EditDaysInFutureTodo, m_DaysInFutureTodo, save, true, 0, kDayLimit)) return false;
  // The message names this field's own limits, so 3000 is refused here with "between 0 and 2500"
  // though it passes in the other day fields.
  if (!ExchangeInt(m_EditDaysInPastNotes, m_DaysInPastNotes, save, true, 0, kNotesPastLimit)) return false;
  if (save) {
    m_Language = m_ComboLanguage->currentText();
  } else if (SelectString(-1, m_Language) < 0) {
    // Shows a code that no entry starts with. Without this the box would keep the entry selected
    // when the list was filled, and OK would store that one instead.
    m_ComboLanguage->setEditText(m_Language);
  }
  box(m_CheckUntimedStart, m_UntimedStart);
  // Unranged, so the two limits are ignored and any int passes. The field is read even while
  // disabled; it then still holds the number loaded into it.
  if (!ExchangeInt(m_EditStartHour, m_StartHour, save, false, 0, 0)) return false;
  return true;
}

// Selects the first entry that starts with prefix, ignoring case, and answers its index or -1. The
// search begins behind start and wraps round, so start itself is tried last; a negative start
// searches from the top.
int CQuilletDlg::SelectString(int start, const QString& prefix) {
  // An empty text names no entry: the box then keeps it empty, so that OK
  // writes back the empty code it read.
  const int n = m_ComboLanguage->count();
  if (prefix.isEmpty() || n == 0) return -1;
  for (int k = 0; k < n; ++k) {
    // With 32 entries, start 31 tries 0 first, since (31 + 1 + 0) % 32 = 0, and start 0 tries 1 to
    // 31 and then 0.
    const int i = start < 0 ? k : (start + 1 + k) % n;
    const QString item = m_ComboLanguage->itemText(i);
    if (item.startsWith(prefix, Qt::CaseInsensitive)) {
      m_ComboLanguage->setCurrentIndex(i);
      m_ComboLanguage->setEditText(item);
      // The whole text ends up selected, so the next key typed replaces it.
      m_ComboLanguage->lineEdit()->selectAll();
      return i;
    }
  }
  return -1;
}

void CQuilletDlg::CheckConflictButtons() {
  m_RadioAdd->setChecked(m_ConflictMode == CONFLICT_ADD);
  m_RadioIgnore->setChecked(m_ConflictMode == CONFLICT_IGNORE);
  m_RadioNotify->setChecked(m_ConflictMode == CONFLICT_NOTIFY);
  m_RadioPilot->setChecked(m_ConflictMode == CONFLICT_PILOT);
  m_RadioGroupWise->setChecked(m_ConflictMode == CONFLICT_GROUPWISE);
}

void CQuilletDlg::OnConflict(int mode) {
  // Only the buttons change: the other fields keep what the user typed,
  // valid or not, until OK checks them.
  m_ConflictMode = mode;
  // Also sets the clicked button again: with auto-exclusion off, a second click on a checked
  // button would otherwise switch it off.
  CheckConflictButtons();
}

// Completes what the user types to the first matching entry: "D" becomes "DE - German (Germany)",
// as DE sorts before DK. Text without a match, including an emptied box, stays as typed and gives
// a beep.
void CQuilletDlg::OnEditChangeLanguage(const QString& typed) {
  m_Language = typed;
  if (SelectString(-1, typed) < 0) {
    m_Env.beep();
    // Setting the text moves the cursor to the end, so it is done only when the box shows
    // something else.
    if (m_ComboLanguage->currentText() != typed) m_ComboLanguage->setEditText(typed);
  }
}

// The start hour can be edited only while the box is checked; its number is kept either way.
void CQuilletDlg::OnUntimedStart() {
  m_UntimedStart = m_CheckUntimedStart->isChecked() ? 1 : 0;
  m_EditStartHour->setEnabled(m_UntimedStart != 0);
}

// Writes the members, not the controls, so UpdateData(true) must have succeeded first. The chain
// stops at the first write that fails; the keys written before it keep their new values.
bool CQuilletDlg::SaveSettings() {
  CSettingsProfile& p = m_Profile;
  // Only the first two characters of the language are stored: "UK - English (United Kingdom)"
  // becomes "UK", which SelectString matches at the next start.
  return p.WriteInt(kSection, "DEFAULTTIME", m_UntimedStart ? 1 : 0) &&
         p.WriteInt(kSection, "DEFAULTSTARTTIME", m_StartHour) &&
         p.WriteString(kSection, "LANG", m_Language.left(2)) &&
         p.WriteString(kSection, "GWiseID", m_GWiseID) &&
         p.WriteInt(kSection, "Conflict", m_ConflictMode) &&
         p.WriteInt(kSection, "DaysInFuture", m_DaysInFuture) &&
         p.WriteInt(kSection, "DaysInPast", m_DaysInPast) &&
         p.WriteInt(kSection, "DaysInFutureTodo", m_DaysInFutureTodo) &&
         p.WriteInt(kSection, "DaysInPastTodo", m_DaysInPastTodo) &&
         p.WriteInt(kSection, "DaysInFutureNotes", m_DaysInFutureNotes) &&
         p.WriteInt(kSection, "DaysInPastNotes", m_DaysInPastNotes) &&
         p.WriteInt(kSection, "Notes", m_Notes ? 1 : 0) &&
         p.WriteInt(kSection, "Todo", m_Todo ? 1 : 0) &&
         p.WriteInt(kSection, "Calendar", m_Calendar ? 1 : 0);
}

void CQuilletDlg::OnOK() {
  // The field at fault has already been reported, so the dialog just stays open.
  if (!UpdateData(true)) return;
  if (!SaveSettings()) {
    // The user's choices are still in the dialog: say so and let them try
    // again or cancel, rather than closing as if they had been saved.
    m_Env.messageBox(this, QStringLiteral("The settings could not be saved to %1.")
                               .arg(m_Profile.Location()));
    return;
  }
  accept();
}

void CQuilletDlg::OnHelp() {
  // Reuses a help window that is still open. One the user closed has deleted itself through
  // WA_DeleteOnClose, and a new one is built.
  if (!m_HelpWindow) {
    LoadHelpResource();
    // Created without a parent, which makes it a separate window and leaves its deletion to the
    // destructor if the user does not close it.
    m_HelpWindow = new QTextBrowser();
    m_HelpWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_HelpWindow->setObjectName(QStringLiteral("help"));
    m_HelpWindow->setWindowTitle(QStringLiteral("Quillet Help"));
    m_HelpWindow->setWindowIcon(m_hIcon);
    m_HelpWindow->resize(m_Units.Size(260, 220));
  }
  // Set on every call, so Help returns to the settings topic even if the user has followed links
  // elsewhere.
  m_HelpWindow->setSource(QUrl(HelpSource()));
  m_HelpWindow->show();
  m_HelpWindow->raise();
}

void CQuilletDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CQuilletDlg::paintEvent(QPaintEvent* event) {
  if (!isMinimized()) {
    QDialog::paintEvent(event);
    return;
  }
  // Minimised: the icon, centred on an erased background.
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const QPixmap icon = m_hIcon.pixmap(32, 32);
  // The added 1 puts an odd spare pixel on the left and top: in a width of 101 the icon of 32
  // starts at 70 / 2 = 35 and leaves 34 on the right.
  painter.drawPixmap((width() - icon.width() + 1) / 2, (height() - icon.height() + 1) / 2, icon);
}
