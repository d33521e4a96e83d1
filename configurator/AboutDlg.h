// CAboutDlg: the settings program's About box, a picture with the program's
// name and version and an OK button that closes it. Run modally over the
// settings dialog; owns nothing but its controls.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
