/*
 * Passes the font lookup on to TextLayout, so painting keeps no font rules.
 */
#include "pagepaint/Fonts.h"

#include "reporting/TextLayout.h"

namespace mzsf::preview {

QFont paintFont(const reporting::PFont &f, const QPaintDevice *device)
{
    return reporting::TextLayout::fontForDevice(f, device);
}

} // namespace mzsf::preview
