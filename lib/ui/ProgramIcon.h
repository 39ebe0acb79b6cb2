#pragma once

#include <QIcon>

namespace mzsf {

// The program's icon: a picture drawn for each size the desktop asks for, 16 to 256 pixels.
QIcon programIcon();

// One of its pictures as compiled in: ARGB pixels, row by row, of a square of `size`.
struct ProgramIconPicture {
    int size;
    const quint32 *argb;
};

} // namespace mzsf
