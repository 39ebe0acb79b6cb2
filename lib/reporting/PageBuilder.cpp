/*
 * Runs a report definition into prepared pages, then puts the definition back as it was. run()
 * saves the settings, compiles the script, applies styles, runs the start code and dialogs, and
 * only then has analyse() sort each page's bands into blocks. pass() prints the page sequence
 * once, or once a row when the report has its own dataset, through runPages() and runPage(). The
 * layouts, bandInfo and subreportPages that analyse() fills are shared by the printing steps, so
 * it handles each report page before the first one prints. Errors are added to the report as text,
 * and the exceptions run() catches still lead to its closing steps.
 */
#include "reporting/PageBuilder_p.h"
#include "reporting/DataComponents.h"

#include "component/StoredSettings.h"
#include "core/Exceptions.h"

#include <QMetaProperty>

#include <functional>

namespace mzsf::reporting {

// ---------------------------------------------------------------------------------------
// Snapshot of the definition, so the run's changes (scripts set properties) are undone.

void Engine::State::save(QObject *o)
{
    // Only Value and Reference settings are recorded. For other kinds the callback answers true
    // below depth 4 and false from there on.
    walkSettings(o, [this](const Setting &s) {
        if (s.kind != SettingKind::Value && s.kind != SettingKind::Reference)
            return s.depth < 4;
        // A read-only property is left out because restoreDefinition() could not write it back.
        // The index kept is the one QMetaObject::property() takes, which is how the restore finds
        // the property again.
        if (s.property.isWritable())
            saved.push_back({s.object, s.property.propertyIndex(), s.property.read(s.object)});
        return false;
    });
}

// Has to run before anything changes the definition: applyStyles(), the script's main statements
// and the event handlers all come later in run().
void Engine::State::saveDefinition()
{
    saved.clear();
    save(&report);
    for (TComponent *c : report.components())
        if (qobject_cast<TfrxComponent *>(c))
            save(c);
}

// Copies each named style over the view's own looks. This runs before the script's main
// statements, so what the script sets afterwards wins over the style, and restoreDefinition()
// undoes both.
void Engine::State::applyStyles()
{
    for (TComponent *c : report.components()) {
        auto *v = qobject_cast<TfrxView *>(c);
        if (!v || v->style().isEmpty())
            continue;
        const TfrxStyleItem *style = report.findStyle(v->style());
        if (!style) {
            // The view prints with its own looks.
            report.addError(QStringLiteral("%1: 样式 %2 不存在").arg(v->name(), v->style()));
            continue;
        }
        // Only memos take the style's font; the frame and fill below go to every kind of view that
        // names a style.
        if (auto *m = qobject_cast<TfrxMemoView *>(v))
            m->font()->assign(*style->font());
        v->frame()->assign(*style->frame());
        v->setColor(style->fillColor());
        // The fill type is forced to a brush so that the colours and brush style copied from the
        // style are the ones in force, whatever fill the view had.
        v->setFillType(TfrxView::ftBrush);
        v->fill()->setForeColor(style->fill()->foreColor());
        v->fill()->setStyle(TfrxFill::BrushStyle(int(style->fill()->style())));
    }
}

void Engine::State::restoreDefinition()
{
    // Entries are written back in the order they were saved. One whose object is null has nothing
    // left to restore.
    for (const SavedSetting &s : saved) {
        if (!s.object)
            continue;
        const QMetaProperty p = s.object->metaObject()->property(s.property);
        // Writes only what differs, so the setter of an untouched property does not run.
        if (p.read(s.object) != s.value)
            p.write(s.object, s.value);
    }
    saved.clear();
    // Variables are restored by position: extras are removed from the end, then the rest get their
    // old names and values. With 5 saved and 7 now, items 6 and 5 go and items 0 to 4 are
    // rewritten.
    if (variablesBefore) {
        TCollection *vars = report.variables();
        while (vars->count() > variablesBefore->size())
            vars->remove(vars->item(vars->count() - 1));
        for (int i = 0; i < vars->count(); ++i) {
            auto *v = static_cast<TfrxVariable *>(vars->item(i));
            v->setName((*variablesBefore)[i].first);
            v->setValue((*variablesBefore)[i].second);
        }
        variablesBefore.reset();
    }
}

// ---------------------------------------------------------------------------------------
// The band layout of each page: which data band every header, group and footer belongs to

void Engine::State::analyse(TfrxReportPage *page)
{
    auto l = std::make_unique<PageLayout>();
    l->page = page;
    QVector<TfrxBand *> bands;
    // First walk over the page: bands are gathered for sorting and loose views become page
    // objects. Child bands stay out of the sorted list because their place comes from their
    // parent, not from their own top.
    for (TfrxComponent *c : page->objects()) {
        if (auto *b = qobject_cast<TfrxBand *>(c)) {
            if (!qobject_cast<TfrxChild *>(b))
                bands.append(b);
        } else if (auto *v = qobject_cast<TfrxView *>(c)) {
            l->pageObjects.append(v);
        }
        if (auto *b = qobject_cast<TfrxBand *>(c))
            for (TfrxComponent *o : b->objects()) {
                if (auto *v = qobject_cast<TfrxView *>(o); v && v->align() != TfrxView::baNone)
                    alignedBands.insert(b);
                if (auto *sub = qobject_cast<TfrxSubreport *>(o)) {
                    hasSubreport.insert(b);
                    // A page named by a sub-report is marked here, even if the sub-report is
                    // hidden, so that runPages() does not print it by itself.
                    if (auto *p = qobject_cast<TfrxReportPage *>(report.findObject(sub->page())))
                        subreportPages.insert(p);
                }
            }
    }
    // Ownership below is decided by vertical order alone. The sort is stable, so bands with the
    // same top keep their order on the page.
    std::stable_sort(bands.begin(), bands.end(), [](TfrxBand *a, TfrxBand *b) { return a->top() < b->top(); });

    // State of the walk from top to bottom: headers and group headers wait here for the next data
    // band, while last is the block that the next footer or group footer belongs to.
    TfrxHeader *pendingHeader = nullptr;
    QVector<TfrxGroupHeader *> pendingGroups;
    Block *last = nullptr;
    for (TfrxBand *b : bands) {
        if (auto *t = qobject_cast<TfrxReportTitle *>(b)) {
            // The first title from the top is the one used. Later ones still get a role in
            // bandInfo, and the other single bands below are treated alike.
            if (!l->title)
                l->title = t;
            bandInfo[b] = {Role::Title, nullptr, 0};
        } else if (auto *s = qobject_cast<TfrxReportSummary *>(b)) {
            if (!l->summary)
                l->summary = s;
            bandInfo[b] = {Role::Summary, nullptr, 0};
        } else if (auto *ph = qobject_cast<TfrxPageHeader *>(b)) {
            if (!l->pageHeader)
                l->pageHeader = ph;
            bandInfo[b] = {Role::PageHeader, nullptr, 0};
        } else if (auto *pf = qobject_cast<TfrxPageFooter *>(b)) {
            if (!l->pageFooter)
                l->pageFooter = pf;
            bandInfo[b] = {Role::PageFooter, nullptr, 0};
        } else if (auto *ch = qobject_cast<TfrxColumnHeader *>(b)) {
            if (!l->columnHeader)
                l->columnHeader = ch;
            // Column headers, and overlays further down, share the page header's role, as column
            // footers share the page footer's.
            bandInfo[b] = {Role::PageHeader, nullptr, 0};
        } else if (auto *cf = qobject_cast<TfrxColumnFooter *>(b)) {
            if (!l->columnFooter)
                l->columnFooter = cf;
            bandInfo[b] = {Role::PageFooter, nullptr, 0};
        } else if (auto *ov = qobject_cast<TfrxOverlay *>(b)) {
            if (!l->overlay)
                l->overlay = ov;
            bandInfo[b] = {Role::PageHeader, nullptr, 0};
        } else if (auto *h = qobject_cast<TfrxHeader *>(b)) {
            // A second header before any data band leaves the first without an owner. That is
            // recorded as an error and the walk goes on, so one run can list several layout
            // errors.
            if (pendingHeader)
                layoutErrors.append(QStringLiteral("%1: 头带之后没有所属的数据带").arg(pendingHeader->name()));
            pendingHeader = h;
        } else if (auto *g = qobject_cast<TfrxGroupHeader *>(b)) {
            pendingGroups.append(g);
        } else if (auto *d = qobject_cast<TfrxDataBand *>(b)) {
            auto blk = std::make_unique<Block>();
            blk->data = d;
            blk->header = pendingHeader;
            // Groups are taken in order from the top, so index 0 is the uppermost group header.
            // The same index is stored in bandInfo.
            blk->groups = pendingGroups;
            pendingHeader = nullptr;
            pendingGroups.clear();
            // The plain pointer is taken before the block is moved into its owner below. It stays
            // valid because the move hands over the unique_ptr and not the block itself.
            Block *raw = blk.get();
            // The nearest band above of a lower level is the one it prints under.
            blk->level = d->level();
            // Climbs from the latest block until one has a lower level. For levels 1, 2, 3, 2 the
            // last band starts at the level 3 block, passes the first level 2 block and stops at
            // level 1, so both level 2 blocks are details of the same master.
            Block *master = last;
            while (master && master->level >= blk->level)
                master = master->master;
            if (blk->level > 1 && master) {
                blk->master = master;
                master->details.push_back(std::move(blk));
            } else {
                // Level 1 bands land here, and so does a deeper band with no master. The check at
                // the end of the loop turns the latter into a layout error.
                l->blocks.push_back(std::move(blk));
                if (!l->firstData)
                    l->firstData = d;
            }
            last = raw;
            bandInfo[d] = {Role::Data, raw, 0};
            if (raw->header)
                bandInfo[raw->header] = {Role::Header, raw, 0};
            for (int i = 0; i < raw->groups.size(); ++i)
                bandInfo[raw->groups[i]] = {Role::GroupHeader, raw, i};
        } else if (auto *gf = qobject_cast<TfrxGroupFooter *>(b)) {
            // Group footers are paired by count: the first one below the data gets index 0, the
            // next index 1. One more than there are group headers is an error.
            if (last && last->groupFooters.size() < last->groups.size()) {
                bandInfo[gf] = {Role::GroupFooter, last, int(last->groupFooters.size())};
                last->groupFooters.append(gf);
            } else {
                layoutErrors.append(QStringLiteral("%1: 分组尾没有对应的分组头").arg(gf->name()));
            }
        } else if (auto *f = qobject_cast<TfrxFooter *>(b)) {
            // A footer closes its block and hands the turn to the master. After a master and a
            // detail band, the first footer goes to the detail and the second to the master; a
            // third finds the master's footer taken and is an error.
            if (last && !last->footer) {
                last->footer = f;
                bandInfo[f] = {Role::Footer, last, 0};
                if (last->master)
                    last = last->master;
            } else {
                layoutErrors.append(QStringLiteral("%1: 尾带之前没有所属的数据带").arg(f->name()));
            }
        }
        if (auto *d = qobject_cast<TfrxDataBand *>(b); d && d->level() > 1 && !bandInfo.value(d).block->master)
            layoutErrors.append(QStringLiteral("%1: 明细数据带之前没有主数据带").arg(d->name()));
    }
    // Headers and group headers wait for the data band below them; none came.
    if (pendingHeader)
        layoutErrors.append(QStringLiteral("%1: 头带之后没有所属的数据带").arg(pendingHeader->name()));
    for (TfrxGroupHeader *g : std::as_const(pendingGroups))
        layoutErrors.append(QStringLiteral("%1: 分组头之后没有所属的数据带").arg(g->name()));
    // A child band prints with its parent and sums as it does.
    for (int round = 0; round < 8; ++round) {
        bool changed = false;
        for (auto it = bandInfo.cbegin(); it != bandInfo.cend(); ++it) {
            const TfrxChild *child = it.key()->child();
            if (child && !bandInfo.contains(child)) {
                // Inserting can rehash the table and make the iterator invalid, so the inner loop
                // stops right after it and the next round starts from the beginning. A child of a
                // child is found once its parent has its entry.
                bandInfo.insert(child, it.value());
                changed = true;
                break;
            }
        }
        if (!changed)
            break;
    }
    // The pointers in bandInfo outlive this move, since the blocks are held by unique_ptr and do
    // not change address.
    layouts.push_back(std::move(l));
}

// ---------------------------------------------------------------------------------------
// Pages and passes

void Engine::State::runPage(PageLayout &l)
{
    layout = &l;
    pageInRun = 0;
    firstPageOfRun = true;
    reprint.clear();
    // A request to renumber that is still pending is kept; the page's own setting can only add
    // one.
    renumber = renumber || l.page->resetPageNumbers();
    // Page and row counts from before the run, compared at the end to tell whether the page
    // printed any data and which sheets it added.
    const int first = out.count();
    const int rowsBefore = rowsPrinted;
    event(l.page->onBeforePrint(), l.page);
    // Only on a sheet the run before this one ended on, in this pass.
    startPage(l.page->printOnPreviousPage() && lastRunEnd.page >= pagesBefore && lastRunEnd.page == out.count() - 1);
    // The handler replaces the automatic walk only if the compiled script really has that
    // procedure; otherwise the blocks run as usual.
    if (const QString &manual = l.page->onManualBuild();
        !manual.isEmpty() && haveProgram && program.hasProcedure(manual)) {
        // The handler walks the datasets itself: they are ready before it runs. The title,
        // headers and footers come as on any page; the rest is what it shows.
        std::function<void(const Block &)> ready = [&](const Block &b) {
            // Goes through the details as well, so datasets of nested bands are ready too.
            if (b.data)
                ensureInit(b.data->dataSet());
            for (const auto &d : b.details)
                ready(*d);
        };
        for (const auto &b : l.blocks)
            ready(*b);
        event(manual, l.page);
    } else {
        for (auto &b : l.blocks)
            runBlock(*b);
        // The summary is shown only on this path; after a manual build this function does not add
        // it.
        showBand(l.summary);
    }
    endPage(true);
    const bool printIfEmpty = report.engineOptions()->printIfEmpty() && l.page->printIfEmpty();
    // Without rows the sheets of this run are dropped, unless both the report and the page ask to
    // print when empty. With 3 sheets before and 5 now, indexes 4 and 3 are removed and the
    // earlier sheets stay.
    if (!printIfEmpty && rowsPrinted == rowsBefore)
        while (out.count() > first)
            out.removePage(out.count() - 1);
}

void Engine::State::runPages()
{
    for (auto &l : layouts)
        if (l->page->visible() && !subreportPages.contains(l->page))
            runPage(*l);
}

PageLayout *Engine::State::subreportLayout(const TfrxSubreport *sub) const
{
    PageLayout *inner = nullptr;
    // Names are compared without regard to case. The loop does not stop at a match, so the last
    // page of that name is returned, or null if there is none.
    for (auto &l : layouts)
        if (l->page->name().compare(sub->page(), Qt::CaseInsensitive) == 0)
            inner = l.get();
    return inner;
}

void Engine::State::subreportError(const TfrxSubreport *sub, bool pageMissing)
{
    // Said once per sub-report, not for every time its band prints.
    if (subreportsReported.contains(sub->name()))
        return;
    subreportsReported.insert(sub->name());
    if (pageMissing)
        report.addError(QStringLiteral("%1: 子报表页 %2 不存在").arg(sub->name(), sub->page()));
    else
        report.addError(QStringLiteral("%1: 子报表 %2 嵌套过深或引用了自身").arg(sub->name(), sub->page()));
}

namespace {
// Visits the visible sub-reports that lie on bands; one placed straight on the page is passed
// over, as in runSubreports(), which looks at a band's objects only.
template <typename Each> void forEachSubreport(const PageLayout &l, Each &&each)
{
    for (TfrxComponent *c : l.page->objects())
        if (auto *b = qobject_cast<TfrxBand *>(c))
            for (TfrxComponent *o : b->objects())
                if (auto *sub = qobject_cast<TfrxSubreport *>(o); sub && sub->visible())
                    each(sub);
}
} // namespace

// Finds sub-report loops that printing would not meet. If page A holds B and B holds A, both are
// marked as sub-report pages, neither starts a run, and the report would come out without them and
// without a word. It needs the layouts of all pages.
void Engine::State::checkSubreportCycles()
{
    // Pages reached from these, through the sub-reports on them.
    auto reachedFrom = [&](QVector<const PageLayout *> todo) {
        QSet<const PageLayout *> reached;
        while (!todo.isEmpty()) {
            const PageLayout *l = todo.takeLast();
            // The set of reached pages is what ends the walk on a loop; it also skips a page
            // queued twice.
            if (reached.contains(l))
                continue;
            reached.insert(l);
            forEachSubreport(*l, [&](const TfrxSubreport *sub) {
                if (PageLayout *inner = subreportLayout(sub))
                    todo.append(inner);
            });
        }
        return reached;
    };
    QVector<const PageLayout *> roots;
    for (auto &l : layouts)
        if (!subreportPages.contains(l->page))
            roots.append(l.get());
    // What the pages that print by themselves reach; a page beyond is only named from a cycle.
    const QSet<const PageLayout *> printed = reachedFrom(roots);
    for (auto &l : layouts)
        if (!printed.contains(l.get()))
            forEachSubreport(*l, [&](const TfrxSubreport *sub) {
                // A sub-report is named only if its page leads back to the page that holds it. One
                // that merely points into a loop is not. The error does not stop the run.
                if (PageLayout *inner = subreportLayout(sub); inner && reachedFrom({inner}).contains(l.get()))
                    subreportError(sub, false);
            });
}

void Engine::State::runSubreports(TfrxBand *band, double bandTop, double bandBottom)
{
    for (TfrxComponent *c : band->objects()) {
        auto *sub = qobject_cast<TfrxSubreport *>(c);
        if (!sub || !sub->visible())
            continue;
        PageLayout *inner = subreportLayout(sub);
        // A page already being printed, the band's own or one of the sub-reports around it,
        // would print inside itself without end.
        if (!inner || inner == layout || subreportsOpen.contains(inner) || subreportsOpen.size() >= 8) {
            // Both cases skip the sub-report and go on with the band's other objects. With 8
            // sub-reports open, a ninth inside them is refused even if its page is not among them.
            subreportError(sub, !inner);
            continue;
        }
        // The page's bands flow from the object's place, shifted to its left; the band
        // that holds it ends below whichever is lower.
        subreportsOpen.append(inner);
        const double shift = columnShift;
        curY = bandTop + sub->top();
        // With a shift of 0, a band at 20 and the object at 50, the inner bands print 70 to the
        // right. The old shift is put back afterwards, so the next sub-report does not add to this
        // one.
        columnShift = shift + band->left() + sub->left();
        showBand(inner->title);
        for (auto &b : inner->blocks)
            runBlock(*b);
        showBand(inner->summary);
        columnShift = shift;
        subreportsOpen.removeLast();
        curY = std::max(curY, bandBottom);
    }
}

// Tells whether band heights can be taken from the definition. A single stretched band, or a band
// or view with one of these handlers, makes the answer no; run() uses it to decide whether the
// first of two passes may be layout only.
bool Engine::State::fixedHeights() const
{
    for (TComponent *c : report.components()) {
        if (auto *b = qobject_cast<TfrxBand *>(c)) {
            if (b->stretched() || !b->onBeforePrint().isEmpty() || !b->onAfterPrint().isEmpty() ||
                !b->onAfterCalcHeight().isEmpty())
                return false;
        } else if (auto *v = qobject_cast<TfrxView *>(c)) {
            if (!v->onBeforePrint().isEmpty() || !v->onAfterPrint().isEmpty() || !v->onAfterData().isEmpty())
                return false;
        }
    }
    return true;
}

void Engine::State::pass()
{
    // All that a pass gathers starts afresh here. In a double pass, totals, outline and numbering
    // left from the first would otherwise run on into the second.
    for (Aggregate &a : aggs)
        a.clear();
    for (CompiledMemo &cm : memos)
        cm.lastText.clear();
    outlinePath.clear();
    flowIn.clear();
    numberFrom = 0;
    renumber = false;
    numberings.clear();
    line = lineHash = 0;
    rowsPrinted = 0;
    lastRunEnd = {};
    sharedPage = -1;
    if (TfrxDataSet *ds = report.dataSet()) {
        ensureInit(ds);
        ds->first();
        // An empty report dataset prints the pages once if the report prints when empty, and
        // otherwise nothing at all.
        if (ds->eof()) {
            if (report.engineOptions()->printIfEmpty())
                runPages();
            return;
        }
        while (!ds->eof()) {
            // The position is noted before the pages run, because their bands may move the same
            // dataset.
            TfrxDataSet::Mark at;
            const bool marked = ds->mark(at);
            const int row = ds->recNo();
            runPages();
            // A band that walks the same dataset leaves it at its end: back to this row.
            if (ds->recNo() != row) {
                if (marked) {
                    ds->restore(at);
                } else {
                    // Without a mark the row is found by reading again from the start. If the
                    // pages began at record 3, this steps forward until recNo() is no longer below
                    // 3, and the next() after it moves on to the following row.
                    ds->first();
                    while (!ds->eof() && ds->recNo() < row)
                        ds->next();
                }
            }
            ds->next();
        }
    } else {
        runPages();
    }
}

Engine::Engine(TfrxReport &report) : m_state(std::make_unique<State>(report)) {}

// Defined here, where State is a complete type, as the unique_ptr needs to destroy it.
Engine::~Engine() = default;

void Engine::run()
{
    State &st = *m_state;
    TfrxReport &report = st.report;
    st.saveDefinition();
    // A query's parameter given as an expression takes its value from this run.
    for (TComponent *c : report.components())
        if (auto *ds = qobject_cast<TfrxReportDataSet *>(c)) {
            if (auto *q = qobject_cast<TfrxADOQuery *>(ds))
                q->resetParams();
            // The evaluator refers to this run's state, so it is removed again at the end of
            // run(). It uses the compiled script once there is one, so expressions can reach the
            // script's own names, and the host alone before that.
            ds->setEvaluator([&st, ds](const QString &text) {
                try {
                    const Expression e =
                        st.haveProgram ? st.program.compileExpression(text) : script::compileExpression(text, *st.host);
                    return e.evaluate().toVariant();
                } catch (const ScriptError &e) {
                    // The error is raised again with the dataset's name and the expression's text,
                    // which the script error by itself does not give.
                    throw Exception(QStringLiteral("%1: 参数的表达式错误 '%2': %3").arg(ds->name(), text, e.message()));
                }
            });
        }
    try {
        try {
            auto language = script::scriptLanguageNamed(report.scriptLanguage());
            if (!language) {
                // Compiling it as Pascal would give errors that mislead or, worse, run it.
                report.addError(QStringLiteral("不支持的脚本语言: %1").arg(report.scriptLanguage()));
                // Leaves for the empty StopRun handler below; the message is already added, and
                // the closing steps still run.
                throw StopRun{};
            }
            st.program = script::compileScript(report.scriptText()->text(), *st.host, *language);
            st.haveProgram = true;
        } catch (const ScriptError &e) {
            report.addError(QStringLiteral("Script 错误在 %1: %2").arg(e.position(), e.message()));
            throw StopRun{};
        }
        // An event that is not supported is reported only if the script has its handler, and the
        // run goes on without it.
        for (const TfrxReport::UnsupportedEvent &e : report.unsupportedEvents())
            if (st.program.hasProcedure(e.handler))
                report.addError(QStringLiteral("%1: 不支持事件 %2, %3 不会运行")
                                    .arg(e.object.isEmpty() ? QStringLiteral("报表") : e.object, e.event, e.handler));
        st.applyStyles();
        if (st.program.hasMainStatements()) {
            ++st.styleGen;
            st.program.runMain();
        }
        st.event(report.onStartReport(), &report);
        st.showDialogs();
        // Bands are analysed after the start code and dialogs, so tops and levels changed there
        // count in the layout.
        for (TfrxPage *p : report.pages())
            if (auto *rp = qobject_cast<TfrxReportPage *>(p))
                st.analyse(rp);
        st.checkSubreportCycles();
        if (!st.layoutErrors.isEmpty()) {
            // An ill-formed band layout builds nothing.
            for (const QString &e : std::as_const(st.layoutErrors))
                report.addError(e);
            throw StopRun{};
        }
        st.compileAll();
        // Pages already prepared before this run are kept: they are counted in the memory used but
        // never removed by the double pass.
        st.pagesBefore = st.out.count();
        st.preparedBudget =
            report.preparedMemoryBudget() > 0 ? report.preparedMemoryBudget() : script::defaultMemoryBudget();
        st.preparedBytes = std::int64_t(st.out.picturesFootprint());
        for (int i = 0; i < st.pagesBefore; ++i)
            st.preparedBytes += std::int64_t(st.out.pageFootprint(i));
        const std::int64_t bytesBefore = st.preparedBytes;
        // The first pass only finds the page total and the numberings. With 2 pages there before
        // and 7 after it, totalPages is 7, and the 5 new ones are removed before the real pass.
        if (report.engineOptions()->doublePass()) {
            st.finalPass = false;
            st.layoutOnly = st.fixedHeights();
            st.runPass();
            st.layoutOnly = false;
            st.totalPages = st.out.count();
            st.firstPassNumberings = st.numberings;
            while (st.out.count() > st.pagesBefore)
                st.out.removePage(st.out.count() - 1);
            // The removed pages no longer count towards the memory budget.
            st.preparedBytes = bytesBefore;
            st.finalPass = true;
        }
        st.runPass();
        // Runs once, after the final pass, and is not reached if an exception ended the run
        // earlier.
        st.event(report.onStopReport(), &report);
    } catch (const StopRun &) {
    } catch (const StopPass &) {
        // Engine.StopReport once the pages were done (in the report's last handler).
    } catch (const RefusedPage &) {
        // Its line is there; an expression's function was making the pages.
    } catch (const EAbort &) {
        // Cancelled inside the script: what was built stays, as for a cancel between pages.
    } catch (const ScriptError &e) {
        // Run-time errors of the script and its event handlers, sandbox refusals among them:
        // their own message, with where they happened.
        if (e.line() > 0)
            report.addError(QStringLiteral("%1 (%2)").arg(e.message(), e.position()));
        else
            report.addError(e.message());
    } catch (const Exception &e) {
        report.addError(e.message());
    } catch (const std::exception &e) {
        report.addError(QString::fromLocal8Bit(e.what()));
    }
    // Each dataset is closed in its own try block, so a failure in one is reported and the others
    // are still closed.
    for (TfrxDataSet *ds : std::as_const(st.initialized)) {
        try {
            ds->finalize();
        } catch (const Exception &e) {
            report.addError(e.message());
        }
    }
    st.initialized.clear();
    st.lastInitialized = nullptr;
    // What the script opened and the builder never read is closed with the rest.
    for (TComponent *c : report.components())
        if (auto *ds = qobject_cast<TfrxReportDataSet *>(c)) {
            ds->finalize();
            ds->setEvaluator({});
        }
    // Comes last, so that changes made by the script, the styles or the closing of datasets are
    // all undone.
    st.restoreDefinition();
}

} // namespace mzsf::reporting
