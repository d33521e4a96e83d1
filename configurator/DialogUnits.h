// DialogUnits: places controls given in dialog units, the font-relative
// measure the settings program's dialogs are designed in.
//
// One horizontal dialog unit is a quarter of the font's average character
// width, one vertical unit an eighth of its character height, so a dialog
// keeps its proportions with whatever font the desktop supplies. The average
// width is measured the classic way: the width of the 52 letters A-Z a-z,
// halved and divided by 26, rounded. Pure arithmetic; nothing fails.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class CDialogUnits {
 public:
  // Base units measured from the dialog's font.
  explicit CDialogUnits(const QFont& font);
  // Base units given directly (average character width and height in pixels).
  CDialogUnits(int avgCharWidth, int charHeight);

  int BaseX() const { return m_BaseX; }
  int BaseY() const { return m_BaseY; }

  int X(int dlu) const;  // horizontal dialog units to pixels, rounded
  int Y(int dlu) const;  // vertical dialog units to pixels, rounded
  QRect Rect(int x, int y, int cx, int cy) const;
  QSize Size(int cx, int cy) const;

 private:
  int m_BaseX;
  int m_BaseY;
};
