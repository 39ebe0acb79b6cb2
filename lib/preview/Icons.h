#pragma once

// The preview toolbar's icons, drawn here on a 24-unit grid in one style (dark outline,
// white paper, one blue accent) so that each says what its button does, at any size.

#include <QIcon>

class QPainter;

namespace mzsf::preview {

enum class PreviewIcon {
    Print,
    Open,
    Save,
    Export,
    ZoomIn,
    ZoomOut,
    WholePage,
    PageWidth,
    Zoom100,
    Find,
    FindNext,
    Outline,
    PageSetup,
    FullScreen,
    Thumbnails,
    Edit,
    FirstPage,
    PriorPage,
    NextPage,
    LastPage,
    Close,
};

// Draws `icon` into the square (0,0)-(size,size) of `painter`.
void paintPreviewIcon(PreviewIcon icon, QPainter &painter, double size);

// The icon with crisp pixmaps at 16, 20, 24, 32 and 48 pixels.
QIcon previewIcon(PreviewIcon icon);

} // namespace mzsf::preview
