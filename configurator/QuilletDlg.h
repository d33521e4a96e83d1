// CQuilletDlg: the settings dialog, the whole user interface of the
// settings program.
//
// On construction the dialog builds its controls from their dialog-unit
// positions and loads every setting it shows from the profile, with the
// program's defaults for what is missing (7 and 30 days, no conflict
// button, "UK", start hour 9). OK validates the fields, writes every setting
// to the profile and closes; Cancel, Escape and the close box close and
// write nothing. Each control's object name is its numeric id
// (resource.h), so callers and tests find controls by id.
//
// The dialog borrows the profile, which must outlive it. The beep and the
// message boxes come from an Environment that tests may replace; by default
// they are QApplication::beep and a modal warning box.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTextBrowser>

#include <functional>

#include "configurator/DialogUnits.h"

class CSettingsProfile;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Conflict modes the radio buttons stand for, as stored under "Conflict".
constexpr int CONFLICT_ADD = 1001;
constexpr int CONFLICT_IGNORE = 1002;
constexpr int CONFLICT_NOTIFY = 1003;
constexpr int CONFLICT_PILOT = 1004;
constexpr int CONFLICT_GROUPWISE = 1005;

class CQuilletDlg : public QDialog {
  Q_OBJECT

 public:
  struct Environment {
    std::function<void()> beep;
    // Shows a message modally over the dialog.
    std::function<void(QWidget* parent, const QString& text)> messageBox;
  };
  static Environment DefaultEnvironment();

  explicit CQuilletDlg(CSettingsProfile& profile, QWidget* parent = nullptr,
                       Environment env = DefaultEnvironment());
  ~CQuilletDlg() override;

  // The 32 language entries in the order they are added to the list.
  static const QStringList& Languages();
  // The help page the "&Help" button opens, and the window showing it
  // (null until help was asked for, or after it was closed).
  static QString HelpSource();
  QTextBrowser* HelpWindow() const { return m_HelpWindow; }

  // Moves the member values into the controls (save false) or takes them
  // from the controls with validation (save true). A failed validation
  // shows its message, puts the focus on the field and answers false.
  bool UpdateData(bool save);

 public slots:
  void OnOK();
  void OnHelp();
  void OnAbout();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void OnInitDialog();
  void OnConflict(int mode);
  void OnEditChangeLanguage(const QString& typed);
  void OnUntimedStart();
  void CheckConflictButtons();
  bool SaveSettings();
  // Selects the first list entry that begins with prefix (case ignored),
  // searching from the entry after start and wrapping round; -1 as start
  // searches the whole list from the top. Answers the index or -1.
  int SelectString(int start, const QString& prefix);
  // Field exchange for one digits-only edit.
  bool ExchangeInt(QLineEdit* edit, int& value, bool save, bool ranged, int lo, int hi);
  void Fail(QWidget* control, const QString& message);

  CSettingsProfile& m_Profile;
  Environment m_Env;
  CDialogUnits m_Units;
  QIcon m_hIcon;
  bool m_Focused = false;
  QPointer<QTextBrowser> m_HelpWindow;

  // Settings, each bound to its control.
  int m_DaysInPast = 7;
  int m_DaysInFuture = 30;
  QString m_GWiseID;
  int m_Calendar = 0;
  int m_Notes = 0;
  int m_Todo = 0;
  int m_DaysInFutureNotes = 30;
  int m_DaysInPastTodo = 7;
  int m_DaysInFutureTodo = 30;
  int m_DaysInPastNotes = 7;
  QString m_Language;
  int m_UntimedStart = 0;
  int m_StartHour = 9;
  int m_ConflictMode = 0;  // not bound: the radio buttons are kept by hand

  QPushButton* m_OK = nullptr;
  QPushButton* m_Cancel = nullptr;
  QPushButton* m_Help = nullptr;
  QPushButton* m_About = nullptr;
  QLineEdit* m_EditDaysInPast = nullptr;
  QLineEdit* m_EditDaysInFuture = nullptr;
  QLineEdit* m_EditGWiseID = nullptr;
  QCheckBox* m_CheckCalendar = nullptr;
  QCheckBox* m_CheckTodo = nullptr;
  QCheckBox* m_CheckNotes = nullptr;
  QRadioButton* m_RadioGroupWise = nullptr;
  QRadioButton* m_RadioPilot = nullptr;
  QRadioButton* m_RadioIgnore = nullptr;
  QRadioButton* m_RadioAdd = nullptr;
  QRadioButton* m_RadioNotify = nullptr;
  QLineEdit* m_EditDaysInPastTodo = nullptr;
  QLineEdit* m_EditDaysInFutureTodo = nullptr;
  QLineEdit* m_EditDaysInPastNotes = nullptr;
  QLineEdit* m_EditDaysInFutureNotes = nullptr;
  QComboBox* m_ComboLanguage = nullptr;
  QLineEdit* m_EditStartHour = nullptr;
  QCheckBox* m_CheckUntimedStart = nullptr;
};
