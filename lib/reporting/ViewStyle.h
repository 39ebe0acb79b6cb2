#pragma once

// How a view's stored colours and frame become a prepared box's, for the builder and for the
// designer's page alike.

#include "component/Persistent.h"
#include "reporting/PreparedReport.h"
#include "reporting/ReportObjects.h"

namespace mzsf::reporting {

// A stored colour as prepared boxes keep it: "none" for the no-colour and default values,
// the usual system colours (window, button face) as their plain values, others as black.
inline int plainColor(int c)
{
    if (c == clNone || c == clDefault || c == kColorNone)
        return kColorNone;
    if (c & int(0x80000000u)) {
        switch (c & 0xFF) {
        case 5: return 0xFFFFFF;  // window
        case 15: return 0xF0F0F0; // button face
        default: return 0;        // texts and the rest
        }
    }
    return c & 0xFFFFFF;
}

inline PFrame frameOf(const TfrxFrame *f)
{
    PFrame p;
    p.sides = int(f->typ());
    p.width = f->width();
    p.color = plainColor(f->color());
    p.style = FrameStyle(int(f->style()));
    return p;
}

} // namespace mzsf::reporting
