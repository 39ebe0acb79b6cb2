#pragma once

// How a view's stored colours, frame, font and memo settings become a prepared box's, for the
// builder and for the designer's page alike.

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

inline PFont fontOf(const TFont *f)
{
    PFont p;
    p.name = f->name();
    // A negative height is the em in pixels, as the text was designed with; whole points
    // would turn 13 pixels into 13.33.
    p.size = f->height() < 0 && f->pixelsPerInch() > 0 ? -f->height() * 72.0 / f->pixelsPerInch() : f->size();
    p.style = int(f->style());
    p.color = plainColor(f->color()) == kColorNone ? 0 : plainColor(f->color());
    p.charset = f->charset();
    return p;
}

// A memo's looks as stored: font, frame, fill, alignment and the text settings; the display
// format comes with them, what the builder does with the value is its own.
inline PStyle memoLooks(const TfrxMemoView *memo)
{
    PStyle s;
    s.font = fontOf(memo->font());
    s.frame = frameOf(memo->frame());
    s.fill = plainColor(memo->color());
    s.hAlign = HAlign(int(memo->hAlign()));
    s.vAlign = VAlign(int(memo->vAlign()));
    s.wordWrap = memo->wordWrap();
    s.gapX = memo->gapX();
    s.gapY = memo->gapY();
    s.lineSpacing = memo->lineSpacing();
    // Any angle the file holds is drawn at the quarter turn at or below it.
    s.rotation = ((memo->rotation() % 360) + 360) % 360;
    s.rotation -= s.rotation % 90;
    s.charSpacing = memo->charSpacing();
    s.paragraphGap = memo->paragraphGap();
    s.htmlTags = memo->allowHTMLTags();
    // A box that shows one value alone shows the first expression's.
    s.formatKind = std::uint8_t(memo->formatOf(0)->kind());
    s.format = memo->formatOf(0)->formatStr();
    return s;
}

} // namespace mzsf::reporting
