// Pictures: the settings program's icon and pictures, drawn in code so they
// scale to any size and need no image files at run time.
//
// Icon 128 is a calendar page with a quill; picture 129 (the settings
// dialog's product picture) shows a handheld beside the page; picture 134
// fills the About box with the program's name and version. Every function
// returns a fresh pixmap of the size asked for; nothing fails, but a pixmap
// needs a running QGuiApplication.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

namespace Pictures {

// The application icon drawn at size x size pixels.
QImage AppIconImage(int size);
// Icon 128 with its 16x16 and 32x32 images (and larger ones for big displays).
QIcon AppIcon();
// Picture 129.
QImage ProductPicture(QSize size);
// Picture 134; versionText is printed under the program's name.
QImage AboutPicture(QSize size, const QString& versionText);

}  // namespace Pictures
