/*
 * Paints the program's icon and pictures from three shared shapes: a calendar page, a quill and a
 * handheld. Each shape derives its measures from the rectangle it is given, and the picture
 * functions place those rectangles as fractions of the image size, so everything scales together.
 * The shapes leave their last pen and brush set on the painter, so a caller must set its own
 * before it draws anything else.
 */
#include "configurator/Pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor kNavy(0x1f, 0x3a, 0x68);
const QColor kSky(0x4f, 0x8f, 0xd8);
const QColor kPaper(0xfb, 0xf8, 0xef);
const QColor kRed(0xc8, 0x3a, 0x32);
const QColor kInk(0x22, 0x22, 0x2a);
const QColor kQuill(0xe9, 0xe2, 0xc8);

// A calendar page with a red binding strip and a grid of days, in r.
void DrawPage(QPainter& p, const QRectF& r) {
  const qreal u = r.width() / 16.0;
  // The outline never gets thinner than one pixel, so it stays visible at icon sizes.
  p.setPen(QPen(kInk, qMax<qreal>(1.0, u * 0.5)));
  p.setBrush(kPaper);
  p.drawRoundedRect(r, u, u);
  const QRectF strip(r.left(), r.top(), r.width(), r.height() * 0.25);
  p.setPen(Qt::NoPen);
  p.setBrush(kRed);
  QPainterPath top;
  top.addRoundedRect(strip, u, u);
  p.drawPath(top);
  // In the icon the page is 0.56 of the size: at 16 and 32 pixels it is about 9 and 18 wide and
  // stops here, at 48 it is about 27 and gets the grid.
  if (r.width() < 20) return;  // too small for the grid of days
  p.setBrush(kInk);
  const qreal cell = r.width() / 5.0;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      // Column centres lie at 0.9, 1.9, 2.9 and 3.9 fifths of the width. The marks have no outline
      // because the pen was switched off for the strip.
      const QPointF c(r.left() + cell * (col + 0.9), r.top() + r.height() * 0.42 + row * cell * 0.95);
      p.drawRect(QRectF(c.x() - cell * 0.22, c.y() - cell * 0.18, cell * 0.44, cell * 0.36));
    }
  }
}

// A quill from the lower left nib up to the upper right, across r.
void DrawQuill(QPainter& p, const QRectF& r) {
  const QPointF nib(r.left(), r.bottom());
  const QPointF tip(r.right(), r.top());
  const QPointF axis = tip - nib;
  // The axis turned by a right angle, with the same length, so the factors below are fractions of
  // the quill's length. It points to the lower right, the side on which the vane bulges more.
  const QPointF normal(-axis.y(), axis.x());
  QPainterPath vane;
  // The vane starts 18% of the way up and leaves the shaft bare near the nib; the second curve
  // returns to this point and closes the outline.
  vane.moveTo(nib + axis * 0.18);
  vane.cubicTo(nib + axis * 0.40 + normal * 0.22, nib + axis * 0.85 + normal * 0.20, tip);
  vane.cubicTo(nib + axis * 0.80 - normal * 0.12, nib + axis * 0.45 - normal * 0.14, nib + axis * 0.18);
  p.setPen(QPen(kInk, qMax<qreal>(1.0, r.width() / 28.0)));
  p.setBrush(kQuill);
  p.drawPath(vane);
  p.drawLine(nib, nib + axis * 0.92);
}

// A handheld with a green screen and four buttons, in r.
void DrawHandheld(QPainter& p, const QRectF& r) {
  const qreal u = r.width() / 10.0;
  p.setPen(QPen(kInk, qMax<qreal>(1.0, u * 0.4)));
  p.setBrush(QColor(0x9a, 0xa0, 0xa8));
  p.drawRoundedRect(r, u * 1.5, u * 1.5);
  // The screen and the buttons keep the ink pen set for the case, so all of them are outlined.
  const QRectF screen(r.left() + u * 1.2, r.top() + u * 1.4, r.width() - u * 2.4, r.height() * 0.58);
  p.setBrush(QColor(0x9c, 0xc0, 0x8a));
  p.drawRect(screen);
  p.setBrush(QColor(0x4a, 0x50, 0x58));
  const qreal by = r.bottom() - r.height() * 0.14;
  for (int i = 0; i < 4; ++i) {
    p.drawEllipse(QPointF(r.left() + r.width() * (0.2 + 0.2 * i), by), u * 0.6, u * 0.6);
  }
}

}  // namespace

namespace Pictures {

QImage AppIconImage(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; clearing it also keeps the corners outside the rounded
  // square transparent.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  QLinearGradient sky(0, 0, 0, s);
  sky.setColorAt(0, kSky);
  sky.setColorAt(1, kNavy);
  p.setPen(Qt::NoPen);
  p.setBrush(sky);
  p.drawRoundedRect(QRectF(0, 0, s, s), s / 6, s / 6);
  DrawPage(p, QRectF(s * 0.14, s * 0.18, s * 0.56, s * 0.64));
  // Drawn after the page so that the quill lies across it.
  DrawQuill(p, QRectF(s * 0.36, s * 0.08, s * 0.56, s * 0.78));
  return img;
}

QIcon AppIcon() {
  QIcon icon;
  // Each size is painted afresh instead of scaled, so the small images can leave out the grid of
  // days.
  for (const int size : {16, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  return icon;
}

QImage ProductPicture(QSize size) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(kPaper);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = size.width(), h = size.height();
  DrawHandheld(p, QRectF(w * 0.08, h * 0.12, w * 0.36, h * 0.76));
  DrawPage(p, QRectF(w * 0.54, h * 0.30, w * 0.38, h * 0.40));
  // Two arrows between them: the two directions of a HotSync.
  p.setPen(QPen(kNavy, qMax<qreal>(1.0, w / 30.0)));
  // The arrows fit the gap between the handheld, which ends at 0.44 of the width, and the page,
  // which starts at 0.54. DrawPage leaves the pen off, so without the pen set above they would not
  // show.
  const qreal x0 = w * 0.45, x1 = w * 0.53;
  p.drawLine(QPointF(x0, h * 0.38), QPointF(x1, h * 0.38));
  p.drawLine(QPointF(x1, h * 0.38), QPointF(x1 - w * 0.03, h * 0.34));
  p.drawLine(QPointF(x0, h * 0.62), QPointF(x1, h * 0.62));
  p.drawLine(QPointF(x0, h * 0.62), QPointF(x0 + w * 0.03, h * 0.66));
  return img;
}

QImage AboutPicture(QSize size, const QString& versionText) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = size.width(), h = size.height();
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, kSky);
  sky.setColorAt(1, kNavy);
  // Covers every pixel, so the image needs no fill beforehand.
  p.fillRect(img.rect(), sky);
  DrawHandheld(p, QRectF(w * 0.06, h * 0.30, w * 0.20, h * 0.56));
  DrawPage(p, QRectF(w * 0.30, h * 0.46, w * 0.18, h * 0.26));
  DrawQuill(p, QRectF(w * 0.38, h * 0.34, w * 0.16, h * 0.46));

  QFont title(QStringLiteral("Sans Serif"));
  title.setBold(true);
  // Sizes in pixels tie the text to the picture's height and not to the screen's resolution.
  title.setPixelSize(qMax(8, int(h * 0.13)));
  p.setFont(title);
  p.setPen(Qt::white);
  // The title stops at 65% of the width, left of the spot where the About box lays its OK button.
  const QRectF text(w * 0.05, h * 0.04, w * 0.60, h * 0.22);
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quillet"));

  QFont small(QStringLiteral("Sans Serif"));
  small.setPixelSize(qMax(7, int(h * 0.05)));
  p.setFont(small);
  const QRectF lines(w * 0.58, h * 0.46, w * 0.38, h * 0.46);
  p.drawText(lines, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             QStringLiteral("Configurator for Quillet Conduits\n\n") + versionText);
  return img;
}

}  // namespace Pictures
