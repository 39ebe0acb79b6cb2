/*
 * Prints the bands of a report run onto output pages, breaking to new columns and pages as they
 * fill. runBlock walks the rows, finds where groups change and passes headers, rows and footers to
 * showBand, which renders a band, finds room for it, adds its objects to the page and moves curY
 * down. startPage and endPage frame a page, and startPage must have set curY, bottom and
 * contentTop before bands are placed. The measure functions follow the same walk without adding
 * anything to a page, and keepTogether uses their heights to break early. The reprint list carries
 * the open headers from runBlock to startPage.
 */
#include "reporting/PageBuilder_p.h"

namespace mzsf::reporting {

// allowBreak is false for the bands that startPage and endPage print themselves; with it true, a
// page could be started in the middle of starting or ending another.
void Engine::State::showBand(TfrxBand *band, bool allowBreak, bool isData)
{
    // A page can take many bands, or all of them: cancel is looked at for each.
    if (!report.keepAlive(out.count()))
        throw StopRun{};
    if (stopRequested)
        throw StopPass{};
    if (!band)
        return;
    if (!band->visible()) {
        // The depth count is shared with the child step at the end, so a chain that mixes hidden
        // and visible bands still stops at 32 levels.
        if (band->printChildIfInvisible() && band->child() && childDepth < 32) {
            ++childDepth;
            showBand(band->child(), allowBreak);
            --childDepth;
        }
        return;
    }
    current = band;
    // The handler runs ahead of measuring and rendering, so both work with the band as the handler
    // leaves it.
    event(band->onBeforePrint(), band);
    // The room is ignored here because measureBand follows the whole child chain anyway, which has
    // a fixed limit.
    if (allowBreak && band->keepChild() && band->child())
        keepTogether([&](double) { return measureBand(band); });
    if (allowBreak && hasSubreport.contains(band) && !layoutOnly)
        keepTogether([&](double room) { return measureWithSubreports(band, room); });
    // Bands nest (a new page prints headers), so the shared buffer is taken, not borrowed.
    QVector<PObject> objs = std::move(bandObjects);
    double h = renderBand(band, objs);
    // Only stretched bands split: fixed heights are counted without texts.
    const bool splits = allowBreak && band->allowSplit() && band->stretched() && !layoutOnly;
    if (allowBreak) {
        // Data bands and group headers start a new page before every row or group but
        // the first; the walk decides that.
        auto walked = [band] { return qobject_cast<TfrxDataBand *>(band) || qobject_cast<TfrxGroupHeader *>(band); };
        const bool wantNew = band->startNewPage() && !walked() && pageHasContent();
        // Without the content test, a band taller than the page would leave an empty page in front
        // of it.
        const bool noRoom = passesBottom(h) && pageHasContent();
        // nextPageColumn moves curY when it succeeds, so it must come last in this condition. Only
        // when no column is left does the band go on to a new page.
        if (!wantNew && noRoom && !splits && nextPageColumn(band)) {
            h = renderBand(band, objs);
        } else if (wantNew || (noRoom && !splits)) {
            newPage();
            // Page numbers and the like read the new page.
            h = renderBand(band, objs);
        }
    }
    if (!layoutOnly && finalPass && !outlines.isEmpty())
        addOutline(band);
    if (splits)
        splitBand(objs, h);
    // Taken after any break or split, so it is the place on the final page; runBlock reads it to
    // line up rows printed in columns.
    lastBandTop = curY;
    if (!objs.isEmpty()) {
        PPage &page = out.page(pageIndex);
        const auto info = bandInfo.constFind(band);
        const Role role = info != bandInfo.constEnd() ? info->role : Role::None;
        // Page headers and footers are marked by their role. Other bands take the current mark,
        // which startPage sets to Reprint while it repeats open headers.
        const PRepeat repeat = role == Role::PageHeader   ? PRepeat::PageHeader
                               : role == Role::PageFooter ? PRepeat::PageFooter
                                                          : repeating;
        // The first page column needs no shift; with a step of 300, the third one (pageColumn 2)
        // moves objects 600 to the right.
        const double pageShift = pageColumn > 0 && layout ? pageColumn * pageColumnStep() : 0;
        for (PObject &o : objs) {
            // Rendered tops count from the top of the band, so curY must not move until the
            // objects are placed.
            o.top += curY;
            o.left += columnShift + pageShift;
            o.repeat = repeat;
            chargeObject(o);
            page.objects.append(std::move(o));
        }
        objs.clear();
    }
    // Gives the emptied buffer back for the next band to fill.
    bandObjects = std::move(objs);
    curY += h;
    // Page totals take the row only once it has been placed. A break above runs startPage, which
    // resets them, so a row that moved counts on its new page and not on the one it left.
    if (isData && !pageRowAggs.isEmpty()) {
        if (auto *d = qobject_cast<TfrxDataBand *>(band)) {
            auto it = pageRowAggs.constFind(d);
            if (it != pageRowAggs.constEnd())
                accumulate(*it);
        }
    }
    // Headers printed by a page break, or other work since the first event, may have changed
    // current, so it is set again for the handler.
    current = band;
    event(band->onAfterPrint(), band);
    if (hasSubreport.contains(band) && !layoutOnly)
        runSubreports(band, lastBandTop, curY);
    // A chain of child bands that comes back on itself prints each band once.
    if (TfrxChild *child = band->child(); child && childDepth < 32) {
        ++childDepth;
        showBand(child, allowBreak);
        --childDepth;
    }
}

// Hangs an entry under the last one of the level above. outlinePath holds the child index taken at
// each level: with a path of 2, 0, 5 and a group header of level 1, the parent is the root's child
// 2. If that has one child already, the new entry gets index 1 and the path becomes 2, 1.
void Engine::State::addOutline(const TfrxBand *band)
{
    auto it = outlines.constFind(band);
    if (it == outlines.constEnd())
        return;
    // Group headers nest by level; data rows sit under their innermost group.
    const BandInfo info = bandInfo.value(band);
    int depth = 0;
    if (info.role == Role::GroupHeader)
        depth = info.level;
    else if (info.role == Role::Data && info.block)
        depth = int(info.block->groups.size());
    // Outer levels may have added no entry, which leaves the path shorter than the level. The band
    // then goes under the deepest entry there is, and the loop below stays within the path.
    depth = std::min(depth, int(outlinePath.size()));
    POutlineItem *parent = &out.outline();
    for (int i = 0; i < depth; ++i)
        parent = &parent->children[outlinePath[i]];
    current = band;
    POutlineItem item;
    {
        const Nested evaluating(renderingViews);
        item.title = it->evaluate().toString();
    }
    item.page = pageIndex;
    item.y = curY;
    parent->children.append(std::move(item));
    outlinePath.resize(depth);
    outlinePath.append(int(parent->children.size()) - 1);
}

void Engine::State::startNumbering()
{
    numberFrom = pageIndex;
    numberings.append(pageIndex);
    renumber = false;
}

// In the final pass the count runs up to the next numbering start of the first pass, or to the
// end. With 10 pages, starts at 0, 4 and 7, and numberFrom 4, the result is 3. The starts must be
// ascending, since the first larger one is taken. Otherwise the result is the pages made so far.
int Engine::State::pagesInNumbering() const
{
    if (finalPass && totalPages > 0) {
        int end = totalPages;
        for (int first : firstPassNumberings)
            if (first > numberFrom) {
                end = first;
                break;
            }
        return end - numberFrom;
    }
    return out.count() - numberFrom;
}

// Opens a new page, or goes on with the page where the last run ended, then prints what belongs at
// its top. The page limits are worked out first because the bands printed here are placed by them.
void Engine::State::startPage(bool onPrevious)
{
    const TfrxReportPage *p = layout->page;
    if (onPrevious) {
        pageIndex = lastRunEnd.page;
        // endPage compares with this to add no second page footer to a page that two runs share.
        sharedPage = pageIndex;
    } else {
        pageIndex = out.addPage(p->paper());
        chargePage(out.page(pageIndex));
        if (!p->backPicture().isEmpty() && !layoutOnly) {
            // First on the sheet, so that everything else is drawn over it.
            PObject back;
            back.kind = PKind::Picture;
            back.picture = out.pictureIndex(p->backPicture());
            back.width = out.page(pageIndex).widthUnits();
            back.height = out.page(pageIndex).heightUnits();
            back.style = out.styleIndex(PStyle{});
            chargeObject(back);
            out.page(pageIndex).objects.append(std::move(back));
        }
    }
    pageOpen = true;
    // A group that asked for its own numbers before breaking gets them here. On a shared page the
    // request stays open.
    if (renumber && !onPrevious)
        startNumbering();
    ++pageInRun;
    pageColumn = 0;
    resetAggs(Reset::Page, nullptr);
    leftUnits = p->leftMargin() * kUnitsPerMm;
    topUnits = p->topMargin() * kUnitsPerMm;
    bottomUnits = p->bottomMargin() * kUnitsPerMm;
    // An endless page gets the largest height for now, and endPage cuts it down to what was used.
    paperHeightUnits = p->endlessHeight() ? kMaxPageUnits : p->paperHeight() * kUnitsPerMm;
    curY = topUnits;
    // Room for the footers is set aside before any band is placed. With a paper height of 1000, a
    // margin of 40, a page footer of 60 and a column footer of 20, bands may reach down to 880.
    bottom = paperHeightUnits - bottomUnits;
    TfrxPageFooter *pf = layout->pageFooter;
    if (pf && pf->visible() && (pageInRun > 1 || pf->printOnFirstPage()))
        bottom -= pf->height();
    if (TfrxColumnFooter *cf = layout->columnFooter; cf && cf->visible())
        bottom -= cf->height();
    if (onPrevious) {
        // Under the last run's bands, above its footers.
        curY = lastRunEnd.y;
        bottom = std::min(bottom, lastRunEnd.bottom);
    }
    contentTop = curY;
    // The title is content: a band that does not fit under it goes on to the next page.
    double titleHeight = 0;
    auto title = [&] {
        const double y = curY;
        showBand(layout->title, false);
        // The distance curY moved is used, so child bands of the title are counted too.
        titleHeight += curY - y;
    };
    if (firstPageOfRun && layout->title && layout->page->titleBeforeHeader())
        title();
    if (TfrxPageHeader *ph = layout->pageHeader; ph && !onPrevious && (pageInRun > 1 || ph->printOnFirstPage()))
        showBand(ph, false);
    if (firstPageOfRun && layout->title && !layout->page->titleBeforeHeader())
        title();
    showBand(layout->columnHeader, false);
    if (firstPageOfRun && !layoutOnly) {
        // Objects outside any band: once per run of the page, at their own place.
        PPage &page = out.page(pageIndex);
        QVector<PObject> objs;
        double grow = 0;
        for (TfrxView *v : layout->pageObjects)
            renderView(v, leftUnits, topUnits, -1, false, objs, grow);
        for (PObject &o : objs)
            page.objects.append(std::move(o));
    }
    firstPageOfRun = false;
    contentTop = curY;
    repeating = PRepeat::Reprint;
    // Headers stand in the order they were opened, so outer ones come back above inner ones.
    for (TfrxBand *h : reprint)
        if (h->reprintOnNewPage())
            showBand(h, false);
    repeating = PRepeat::None;
    // Taking the title off leaves curY past contentTop by that much: with curY at 120 and a title
    // of 50, contentTop is 70.
    contentTop = curY - titleHeight;
    // Later page columns start here, under the headers, which are not printed again for them.
    pageColumnTop = curY;
}

// Moves to the top of the next column on the same page and tells whether it could. With three
// columns, pageColumn 2 is the last and gives false. Titles, summaries, page headers and page
// footers never change column.
bool Engine::State::nextPageColumn(const TfrxBand *band)
{
    const Role role = bandInfo.value(band).role;
    if (!layout || layout->page->columns() < 2 || pageColumn + 1 >= std::min(layout->page->columns(), 20) ||
        role == Role::PageHeader || role == Role::PageFooter || role == Role::Title || role == Role::Summary)
        return false;
    ++pageColumn;
    curY = pageColumnTop;
    return true;
}

void Engine::State::endPage(bool last)
{
    pageColumn = 0; // the footers span the page
    const TfrxReportPage *p = layout->page;
    // Saved before the footers move curY, so that a following run can go on right under the last
    // band.
    if (last)
        lastRunEnd = {pageIndex, curY, bottom};
    if (p->endlessHeight()) {
        // The page ends under what it holds, with its footers.
        const double footers = bottom - curY;
        paperHeightUnits -= footers;
        bottom = curY;
        out.page(pageIndex).paperHeight = std::min(paperHeightUnits / kUnitsPerMm, kMaxPaperMm);
    }
    if (TfrxColumnFooter *cf = layout->columnFooter; cf && cf->visible()) {
        curY = bottom;
        showBand(cf, false);
    }
    if (TfrxOverlay *ov = layout->overlay; ov && ov->visible() && !layoutOnly) {
        current = ov;
        event(ov->onBeforePrint(), ov);
        QVector<PObject> objs;
        // The overlay is rendered directly and not through showBand, so it takes no room and
        // leaves curY alone.
        renderBand(ov, objs);
        for (PObject &o : objs) {
            o.top += topUnits;
            o.repeat = PRepeat::PageHeader;
        }
        PPage &page = out.page(pageIndex);
        // Objects are drawn in list order, so appending puts the overlay over the page and
        // prepending puts it under.
        if (ov->printOnTop())
            page.objects.append(objs);
        else
            page.objects = objs + page.objects;
        event(ov->onAfterPrint(), ov);
    }
    if (TfrxPageFooter *pf = layout->pageFooter; pf && pf->visible() && pageIndex != sharedPage &&
                                                 (pageInRun > 1 || pf->printOnFirstPage()) &&
                                                 (!last || pf->printOnLastPage())) {
        // Placed from the paper's lower edge and not from curY, so the footer stands at the same
        // height however full the page is.
        curY = paperHeightUnits - bottomUnits - pf->height();
        showBand(pf, false);
    }
    if (p->endlessWidth()) {
        // Wider than the paper where something reaches past its right margin.
        PPage &page = out.page(pageIndex);
        double right = 0;
        for (const PObject &o : std::as_const(page.objects))
            right = std::max(right, o.left + std::max(0.0, o.width));
        // The paper only grows, up to the limit: objects reaching 280 mm with a margin of 10 make
        // a 210 mm page 290 mm wide.
        page.paperWidth = std::min(std::max(page.paperWidth, right / kUnitsPerMm + p->rightMargin()), kMaxPaperMm);
    }
    pageOpen = false;
    const ProgressHandler &progress = report.progressHandler();
    // A progress handler that returns false cancels the report, and the check below then ends the
    // run between two pages.
    if (progress && !progress(report, out.count()))
        report.cancel();
    if (report.terminated())
        throw StopRun{};
}

void Engine::State::newPage()
{
    endPage(false);
    startPage();
}

namespace {
// Marks a stretch of reading ahead.
struct Measuring {
    explicit Measuring(bool &f) : flag(f), was(f) { flag = true; }
    // Puts the former value back instead of false, because measurements nest and an inner one must
    // not end the outer.
    ~Measuring() { flag = was; }
    bool &flag;
    bool was;
};
} // namespace

// Adds up the band and its chain of children; a null band gives 0. The rendered objects are thrown
// away, as only the height matters.
double Engine::State::measureBand(TfrxBand *band)
{
    Measuring m(measuring);
    double h = 0;
    // As printed: a hidden band takes its children with it.
    for (int depth = 0; band && depth < 32; band = band->child(), ++depth) {
        if (!band->visible()) {
            if (band->printChildIfInvisible())
                continue;
            break;
        }
        h += renderBand(band, measureObjs);
    }
    measureObjs.clear();
    return h;
}

// Height of the current row with all its details. Past the limit it stops, so a larger result only
// says that the row does not fit. A negative result from a detail is passed on as not measurable.
double Engine::State::measureRow(Block &b, double limit)
{
    Measuring m(measuring);
    double h = measureBand(b.data);
    for (auto &detail : b.details) {
        if (h > limit)
            break;
        const double d = measureRun(*detail, -1, limit - h);
        if (d < 0)
            return d;
        h += d;
    }
    return h;
}

// With level -1 this reads the whole block from its first row. With level 0 or more it reads from
// the current row to the end of the group at that level. It returns -1 when the height cannot be
// found, and may stop early once the limit is passed.
double Engine::State::measureRun(Block &b, int level, double limit)
{
    Measuring m(measuring);
    TfrxDataBand *d = b.data;
    TfrxDataSet *ds = d->dataSet();
    const int n = int(b.groups.size());
    TfrxDataSet::Mark at;
    bool marked = false;
    int row = 0;
    if (ds) {
        ensureInit(ds);
        marked = ds->mark(at);
        // Without a mark the rows read ahead could not be given back, and the printing walk would
        // lose them. A whole run can do without one, since runBlock starts again from the first
        // row.
        if (level >= 0 && !marked)
            return -1;
        if (level < 0) {
            ds->first();
            skipFiltered(d);
        }
    } else if (level >= 0) {
        row = b.row;
    }
    auto atEnd = [&] { return ds ? ds->eof() : row >= d->rowCount(); };
    QVector<Value> keys(n), last(n);
    double h = 0;
    bool any = false;
    while (!atEnd() && h <= limit) {
        for (int i = 0; i < n; ++i) {
            auto it = conditions.constFind(b.groups[i]);
            if (it != conditions.constEnd()) {
                current = b.groups[i];
                keys[i] = it->evaluate();
            }
        }
        int from = -1;
        if (!any) {
            from = std::max(level, 0);
            if (level < 0)
                h += measureBand(b.header);
        } else {
            for (int i = 0; i < n; ++i)
                if (keys[i].type() != last[i].type() || keys[i].toString() != last[i].toString()) {
                    from = i;
                    break;
                }
            // A change at this level or further out ends the measured group; a change further in
            // only closes and opens inner groups.
            if (from >= 0 && from <= level)
                break; // the group ends here
            // Footers are stored innermost first, the reverse of the headers: with three groups,
            // group 2 has footer 0 and group 0 has footer 2.
            for (int i = n - 1; from >= 0 && i >= from; --i)
                if (n - 1 - i < b.groupFooters.size())
                    h += measureBand(b.groupFooters[n - 1 - i]);
        }
        for (int i = std::max(from, 0); from >= 0 && i < n; ++i)
            h += measureBand(b.groups[i]);
        std::swap(keys, last);
        any = true;
        const double r = measureRow(b, limit - h);
        if (r < 0) {
            h = -1;
            break;
        }
        h += r;
        if (ds) {
            ds->next();
            skipFiltered(d);
        } else {
            ++row;
        }
    }
    // Once the limit is passed the answer is settled, so the closing footers are left out.
    if (any && h >= 0 && h <= limit) {
        for (int i = n - 1; i >= std::max(level, 0); --i)
            if (n - 1 - i < b.groupFooters.size())
                h += measureBand(b.groupFooters[n - 1 - i]);
        if (level < 0)
            h += measureBand(b.footer);
    }
    // Puts the data set back on the row that is being printed.
    if (marked)
        ds->restore(at);
    return h;
}

// Height of a band with the subreports printed inside it, or -1 if there are none to count or one
// cannot be measured.
double Engine::State::measureWithSubreports(TfrxBand *band, double limit)
{
    Measuring m(measuring);
    double h = 0;
    bool any = false;
    for (TfrxComponent *c : band->objects()) {
        auto *sub = qobject_cast<TfrxSubreport *>(c);
        if (!sub || !sub->visible() || !sub->printOnParent())
            continue;
        PageLayout *inner = subreportLayout(sub);
        // A layout that is already open is passed over, as a subreport that contains itself would
        // be measured without end.
        if (!inner || inner == layout || subreportsOpen.contains(inner))
            continue;
        any = true;
        subreportsOpen.append(inner);
        double in = measureBand(inner->title);
        for (auto &b : inner->blocks) {
            const double r = measureRun(*b, -1, limit - in);
            if (r < 0) {
                in = -1;
                break;
            }
            in += r;
        }
        if (in >= 0)
            in += measureBand(inner->summary);
        subreportsOpen.removeLast();
        if (in < 0)
            return -1;
        // Subreports of one band lie side by side, so the lowest end counts and not the sum: tops
        // of 10 and 0 with heights of 200 and 150 give 210.
        h = std::max(h, sub->top() + in);
    }
    if (!any)
        return -1;
    h = std::max(h, renderBand(band, measureObjs));
    measureObjs.clear();
    return h;
}

double Engine::State::freshPageRoom()
{
    double room = paperHeightUnits - bottomUnits - topUnits;
    if (TfrxPageFooter *pf = layout->pageFooter; pf && pf->visible())
        room -= pf->height();
    room -= measureBand(layout->pageHeader);
    for (TfrxBand *h : std::as_const(reprint))
        if (h->reprintOnNewPage())
            room -= measureBand(h);
    return room;
}

// Breaks only if that helps. With 200 left and 900 on a fresh page, a need of 300 starts a new
// page, while 950 would not fit there either and stays. A negative need means unknown and never
// breaks.
template <typename Measure> void Engine::State::keepTogether(Measure &&measure)
{
    if (!pageHasContent())
        return;
    const double room = freshPageRoom();
    const double need = measure(room);
    if (need >= 0 && need <= room + kTolerance && passesBottom(need))
        newPage();
}

// Looks one row ahead and returns. A data set that cannot be marked gives false, so the footer is
// then not kept with the last row.
bool Engine::State::lastRow(const Block &b)
{
    TfrxDataSet *ds = b.data->dataSet();
    if (!ds)
        return b.row + 1 >= b.data->rowCount();
    TfrxDataSet::Mark at;
    if (!ds->mark(at))
        return false;
    ds->next();
    // Rows left out by the filter must be passed too, or the last printed row would not be seen as
    // the last.
    skipFiltered(b.data);
    const bool last = ds->eof();
    ds->restore(at);
    return last;
}

// Stops on the first row that passes the filter, or at the end. It has to follow each first() and
// next(), so that printing and measuring see the same rows.
void Engine::State::skipFiltered(TfrxDataBand *d)
{
    auto it = filters.constFind(d);
    if (it == filters.constEnd())
        return;
    TfrxDataSet *ds = d->dataSet();
    const TfrxComponent *was = current;
    current = d;
    while (ds && !ds->eof() && !it->evaluate().toBool())
        ds->next();
    current = was;
}

// Prints one data band with its groups and details. For each row it closes the groups that ended,
// opens the new ones, decides on page breaks, prints the row and then runs the detail blocks,
// which call this method again.
void Engine::State::runBlock(Block &b)
{
    TfrxDataBand *d = b.data;
    TfrxDataSet *ds = d->dataSet();
    int rows = 0;
    auto walk = [&](auto &&each) {
        if (ds) {
            ensureInit(ds);
            ds->first();
            skipFiltered(d);
            while (!ds->eof()) {
                each();
                ds->next();
                skipFiltered(d);
            }
        } else {
            for (int i = 0; i < d->rowCount(); ++i) {
                // Without a data set this index is the only position, and lastRow and measureRun
                // read it.
                b.row = i;
                each();
            }
        }
    };
    resetAggs(Reset::Block, d);
    QVector<Value> lastKeys(b.groups.size());
    const QVector<int> *row = nullptr;
    if (auto it = rowAggs.constFind(d); it != rowAggs.constEnd())
        row = &*it;
    // The row before this one: footers that close a group show its last row, as its header
    // showed its first.
    TfrxDataSet::Mark previous;
    bool havePrevious = false;
    walk([&] {
        TfrxDataSet::Mark here;
        const bool haveHere = ds && ds->mark(here);
        QVector<Value> keys(b.groups.size());
        for (int i = 0; i < b.groups.size(); ++i) {
            auto it = conditions.constFind(b.groups[i]);
            if (it != conditions.constEnd()) {
                current = b.groups[i];
                keys[i] = it->evaluate();
            }
        }
        int from = -1;
        if (rows == 0) {
            // The column header goes with the first group it would otherwise leave behind.
            if (b.header && !b.groups.isEmpty() && b.groups[0]->keepTogether() && b.groups[0]->visible())
                keepTogether([&](double room) {
                    const double h = measureBand(b.header);
                    const double g = measureRun(b, 0, room - h);
                    return g < 0 ? g : h + g;
                });
            if (b.header && d->keepHeader() && b.header->visible())
                keepTogether([&](double room) {
                    double h = measureBand(b.header);
                    for (TfrxGroupHeader *g : std::as_const(b.groups))
                        h += measureBand(g);
                    const double r = measureRow(b, room - h);
                    return r < 0 ? r : h + r;
                });
            if (b.header) {
                showBand(b.header);
                reprint.append(b.header);
            }
            from = 0;
        } else {
            // The outermost change decides, and every group inside it restarts: going from A, X to
            // A, Y gives 1, while going from A, X to B, X gives 0 and closes both.
            for (int i = 0; i < b.groups.size(); ++i)
                if (keys[i].type() != lastKeys[i].type() || keys[i].toString() != lastKeys[i].toString()) {
                    from = i;
                    break;
                }
            if (from >= 0) {
                // Going back needs both marks, since without the second one the walk could not
                // return to the current row.
                const bool back = havePrevious && haveHere;
                if (back)
                    ds->restore(previous);
                // Close the inner groups first, then open the new ones.
                for (int i = int(b.groups.size()) - 1; i >= from; --i) {
                    const int k = int(b.groups.size()) - 1 - i;
                    if (k < b.groupFooters.size())
                        showBand(b.groupFooters[k]);
                    // Removed only after its footer, so that a footer moved to a new page still
                    // gets the group header repeated above it.
                    reprint.removeAll(b.groups[i]);
                }
                if (back)
                    ds->restore(here);
            }
        }
        if (from >= 0) {
            for (int i = from; i < b.groups.size(); ++i) {
                // Group totals are cleared after the old footers have shown them and before the
                // new group's first row is added.
                resetAggs(Reset::Group, b.groups[i]);
                const bool ownNumbers = b.groups[i]->resetPageNumbers();
                // Set ahead of the possible page breaks, so that startPage can start the numbering
                // and clear the request.
                renumber = renumber || ownNumbers;
                if (b.groups[i]->startNewPage() && rows > 0 && pageHasContent())
                    newPage();
                if (b.groups[i]->keepTogether() && b.groups[i]->visible())
                    keepTogether([&](double room) { return measureRun(b, i, room); });
                // No new page for the group: its numbering starts with the page it begins on.
                if (ownNumbers && renumber)
                    startNumbering();
                showBand(b.groups[i]);
                reprint.append(b.groups[i]);
            }
        }
        lastKeys = keys;
        ++rows;
        ++rowsPrinted;
        line = rows;
        ++lineHash;
        // Added before the row is printed, so a running total shown in the row includes it.
        if (row)
            accumulate(*row);
        // A row that opens a group is left out, as a break here would part it from the group
        // header just printed.
        if (d->startNewPage() && rows > 1 && from < 0 && pageHasContent())
            newPage();
        if (d->keepTogether() && d->visible() && (d->child() || !b.details.empty()))
            keepTogether([&](double room) { return measureRow(b, room); });
        if (d->keepFooter() && b.footer && b.footer->visible() && lastRow(b))
            keepTogether([&](double room) {
                double h = measureRow(b, room);
                if (h < 0)
                    return h;
                for (TfrxGroupFooter *g : std::as_const(b.groupFooters))
                    h += measureBand(g);
                return h + measureBand(b.footer);
            });
        const int cols = std::clamp(d->columns(), 1, 100);
        // Rows with details or a child band are printed one under the other, even if columns are
        // set.
        if (cols > 1 && b.details.empty() && !d->child()) {
            // Across the columns, then down: each row starts where the first of its line did.
            const int k = (rows - 1) % cols;
            // With a width of 600, three columns and a gap of 10 the step is 210. Row 6 has k 2
            // and is shifted by 420, and row 7 has k 0 and starts a new line.
            const double step = (d->columnWidth() > 0 ? d->columnWidth() : d->width() / cols) + d->columnGap();
            if (k > 0)
                curY = columnRowTop;
            else
                columnRowBottom = curY;
            columnShift = k * step;
            const int pageBefore = pageIndex;
            showBand(d, true, true);
            columnShift = 0;
            // After a move to a new page, the top and bottom kept for this line still belong to
            // the old page and must be replaced.
            if (k == 0 || pageIndex != pageBefore) { // a new line of columns, or one moved to a new page
                columnRowTop = lastBandTop;
                columnRowBottom = curY;
            }
            // The next line starts under the tallest cell: heights of 20, 35 and 15 from a top of
            // 100 leave curY at 135.
            columnRowBottom = std::max(columnRowBottom, curY);
            curY = columnRowBottom;
        } else {
            showBand(d, true, true);
        }
        for (auto &detail : b.details)
            runBlock(*detail);
        previous = here;
        havePrevious = haveHere;
    });
    // A block without rows prints neither header nor footer.
    if (rows > 0) {
        for (int i = int(b.groups.size()) - 1; i >= 0; --i) {
            const int k = int(b.groups.size()) - 1 - i;
            if (k < b.groupFooters.size())
                showBand(b.groupFooters[k]);
            reprint.removeAll(b.groups[i]);
        }
        // Dropped before the footer is printed, so a footer that moves to a new page does not
        // bring the block's header with it.
        if (b.header)
            reprint.removeAll(b.header);
        showBand(b.footer);
    }
}

} // namespace mzsf::reporting
