/*
 * Turns one band's definition into printable objects with a final height, and cuts such a list
 * over several pages when it does not fit. renderBand leads the first half: alignViews works out
 * boxes for aligned views, each view is rendered, shiftViews moves views below grown text, and
 * bottom, client and full-height views then follow the new height. splitBand takes objects whose
 * tops count from the band's top and gives them page positions as it places them. boxes and placed
 * are scratch state shared by these methods; renderBand empties them before use, so they describe
 * one band at a time.
 */
#include "reporting/PageBuilder_p.h"

#include "reporting/TextLayout.h"

#include <cmath>

namespace mzsf::reporting {

// Replaces objs with the band's objects, tops counted from the band's own top, and returns the
// height the band takes. The order of steps matters: growth is known only after rendering,
// shifting can add to it, and only then can views that hang on the bottom edge be fitted.
double Engine::State::renderBand(TfrxBand *band, QVector<PObject> &objs)
{
    objs.clear();
    // A layout-only pass renders nothing, so no growth can be found and the designed height
    // stands.
    if (layoutOnly)
        return band->height();
    double grow = 0;
    const bool stretch = band->stretched();
    // Places in objs of memos that reach down to the band's final height, which is not known until
    // all views are rendered and shifted.
    QVector<int> fillDown;
    boxes.clear();
    if (!alignedBands.isEmpty() && alignedBands.contains(band))
        alignViews(band);
    QVector<std::pair<int, TfrxView::Align>> anchored; // bottom and client views, by object
    placed.clear();
    bool grew = false;
    for (TfrxComponent *c : band->objects()) {
        const ViewKind kind = viewKind(c);
        if (kind == ViewKind::None)
            continue;
        auto *v = static_cast<TfrxView *>(c);
        const Box *box = nullptr;
        for (const auto &[view, b] : std::as_const(boxes))
            if (view == c) {
                box = &b;
                break;
            }
        // Kept as an index, since a pointer into objs would not survive the vector growing. A view
        // that adds nothing is skipped below, so each stored index names a real object.
        const qsizetype before = objs.size();
        renderView(v, leftUnits + band->left(), 0, stretch ? -1 : band->height(), !stretch, objs, grow, box);
        if (objs.size() == before)
            continue;
        if ((kind == ViewKind::Memo || kind == ViewKind::DmpMemo) &&
            static_cast<TfrxMemoView *>(v)->stretchMode() == TfrxMemoView::smMaxHeight)
            fillDown.append(int(before));
        if (box && (v->align() == TfrxView::baBottom || v->align() == TfrxView::baClient))
            anchored.append({int(before), v->align()});
        if (stretch) {
            // The aligned box, where there is one, replaces the designed position, so shiftViews
            // compares views where they really stand.
            const double top = box ? box->top : v->top(), height = box ? box->height : v->height();
            const double left = box ? box->left : v->left(), width = box ? box->width : v->width();
            placed.append({int(before), v, top, top + height, left, left + width});
            // Only text taller than its view calls for shifting; the small margin keeps rounding
            // noise from counting as growth.
            if (objs[before].kind == PKind::Text && objs[before].height > height + 1e-9)
                grew = true;
        }
    }
    if (grew)
        shiftViews(objs, grow);
    double h = band->height();
    if (stretch)
        h = std::max(h, grow);
    for (int i : std::as_const(fillDown))
        objs[i].height = std::max(objs[i].height, h - objs[i].top);
    // Bottom and client views keep to the stretched bottom.
    if (h != band->height())
        for (const auto &[i, align] : std::as_const(anchored)) {
            // In a band of 40 stretched to 60, a bottom view 10 high moves from top 30 to 50,
            // while a client view at top 0 grows from 40 to 60.
            if (align == TfrxView::baBottom)
                objs[i].top = h - objs[i].height;
            else
                objs[i].height = h - objs[i].top;
        }
    // Skipped while measuring, so the handler does not run for a mere measurement. The designed
    // height goes back into the band before the result is used, as the definition serves the next
    // rendering too.
    if (!band->onAfterCalcHeight().isEmpty() && !measuring) {
        // The handler sees the height in the band's Height; the definition keeps its own.
        const double designed = band->height();
        band->setHeight(h);
        current = band;
        event(band->onAfterCalcHeight(), band);
        const double set = band->height();
        band->setHeight(designed);
        // A negative or oversized height from the handler is ignored and the calculated one stays.
        if (set >= 0 && set <= kMaxPageUnits)
            h = set;
    }
    return h;
}

// Fills boxes with the place of each visible aligned view and leaves the views themselves
// unchanged. Boxes are not in the band's object order, so renderBand finds them by view.
void Engine::State::alignViews(TfrxBand *band)
{
    const TfrxReportPage *p = layout->page;
    // A band without a width of its own takes the page's width between the margins, turned from
    // millimetres into units.
    const double bandWidth =
        band->width() > 0 ? band->width() : (p->paperWidth() - p->leftMargin() - p->rightMargin()) * kUnitsPerMm;
    const double bandHeight = band->height();
    QVector<TfrxView *> lefts, rights, rest;
    for (TfrxComponent *c : band->objects())
        if (auto *v = qobject_cast<TfrxView *>(c); v && v->visible() && v->align() != TfrxView::baNone) {
            if (v->align() == TfrxView::baLeft)
                lefts.append(v);
            else if (v->align() == TfrxView::baRight)
                rights.append(v);
            else
                rest.append(v);
        }
    // Left views stack from the left edge by their designed left, right views from the right edge
    // by their designed right side, outermost first. The stable sort lets views at the same place
    // keep the band's order.
    std::stable_sort(lefts.begin(), lefts.end(), [](TfrxView *a, TfrxView *b) { return a->left() < b->left(); });
    std::stable_sort(rights.begin(), rights.end(),
                     [](TfrxView *a, TfrxView *b) { return a->left() + a->width() > b->left() + b->width(); });
    double from = 0, to = bandWidth;
    for (TfrxView *v : std::as_const(lefts)) {
        boxes.append({v, Box{from, v->top(), v->width(), v->height()}});
        from += v->width();
    }
    for (TfrxView *v : std::as_const(rights)) {
        to -= v->width();
        boxes.append({v, Box{to, v->top(), v->width(), v->height()}});
    }
    // Comes last because a client view takes what both stacks leave. With a band 700 wide, a left
    // view of 100 and a right view of 50, it gets left 100 and width 550; if the stacks meet or
    // overlap, its width is 0.
    for (TfrxView *v : std::as_const(rest)) {
        Box b{v->left(), v->top(), v->width(), v->height()};
        switch (v->align()) {
        case TfrxView::baCenter: b.left = (bandWidth - b.width) / 2; break;
        case TfrxView::baWidth:
            b.left = 0;
            b.width = bandWidth;
            break;
        case TfrxView::baBottom: b.top = bandHeight - b.height; break;
        case TfrxView::baClient: b = Box{from, 0, std::max(0.0, to - from), bandHeight}; break;
        default: break;
        }
        boxes.append({v, b});
    }
}

// Moves each view down by the largest push from the views above it that share some of its width,
// and raises grow where a moved object now reaches lower. It works on designed edges plus each
// view's delta, so the designed order decides who pushes whom.
void Engine::State::shiftViews(QVector<PObject> &objs, double &grow)
{
    // Top to bottom, so a view knows how far every view above it has gone.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.top < b.top || (a.top == b.top && a.bottom < b.bottom);
    });
    for (qsizetype k = 0; k < placed.size(); ++k) {
        Placed &p = placed[k];
        PObject &o = objs[p.obj];
        double shift = 0;
        const TfrxView::ShiftMode mode = p.view->shiftMode();
        if (mode != TfrxView::smDontShift) {
            for (qsizetype j = 0; j < k; ++j) {
                const Placed &q = placed[j];
                // Only a view that ended above this one by design can push it, and views that
                // merely touch side by side do not share width.
                if (q.bottom > p.top + kTolerance || !(q.left < p.right && p.left < q.right))
                    continue;
                // Say a view from 0 to 20 grew by 15 and this one starts at 30. With smAlways it
                // moves the full 15, to 45; otherwise it moves only as far as needed to clear the
                // other, 20 + 15 - 30 = 5, to 35.
                shift = std::max(shift, mode == TfrxView::smAlways ? q.delta : q.bottom + q.delta - p.top);
            }
        }
        o.top += shift;
        // The delta passed on is the view's own shift plus its own text's growth, so pushes add up
        // down the band.
        p.delta = shift;
        if (o.kind == PKind::Text)
            p.delta += std::max(0.0, o.height - (p.bottom - p.top));
        if (shift > 0)
            grow = std::max(grow, o.top + o.height);
    }
}

// Puts on the current page what fits and starts new pages until the remainder fits. On return objs
// and h hold that last remainder, still counted from the band's top and not yet placed.
void Engine::State::splitBand(QVector<PObject> &objs, double &h)
{
    while (passesBottom(h)) {
        const double cut = bottom - curY;
        // With less than one unit left, cutting is pointless. A page without content goes on to
        // the cut instead, or a band too tall for any page would start new pages without end.
        if (cut < 1 && pageHasContent()) {
            newPage();
            continue;
        }
        QVector<PObject> rest;
        double restHeight = h - cut;
        PPage &page = out.page(pageIndex);
        for (PObject &o : objs) {
            if (o.top + o.height <= cut + kTolerance) {
                o.top += curY;
                page.objects.append(std::move(o));
                continue;
            }
            if (o.top >= cut - kTolerance) {
                o.top -= cut;
                rest.append(std::move(o));
                continue;
            }
            // Turned text does not run down the page: it moves whole.
            if (o.kind == PKind::Text && out.style(o.style).rotation == 0) {
                // A copy: the parts' styles join the list this one is in.
                const PStyle st = out.style(o.style);
                const TextBlock b = TextLayout::layout(o.text, st, o.width, o.height);
                const qsizetype fit = TextLayout::linesThatFit(cut - o.top, st);
                // A text is cut only if at least one line stays and at least one goes on;
                // otherwise it is handled whole below.
                if (fit >= 1 && fit < b.lines.size()) {
                    // Each part keeps its text as written, and its tags.
                    const TextLayout::TextCut parts = TextLayout::cutBefore(o.text, st, b, fit);
                    // The tail needs its own gaps above and below. If 6 of 10 lines stay, with
                    // lines of 15 and a gap of 2, it needs 4 * 15 + 4 = 64, even if only 58 of the
                    // old box is left.
                    const double tailHeight = double(b.lines.size() - fit) * b.lineHeight + 2 * st.gapY;
                    PObject first = o;
                    first.text = parts.head;
                    // Its last paragraph goes on below the cut, so its last line is an inner one.
                    if (parts.insideParagraph && !st.paragraphGoesOn) {
                        PStyle head = st;
                        head.paragraphGoesOn = true;
                        first.style = out.styleIndex(head);
                    }
                    first.height = cut - o.top;
                    first.top += curY;
                    page.objects.append(std::move(first));
                    // The rest carries on the paragraph the cut went through, without its indent.
                    if (st.continuesParagraph != parts.insideParagraph) {
                        // Made from the original style, not the head's, so the head's
                        // paragraphGoesOn does not pass to the rest.
                        PStyle cont = st;
                        cont.continuesParagraph = parts.insideParagraph;
                        o.style = out.styleIndex(cont);
                    }
                    o.text = parts.tail;
                    o.height = std::max(o.height - (cut - o.top), tailHeight);
                    o.top = 0;
                    restHeight = std::max(restHeight, o.height);
                    rest.append(std::move(o));
                    continue;
                }
            }
            // Whatever cannot be cut starts the next part, unless this page is as empty
            // as the next would be.
            if (!pageHasContent()) {
                o.top += curY;
                page.objects.append(std::move(o));
                continue;
            }
            // Moving an object whole can need more room than was left over: with h 130 and cut
            // 100, one at top 50 and 80 high raises the rest from 30 to 80.
            o.top = 0;
            restHeight = std::max(restHeight, o.height);
            rest.append(std::move(o));
        }
        objs = std::move(rest);
        h = restHeight;
        newPage();
    }
}

} // namespace mzsf::reporting
