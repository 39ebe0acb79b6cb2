#include "reporting/Engine_p.h"

#include "reporting/TextLayout.h"

#include <cmath>

namespace mzsf::reporting {

namespace {

// Where a text laid out as `lines` is cut before line `at`: the text up to the end of the line
// before and from the start of line `at`, as written (a paragraph cut between two of its lines
// stays one paragraph, not one per line), and whether the cut falls inside a paragraph.
// False when the laid lines cannot be found in the text one after the other.
bool cutBetweenLines(const QString &text, const QVector<LaidLine> &lines, qsizetype at, QString &head, QString &tail,
                     bool &insideParagraph)
{
    const qsizetype n = text.size();
    qsizetype pos = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // Between two lines: the blanks a wrap swallowed, or one line break.
            qsizetype q = pos;
            while (q < n && text[q] == QLatin1Char(' '))
                ++q;
            bool lineBreak = false;
            if (q < n && (text[q] == QLatin1Char('\r') || text[q] == QLatin1Char('\n'))) {
                lineBreak = true;
                q += text[q] == QLatin1Char('\r') && q + 1 < n && text[q + 1] == QLatin1Char('\n') ? 2 : 1;
            }
            if (i == at) {
                head = text.left(pos);
                tail = text.mid(q);
                insideParagraph = !lineBreak;
                return true;
            }
            pos = q;
        }
        if (QStringView(text).mid(pos, lines[i].text.size()) != lines[i].text)
            return false;
        pos += lines[i].text.size();
    }
    return false;
}

} // namespace

double Engine::State::renderBand(TfrxBand *band, QVector<PObject> &objs)
{
    objs.clear();
    if (layoutOnly)
        return band->height();
    double grow = 0;
    const bool stretch = band->stretched();
    QVector<int> fillDown;
    boxes.clear();
    if (!alignedBands.isEmpty() && alignedBands.contains(band))
        alignViews(band);
    QVector<std::pair<int, TfrxView::Align>> anchored; // bottom and client views, by object
    placed.clear();
    bool grew = false;
    for (TfrxComponent *c : band->objects()) {
        auto *v = qobject_cast<TfrxView *>(c);
        if (!v)
            continue;
        const Box *box = nullptr;
        for (const auto &[view, b] : std::as_const(boxes))
            if (view == c) {
                box = &b;
                break;
            }
        const qsizetype before = objs.size();
        renderView(v, leftUnits + band->left(), 0, stretch ? -1 : band->height(), !stretch, objs, grow, box);
        if (objs.size() == before)
            continue;
        if (auto *m = qobject_cast<TfrxMemoView *>(v); m && m->stretchMode() == TfrxMemoView::smMaxHeight)
            fillDown.append(int(before));
        if (box && (v->align() == TfrxView::baBottom || v->align() == TfrxView::baClient))
            anchored.append({int(before), v->align()});
        if (stretch) {
            const double top = box ? box->top : v->top(), height = box ? box->height : v->height();
            const double left = box ? box->left : v->left(), width = box ? box->width : v->width();
            placed.append({int(before), v, top, top + height, left, left + width});
            if (objs[before].kind == PKind::Text && objs[before].height > height + 1e-9)
                grew = true;
        }
    }
    if (grew)
        shiftViews(objs, grow);
    double h = band->height();
    if (stretch)
        h = std::max(h, grow);
    for (int i : fillDown)
        objs[i].height = std::max(objs[i].height, h - objs[i].top);
    // Bottom and client views keep to the stretched bottom.
    if (h != band->height())
        for (const auto &[i, align] : std::as_const(anchored)) {
            if (align == TfrxView::baBottom)
                objs[i].top = h - objs[i].height;
            else
                objs[i].height = h - objs[i].top;
        }
    return h;
}

void Engine::State::alignViews(TfrxBand *band)
{
    const TfrxReportPage *p = layout->page;
    const double bandWidth = band->width() > 0 ? band->width()
                                               : (p->paperWidth() - p->leftMargin() - p->rightMargin()) * kUnitsPerMm;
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
    std::stable_sort(lefts.begin(), lefts.end(), [](TfrxView *a, TfrxView *b) { return a->left() < b->left(); });
    std::stable_sort(rights.begin(), rights.end(), [](TfrxView *a, TfrxView *b) {
        return a->left() + a->width() > b->left() + b->width();
    });
    double from = 0, to = bandWidth;
    for (TfrxView *v : std::as_const(lefts)) {
        boxes.append({v, Box{from, v->top(), v->width(), v->height()}});
        from += v->width();
    }
    for (TfrxView *v : std::as_const(rights)) {
        to -= v->width();
        boxes.append({v, Box{to, v->top(), v->width(), v->height()}});
    }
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
                if (q.bottom > p.top + kTolerance || !(q.left < p.right && p.left < q.right))
                    continue;
                shift = std::max(shift, mode == TfrxView::smAlways ? q.delta : q.bottom + q.delta - p.top);
            }
        }
        o.top += shift;
        p.delta = shift;
        if (o.kind == PKind::Text)
            p.delta += std::max(0.0, o.height - (p.bottom - p.top));
        if (shift > 0)
            grow = std::max(grow, o.top + o.height);
    }
}

void Engine::State::splitBand(QVector<PObject> &objs, double &h)
{
    while (curY + h > bottom + kTolerance) {
        const double cut = bottom - curY;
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
                const PStyle &st = out.style(o.style);
                const TextBlock b = TextLayout::layout(o.text, st, o.width, o.height);
                const qsizetype fit = b.lineHeight > 0
                    ? qsizetype(std::floor((cut - o.top - 2 * st.gapY) / b.lineHeight + kTolerance)) : 0;
                if (fit >= 1 && fit < b.lines.size()) {
                    QString head, tail;
                    bool inside = false;
                    if (!cutBetweenLines(o.text, b.lines, fit, head, tail, inside)) {
                        // Lines not found in the text as written: the parts are made of the lines as laid.
                        QStringList h, t;
                        for (qsizetype i = 0; i < b.lines.size(); ++i)
                            (i < fit ? h : t).append(b.lines[i].text);
                        head = h.join(QLatin1String("\r\n"));
                        tail = t.join(QLatin1String("\r\n"));
                    }
                    const double tailHeight = double(b.lines.size() - fit) * b.lineHeight + 2 * st.gapY;
                    PObject first = o;
                    first.text = head;
                    first.height = cut - o.top;
                    first.top += curY;
                    page.objects.append(std::move(first));
                    // The rest carries on the paragraph the cut went through, without its indent.
                    if (st.continuesParagraph != inside) {
                        PStyle cont = st;
                        cont.continuesParagraph = inside;
                        o.style = out.styleIndex(cont);
                    }
                    o.text = tail;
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
