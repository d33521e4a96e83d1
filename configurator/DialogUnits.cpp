/*
 * Measures a font once, then scales dialog units to whole pixels by multiplying with the base unit
 * and dividing by 4 or 8.
 */
#include "configurator/DialogUnits.h"

#include <QFontMetrics>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  // The product is taken in 64 bits so that it cannot overflow an int. With a base width of 6,
  // X(7) is (42 + 2) / 4 = 11, and X(-7) is -11.
  const long long p = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Adding 1 before halving rounds up: 338 pixels give 13, then 14 / 2 = 7.
  m_BaseX = (letters / 26 + 1) / 2;
  m_BaseY = metrics.height();
  if (m_BaseX < 1) m_BaseX = 1;
  if (m_BaseY < 1) m_BaseY = 1;
}

CDialogUnits::CDialogUnits(int avgCharWidth, int charHeight)
    : m_BaseX(avgCharWidth < 1 ? 1 : avgCharWidth), m_BaseY(charHeight < 1 ? 1 : charHeight) {}

int CDialogUnits::X(int dlu) const { return MulDiv(dlu, m_BaseX, 4); }
int CDialogUnits::Y(int dlu) const { return MulDiv(dlu, m_BaseY, 8); }

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const {
  return QRect(X(x), Y(y), X(cx), Y(cy));
}

QSize CDialogUnits::Size(int cx, int cy) const { return QSize(X(cx), Y(cy)); }
