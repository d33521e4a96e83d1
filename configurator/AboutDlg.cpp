/*
 * Lays out a fixed-size dialog whose text is all painted into one picture, with an OK button on
 * top of it. Positions are dialog units measured from the same font the dialog uses, so picture
 * and button scale together.
 */
#include "configurator/AboutDlg.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "configurator/DialogUnits.h"
#include "configurator/Pictures.h"
#include "configurator/Version.h"
#include "configurator/resource.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  const CDialogUnits u(font);
  setWindowTitle(QString());
  setFixedSize(u.Size(258, 191));

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("picture%1").arg(IDB_ABOUT));
  picture->setGeometry(u.Rect(7, 7, 247, 178));
  picture->setPixmap(QPixmap::fromImage(Pictures::AboutPicture(
      picture->size(), QStringLiteral("Version " QUILLET_PRODUCT_VERSION))));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QString::number(IDOK));
  ok->setGeometry(u.Rect(188, 28, 58, 16));
  ok->setDefault(true);
  // The button lies inside the picture's rectangle, so it must stay above the picture to be seen
  // and clicked.
  ok->raise();
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
