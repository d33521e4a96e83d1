/*
 * Builds the conflicts dialog from Qt widgets, runs it and hands its outcome back through a
 * reference, while the return value only tells whether Qt could show it. The lines and the full
 * texts are parallel vectors: each list item carries its index, and a double click uses that index
 * to find the text. The exported C function at the end passes its arguments straight on.
 */
#include "LANTRIX32/ConflictDlgQt.h"

#include "platform/win/UI.h"
#include "platform/win/UiQt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet::lantrix {

bool RunConflictDialogQt(const std::string& titleUtf8, const std::vector<std::string>& lines,
                         const std::vector<std::string>& texts, int& result) {
  const quillet::win::QtDialogApplication app;
  // result is left untouched here, so the caller can go on to its other way of showing the dialog.
  if (!app.ready()) return false;

  QDialog dialog;
  quillet::win::NameDialog(dialog, "ConflictDlg", titleUtf8);
  auto* layout = new QHBoxLayout(&dialog);
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("conflicts"));
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list->setMinimumSize(476, 196);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString(lines[i]), list);
    item->setData(Qt::UserRole, static_cast<int>(i));
  }
  layout->addWidget(list);
  QDialogButtonBox* buttons = quillet::win::AddOkCancel(dialog, *layout, Qt::Vertical);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, [&](QListWidgetItem* item) {
    // A missing item becomes -1, and the range check also covers a texts vector shorter than
    // lines.
    const int index = item ? item->data(Qt::UserRole).toInt() : -1;
    if (index < 0 || index >= static_cast<int>(texts.size())) return;
    QMessageBox::information(&dialog, QStringLiteral("Conflict Details"),
                             QString::fromStdString(texts[static_cast<std::size_t>(index)]));
  });
  if (auto* ok = buttons->button(QDialogButtonBox::Ok)) ok->setDefault(true);

  // Closing the window or pressing Escape rejects the dialog and so counts as Cancel.
  result = dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  return true;
}

}  // namespace quillet::lantrix

// The module's entry, found by name by the bridge.
extern "C" __attribute__((visibility("default"))) bool QuilletRunConflictDialogQt(
    const std::string& titleUtf8, const std::vector<std::string>& lines,
    const std::vector<std::string>& texts, int& result) {
  return quillet::lantrix::RunConflictDialogQt(titleUtf8, lines, texts, result);
}
