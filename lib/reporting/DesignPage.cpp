#include "reporting/DesignPage.h"

#include "component/Persistent.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxReport.h"
#include "reporting/ViewStyle.h"

namespace mzsf::reporting {

namespace {

void addView(PreparedReport &out, PPage &page, const TfrxView &view, const QRectF &r)
{
    PObject o;
    o.left = r.left();
    o.top = r.top();
    o.width = r.width();
    o.height = r.height();
    o.source = out.sourceIndex(view.name());
    PStyle s;
    s.frame = frameOf(view.frame());
    fillOf(&view, s);
    s.mirror = mirrorOf(&view);
    if (auto *memo = qobject_cast<const TfrxMemoView *>(&view)) {
        // The page shows the memo's text as written, so a display format has nothing to do.
        s = memoLooks(memo);
        s.formatKind = 0;
        s.format.clear();
        o.kind = PKind::Text;
        o.text = memo->text();
    } else if (auto *line = qobject_cast<const TfrxLineView *>(&view)) {
        o.kind = PKind::Line;
        s.fill = kColorNone;
        if (!line->diagonal()) {
            if (std::abs(o.width) >= std::abs(o.height))
                o.height = 0;
            else
                o.width = 0;
        }
    } else if (auto *shape = qobject_cast<const TfrxShapeView *>(&view)) {
        o.kind = PKind::Shape;
        o.shape = ShapeKind(int(shape->shape()));
    } else if (auto *pic = qobject_cast<const TfrxPictureView *>(&view)) {
        o.kind = PKind::Picture;
        o.picture = pic->picture();
        fitPicture(*pic, o);
    } else {
        // A view whose drawing the builder makes from data (a bar code, a check box) shows its
        // frame and fill, and its class in the middle.
        o.kind = PKind::Text;
        QString name = view.className();
        if (name.startsWith(QStringLiteral("Tfrx")))
            name.remove(0, 4);
        if (name.endsWith(QStringLiteral("View")))
            name.chop(4);
        o.text = name;
        s.hAlign = HAlign::Center;
        s.vAlign = VAlign::Center;
        s.font.color = 0x808080;
    }
    // A view of a named style shows the style's looks, as it prints.
    if (const auto *report = qobject_cast<const TfrxReport *>(view.owner()); report && !view.style().isEmpty())
        if (const TfrxStyleItem *style = report->findStyle(view.style())) {
            if (qobject_cast<const TfrxMemoView *>(&view))
                s.font = fontOf(style->font());
            s.frame = frameOf(style->frame());
            if (o.kind != PKind::Line) {
                // A brush of the style's colours, as the builder gives the view.
                const TfrxBrushFill *f = style->fill();
                s.fillStyle = {};
                s.fill = f->style() == TfrxBrushFill::bsClear ? kColorNone : plainColor(style->fillColor());
                if (f->style() > TfrxBrushFill::bsClear) {
                    s.fillStyle.kind = FillKind::Hatch;
                    s.fillStyle.style = std::uint8_t(f->style() - TfrxBrushFill::bsHorizontal);
                    s.fillStyle.color2 = plainColor(f->foreColor());
                }
            }
        }
    o.style = out.styleIndex(s);
    page.objects.push_back(std::move(o));
}

QPointF contentOrigin(const TfrxReportPage &page)
{
    return {page.leftMargin() * kUnitsPerMm, page.topMargin() * kUnitsPerMm};
}

} // namespace

QRectF paperRect(const TfrxReportPage &page, const TfrxComponent &object)
{
    QPointF at = contentOrigin(page);
    for (const TfrxComponent *c = &object; c && c != &page; c = c->parentObject())
        at += QPointF(c->left(), c->top());
    return {at, QSizeF(object.width(), object.height())};
}

PreparedReport designPage(const TfrxReportPage &page, std::vector<DesignBox> *boxes)
{
    PreparedReport out;
    out.addPage(page.paper());
    PPage &target = out.page(0);
    std::vector<DesignBox> views;
    for (TfrxComponent *child : page.objects()) {
        const QRectF r = paperRect(page, *child);
        if (qobject_cast<TfrxBand *>(child)) {
            if (boxes)
                boxes->push_back({child, r});
            for (TfrxComponent *v : child->objects())
                views.push_back({v, paperRect(page, *v)});
        } else {
            views.push_back({child, r});
        }
    }
    for (const DesignBox &b : views) {
        if (auto *view = qobject_cast<TfrxView *>(b.object))
            addView(out, target, *view, b.rect);
        if (boxes)
            boxes->push_back(b);
    }
    return out;
}

} // namespace mzsf::reporting
