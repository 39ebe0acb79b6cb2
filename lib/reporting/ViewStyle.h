#pragma once

// How a view's stored colours, frame, font and memo settings become a prepared box's, for the
// builder and for the designer's page alike.

#include "component/Persistent.h"
#include "reporting/PreparedReport.h"
#include "reporting/ReportObjects.h"

#include <algorithm>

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

// How a picture view's picture takes its box.
inline void fitPicture(const TfrxPictureView &view, PObject &o)
{
    o.fit = !view.stretched() ? PFit::OwnSize : view.keepAspectRatio() ? PFit::Proportional : PFit::Stretch;
    o.centred = view.center();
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

// How the view's fill is laid down, by its FillType: the fill colour of the prepared box, and
// the hatch, gradient or glass over it.
inline void fillOf(const TfrxView *v, PStyle &s)
{
    const TfrxFill *f = v->fill();
    s.fillStyle = {};
    switch (v->fillType()) {
    case TfrxView::ftBrush:
        s.fill = f->style() == TfrxFill::bsClear ? kColorNone : plainColor(v->color());
        if (f->style() > TfrxFill::bsClear) {
            s.fillStyle.kind = FillKind::Hatch;
            s.fillStyle.style = std::uint8_t(f->style() - TfrxFill::bsHorizontal);
            s.fillStyle.color2 = plainColor(f->foreColor());
        }
        break;
    case TfrxView::ftGradient:
        s.fill = plainColor(f->startColor());
        s.fillStyle.kind = FillKind::Gradient;
        s.fillStyle.style = std::uint8_t(f->gradientStyle());
        s.fillStyle.color2 = plainColor(f->endColor());
        break;
    case TfrxView::ftGlass:
        s.fill = plainColor(f->color());
        s.fillStyle.kind = FillKind::Glass;
        s.fillStyle.blend = std::clamp(f->blend(), 0.0, 1.0);
        if (!(s.fillStyle.blend >= 0)) // not a number
            s.fillStyle.blend = 0;
        s.fillStyle.hatch = f->hatch();
        break;
    }
}

// MirrorBit of a view's MirrorMode: any value of the set that names RTL mirrors left to right,
// any that names BTT top to bottom.
inline int mirrorOf(const TfrxView *v)
{
    const QString &mode = v->mirrorMode();
    if (mode.isEmpty())
        return 0;
    int bits = 0;
    if (mode.contains(QLatin1String("RTL"), Qt::CaseInsensitive))
        bits |= mirrorHorizontal;
    if (mode.contains(QLatin1String("BTT"), Qt::CaseInsensitive))
        bits |= mirrorVertical;
    return bits;
}

// A memo's looks as stored: font, frame, fill, alignment and the text settings; the display
// format comes with them, what the builder does with the value is its own.
inline PStyle memoLooks(const TfrxMemoView *memo)
{
    PStyle s;
    s.font = fontOf(memo->font());
    s.frame = frameOf(memo->frame());
    fillOf(memo, s);
    s.mirror = mirrorOf(memo);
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
    s.overflow = !memo->truncOutboundText();
    s.wordBreak = memo->wordBreak();
    // A box that shows one value alone shows the first expression's.
    s.formatKind = std::uint8_t(memo->formatOf(0)->kind());
    s.format = memo->formatOf(0)->formatStr();
    return s;
}

} // namespace mzsf::reporting
