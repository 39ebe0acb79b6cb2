#include "ProgramIcon.h"

#include <QImage>
#include <QPixmap>

namespace mzsf {

// Written at build time from icons/*.png by IconPixels.cpp.
extern const ProgramIconPicture kProgramIconPictures[];
extern const int kProgramIconPictureCount;

QIcon programIcon()
{
    // Pixels, not image files: decoding the eight files (and finding the image readers first)
    // took longer than everything else the application object does before the window.
    QIcon icon;
    for (int i = 0; i < kProgramIconPictureCount; ++i) {
        const ProgramIconPicture &p = kProgramIconPictures[i];
        icon.addPixmap(
            QPixmap::fromImage(QImage(reinterpret_cast<const uchar *>(p.argb), p.size, p.size, QImage::Format_ARGB32)));
    }
    return icon;
}

} // namespace mzsf
