/*
 * Builds a report's pages from its definition. run() saves the settings, compiles the script,
 * applies styles, sorts the bands into blocks and compiles the expressions, then makes one pass,
 * or two when the page total is wanted. A pass goes from runPages through runPage and runBlock to
 * showBand, which has renderBand and renderView turn views into objects and puts them on the page
 * at curY. State is shared by these steps: `current` names the object that errors are put down to,
 * and `measuring` lets the same code read ahead without output. Bands must be analysed before
 * memos are compiled, because a total takes its rows and its restart from the band it stands in.
 */
#include "reporting/Engine.h"

#include "component/ClassRegistry.h"
#include "core/Exceptions.h"
#include "core/PascalFormat.h"
#include "reporting/ScriptSandbox.h"
#include "reporting/TextLayout.h"
#include "reporting/ViewStyle.h"
#include "reporting/TfrxReport.h"
#include "script/Script.h"

#include <QBuffer>
#include <QCollator>
#include <QHash>
#include <QImage>
#include <QMetaProperty>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>
#include <zint.h>

namespace mzsf::reporting {

using script::AggregateKind;
using script::Expression;
using script::FieldRef;
using script::Program;
using script::ScriptError;
using script::SystemValue;
using script::Value;

namespace {

// Ends the run: an error line was added, or the user cancelled.
struct StopRun {};

// Declared ahead because renderView uses it and its body comes much later, in another unnamed
// namespace of the same source.
QByteArray gradientPicture(const TfrxGradientView *g);

// A dataset field that expressions and memos refer to by its position in State::fields.
// resolveEntry fills in the index at first use, when the dataset has been initialised; a field
// found missing keeps -1 and is not looked up again.
struct FieldEntry {
    TfrxDataSet *ds = nullptr;
    QString field;
    int index = -2; // -2 not looked up yet, -1 missing
    // Decides what a null becomes when nulls are converted: 0 for a numeric field, an empty string
    // for another.
    bool numeric = false;
};

// When a total starts again: Block as runBlock begins its data band, Group as its group header is
// opened, Page in startPage. Never leaves it to pass(), which clears the totals before each pass.
enum class Reset { Block, Group, Page, Never };

// One total used by an expression. add() keeps several sums side by side, because the type of the
// result is not known until the last row is in; result() picks the most exact one the values
// allowed.
struct Aggregate {
    AggregateKind kind = AggregateKind::Sum;
    Expression expr;
    // The data band whose rows are summed, and the key by which a Block reset finds the total.
    // Null leaves the total without rows.
    const TfrxDataBand *band = nullptr;
    Reset reset = Reset::Block;
    // The group header whose opening restarts the total; used with Reset::Group.
    const TfrxGroupHeader *group = nullptr;
    // A running total is passed over by resetAggs, so it goes on over blocks, groups and pages
    // until the next pass.
    bool running = false;
    const TfrxComponent *owner = nullptr; // the memo that holds it, named by its errors

    // Rows for Count; for the other kinds the values that were neither null nor empty text, which
    // is what Avg divides by.
    std::int64_t count = 0;
    // An integer leaves both flags set, a currency value clears allInt, and any other type clears
    // both. result() tests them in that order.
    bool allInt = true, allCurrency = true;
    // unitSum counts ten-thousandths, as currency values do, so an integer 3 goes in as 30000 and
    // can be mixed with currency without rounding.
    std::int64_t intSum = 0, unitSum = 0;
    double doubleSum = 0;
    // The smallest or largest value so far; it means something once hasBest is set.
    Value best;
    bool hasBest = false;

    void clear()
    {
        count = 0;
        allInt = allCurrency = true;
        intSum = unitSum = 0;
        doubleSum = 0;
        best = Value();
        hasBest = false;
    }

    // Blank values are left out before they are counted, so the average of 10, an empty field and
    // 20 is 30 / 2 = 15. The text test comes first for the same reason: an empty string would
    // otherwise go on to the sums.
    void add(const Value &v)
    {
        // Tested before the check for nulls: accumulate hands Count a null value without
        // evaluating anything, and the row must still count.
        if (kind == AggregateKind::Count) {
            ++count;
            return;
        }
        if (v.isNull() || (v.isString() && v.stringValue().isEmpty()))
            return;
        ++count;
        if (kind == AggregateKind::Min || kind == AggregateKind::Max) {
            // The first value is taken as it is, since `best` holds nothing to compare with yet.
            if (!hasBest || better(v, best))
                best = v;
            hasBest = true;
            return;
        }
        switch (v.type()) {
        case Value::Type::Int:
            // All three sums move together. With 2 and then currency 1.5, unitSum goes from 20000
            // to 35000 and the result is currency 3.5; leaving the integer out of unitSum would
            // lose the 2.
            intSum += v.intValue();
            unitSum += v.intValue() * 10000;
            doubleSum += double(v.intValue());
            break;
        case Value::Type::Currency:
            allInt = false;
            unitSum += v.currencyUnits();
            doubleSum += double(v.currencyUnits()) / 10000.0;
            break;
        default:
            // One value of another type sends the result to doubleSum until the total is cleared,
            // as the exact sums no longer hold everything.
            allInt = allCurrency = false;
            doubleSum += v.toDouble();
            break;
        }
    }

    // A strict comparison, so the first of equal values stays. Numbers are compared by value, but
    // if either side is not numeric both are compared as text, where "10" comes before "9".
    bool better(const Value &v, const Value &than) const
    {
        int c;
        if (v.isNumeric() && than.isNumeric()) {
            const double a = v.toDouble(), b = than.toDouble();
            c = a < b ? -1 : (a > b ? 1 : 0);
        } else {
            c = v.toString().compare(than.toString());
        }
        return kind == AggregateKind::Min ? c < 0 : c > 0;
    }

    // With nothing added, Min, Max, Avg and Sum give 0 and not null. Avg divides the floating sum,
    // so the average of currency values is a plain floating number.
    Value result() const
    {
        switch (kind) {
        case AggregateKind::Count: return Value(count);
        case AggregateKind::Min:
        case AggregateKind::Max: return hasBest ? best : Value(0);
        case AggregateKind::Avg: return count ? Value(doubleSum / double(count)) : Value(0);
        case AggregateKind::Sum:
        default:
            if (allInt)
                return Value(intSum);
            if (allCurrency)
                return Value::currencyUnits(unitSum);
            return Value(doubleSum);
        }
    }
};

// A stretch of a memo's text: either literal characters or an expression, as isExpr tells. "Sum:
// [A] kg" becomes the literal "Sum: ", the expression A and the literal " kg".
struct Segment {
    QString literal;
    Expression expr;
    bool isExpr = false;
};

// What compileMemo makes of a memo, kept in State::memos so that printing a row needs no parsing.
// It also caches the memo's style numbers in the prepared report.
struct CompiledMemo {
    QVector<Segment> segments;
    bool hasExpr = false;
    int dataField = -1; // field entry of a data-field memo
    int style = -1;
    // The State::styleGen at which `style` was made. A script call raises that counter, after
    // which the style is built afresh from the memo's properties.
    int styleGen = -1;
    int source = -1;
    QString lastText; // for SuppressRepeated
    Expression highlight; // Highlight.Condition
    int highlightStyle = -1;
    int highlightGen = -1;
};

// A data band with the bands that print around it. The two group lists run in opposite directions:
// with n groups, footer k closes group n - 1 - k, so of two groups the first footer belongs to
// groups[1]. The walk and the reading ahead both count on this.
struct Block {
    TfrxHeader *header = nullptr;
    QVector<TfrxGroupHeader *> groups;   // outermost first
    TfrxDataBand *data = nullptr;
    QVector<TfrxGroupFooter *> groupFooters; // innermost first
    TfrxFooter *footer = nullptr;
    // Detail blocks are owned by their master and run once for each of its rows; `master` points
    // back without owning.
    std::vector<std::unique_ptr<Block>> details;
    Block *master = nullptr;
    int level = 1;
    int row = 0; // the row being printed, for bands without a dataset
};

// A view as placed in its band while it prints: where it was designed (after alignment),
// and how far it moved or grew, for the views below it.
struct Placed {
    // Where in the band's object list the view's main object stands, the first one renderView
    // added for it.
    int obj;
    TfrxView *view;
    double top, bottom, left, right;
    // How far the view's lower edge has gone down: its own shift plus, for text, the growth of its
    // box.
    double delta = 0;
};

// A view's box in its band after alignment.
struct Box {
    double left, top, width, height;
};

// The part a band plays. It decides how a total in the band is fed and restarted, which objects
// are marked as repeated, how deep an outline entry goes and whether the band may move to the next
// page column. Column headers and overlays are filed as PageHeader, column footers as PageFooter.
enum class Role { None, Title, Summary, PageHeader, PageFooter, Header, GroupHeader, Data, GroupFooter, Footer };

struct BandInfo {
    Role role = Role::None;
    Block *block = nullptr;
    // For a group footer analyse stores its place among the footers instead, which counts from the
    // innermost; addAggregate turns it round.
    int level = 0; // group level, outermost 0
};

// A report page sorted into its parts by analyse. Of several titles, page headers and the like,
// the topmost is kept. The top-level blocks are owned here, and details hang below them.
struct PageLayout {
    TfrxReportPage *page = nullptr;
    TfrxReportTitle *title = nullptr;
    TfrxReportSummary *summary = nullptr;
    TfrxPageHeader *pageHeader = nullptr;
    TfrxPageFooter *pageFooter = nullptr;
    TfrxColumnHeader *columnHeader = nullptr;
    TfrxColumnFooter *columnFooter = nullptr;
    TfrxOverlay *overlay = nullptr;
    std::vector<std::unique_ptr<Block>> blocks;
    QVector<TfrxView *> pageObjects;
    // The first top-level data band. Totals in page bands, titles and summaries sum its rows when
    // they name no band.
    TfrxDataBand *firstData = nullptr;
};

// A setting of the definition as it was before the run.
struct SavedSetting {
    // Guarded, because the object may be gone by the time the settings are put back;
    // restoreDefinition then passes over it.
    QPointer<QObject> object;
    int property;
    QVariant value;
};

} // namespace

class ReportHost;

// Everything one run knows. Expressions read it back through ReportHost, so what they give depends
// on where the walk stands: the current row of a dataset, the page, the line numbers and the
// totals so far.
struct Engine::State {
    explicit State(TfrxReport &r);

    TfrxReport &report;
    PreparedReport &out;
    std::unique_ptr<ReportHost> host;
    Program program;
    bool haveProgram = false;

    // Compiled expressions hold positions in this list, so entries are appended and not removed or
    // moved about.
    QVector<FieldEntry> fields;
    // Keyed by dataset and lower-case field name, so that Name and NAME share an entry.
    QHash<QPair<const TfrxDataSet *, QString>, int> fieldIndex;
    // A position here is the handle a compiled expression keeps. The totals are cleared between
    // passes but stay in the list.
    QVector<Aggregate> aggs;
    // Totals by the data band that feeds them. Those in rowAggs take a row before it prints; those
    // in pageRowAggs take it after it is placed, so a row that moves to a new page counts on that
    // page and not on the one it left.
    QHash<const TfrxDataBand *, QVector<int>> rowAggs, pageRowAggs;
    QVector<int> pageAggs;
    QVector<Expression> variableExprs;
    QVector<bool> variableCompiled;
    QVector<bool> variableBusy; // being evaluated: a reference back to one is a cycle
    QList<TfrxDataSet *> initialized;
    QHash<const TfrxMemoView *, CompiledMemo> memos;
    QHash<const TfrxGroupHeader *, Expression> conditions;
    QHash<const TfrxBand *, Expression> outlines;
    QVector<int> outlinePath; // indices from the root to the last entry added
    QHash<const TfrxBand *, BandInfo> bandInfo;
    QSet<const TfrxBand *> alignedBands; // bands holding views placed by Align
    std::vector<std::unique_ptr<PageLayout>> layouts;
    QStringList layoutErrors; // bands that belong to no data band, found while analysing
    QHash<const TfrxView *, Expression> viewExprs; // Expression of barcodes and check boxes
    bool compilingCondition = false; // Value names the memo's value
    QVector<PObject> underlinesOut;  // a memo's ruled lines, placed after it
    // It also carries a sub-report's offset while the bands of that sub-report print.
    double columnShift = 0; // a data band's column being printed, from its left
    double lastBandTop = 0; // where the last band shown was placed
    // The line of columns being filled by a data band with several columns: where its cells start,
    // and the lowest bottom among them so far.
    double columnRowTop = 0, columnRowBottom = 0;
    int pageColumn = 0;          // the page's column being filled
    double pageColumnTop = 0;    // where its columns start, under the headers
    bool nextPageColumn(const TfrxBand *band);
    // The distance between two page columns, in report units. Without a set width the space
    // between the margins is shared out: 210 mm paper with margins of 10 and two columns gives 95
    // mm each.
    double pageColumnStep() const
    {
        const TfrxReportPage *p = layout->page;
        const double w = p->columnWidth() > 0 ? p->columnWidth()
                                              : (p->paperWidth() - p->leftMargin() - p->rightMargin()) / std::max(1, p->columns());
        return w * kUnitsPerMm;
    }
    QSet<const TfrxReportPage *> subreportPages; // printed only inside the bands that name them
    QSet<const TfrxBand *> hasSubreport;
    // How many sub-reports are open inside one another; runSubreports goes no deeper than eight.
    int subreportDepth = 0;
    QSet<QString> subreportsReported; // sub-reports already named in an error line
    void runSubreports(TfrxBand *band, double bandTop, double bandBottom);
    // What the name Value stands for in a highlight condition; renderView sets it just before
    // evaluating the condition.
    Value conditionValue;
    int highlightStyle(TfrxMemoView *memo, CompiledMemo &cm);
    QHash<const TfrxView *, int> viewFields;       // their DataField entries
    Value viewValue(TfrxValueView *view, const QString &fallback);
    void renderBarCode(TfrxBarCodeView *bc, const PObject &box, QVector<PObject> &objs);
    void renderCheckBox(TfrxCheckBoxView *cb, const PObject &box, QVector<PObject> &objs);
    double renderCross(TfrxCrossView *cv, const PObject &box, QVector<PObject> *objs);
    std::vector<SavedSetting> saved;

    // The object that a missing field is reported under. It is set before events and expressions
    // run, and accumulate sets it to the total's own memo for a while.
    const TfrxComponent *current = nullptr;
    // The memo being compiled. addAggregate looks at the band it lies in, so it must be set before
    // the memo's expressions are compiled and cleared after.
    const TfrxMemoView *compiling = nullptr;
    PageLayout *compilingLayout = nullptr;
    bool compilingAhead = false; // a failure now is reported when the memo is built
    // Raised before script code runs, which may change a font or colour; memoStyle and
    // highlightStyle rebuild a cached style when this has moved on.
    int styleGen = 0;

    // building
    bool finalPass = true;
    bool layoutOnly = false; // a first pass that only counts pages
    // A buffer showBand keeps between bands to save allocations. It is empty while a band holds
    // it.
    QVector<PObject> bandObjects;
    bool measuring = false; // reading ahead: no events, no output, nothing remembered
    PRepeat repeating = PRepeat::None; // what the band being shown repeats as
    // Scratch for measureBand, apart from bandObjects because measuring happens between and around
    // the bands that print.
    QVector<PObject> measureObjs;
    QVector<Placed> placed;
    QVector<std::pair<const TfrxComponent *, Box>> boxes;
    // Set after the first of two passes. It stays 0 when there is one pass, and the page total
    // then reads as the pages made so far.
    int totalPages = 0;
    // Pages the output held before this run; the clearing after the counting pass stops there.
    int pagesBefore = 0;
    PageLayout *layout = nullptr;
    int pageIndex = -1;
    // Counts the pages of the current runPage from 1, for the first-page options of headers and
    // footers.
    int pageInRun = 0;
    bool firstPageOfRun = true;
    // Heights in report units from the top of the paper. Bands go in at curY and may reach down to
    // `bottom`. While curY is not below contentTop the page counts as empty, and no new page is
    // started for lack of room: that is what ends the search for room when a band is taller than a
    // page.
    double curY = 0, bottom = 0, contentTop = 0;
    double leftUnits = 0, topUnits = 0, paperHeightUnits = 0, bottomUnits = 0;
    // In printing order, outermost first. runBlock adds a header after it has printed and takes it
    // out when its block or group closes.
    QVector<TfrxBand *> reprint; // headers to print again on a new page
    // `line` is the row's number within its block, lineHash its number since the pass began.
    int line = 0, lineHash = 0;
    // Data rows walked in this pass; runPage compares it before and after to tell whether the page
    // had data.
    int rowsPrinted = 0;

    // --- definition snapshot ---
    void save(QObject *o, int depth);
    void saveDefinition();
    void restoreDefinition();

    // --- fields, variables, aggregates ---
    int fieldEntry(TfrxDataSet *ds, const QString &field);
    void ensureInit(TfrxDataSet *ds);
    Value fieldValue(int entry);
    QString fieldText(int entry);
    bool resolveEntry(FieldEntry &e);
    void missingField(const FieldEntry &e);
    Value variableValue(int handle);
    int addAggregate(AggregateKind kind, const Expression &expr, const QString &band, int flags);
    void resetAggs(Reset scope, const void *key);
    void accumulate(const QVector<int> &which);

    // --- compiling ---
    void analyse(TfrxReportPage *page);
    void compileAll();
    void compileMemo(TfrxMemoView *memo);
    Expression compileExpr(const QString &text, const TfrxComponent *owner);

    // --- building ---
    void pass();
    // Whether every band prints at its designed height with nothing run on the way, so
    // counting pages needs no texts.
    bool fixedHeights() const;
    void runPages();
    void runPage(PageLayout &l);
    void runBlock(Block &b);
    // Heights of what would print next, without printing it: a band with its child bands,
    // a data band's row with its details, and the run of a block (level < 0: all of it from
    // its first row; otherwise the group at that level from the current row). Reading stops
    // once past `limit`; -1 when the dataset cannot be read ahead.
    double measureBand(TfrxBand *band);
    double measureRow(Block &b, double limit);
    double measureRun(Block &b, int level, double limit);
    // The room an empty page after this one offers the bands of the current block.
    double freshPageRoom();
    // Starts a new page when `need` does not fit in what is left of this one but fits on an
    // empty one.
    template <typename Measure> void keepTogether(Measure &&measure);
    void applyStyles();
    void startPage();
    void endPage(bool last);
    void newPage();
    void showBand(TfrxBand *band, bool allowBreak = true, bool isData = false);
    double renderBand(TfrxBand *band, QVector<PObject> &objs);
    void renderView(TfrxView *view, double bandLeft, double bandTop, double bandHeight, bool clip,
                    QVector<PObject> &objs, double &grow, const Box *box = nullptr);
    void alignViews(TfrxBand *band);
    void shiftViews(QVector<PObject> &objs, double &grow);
    // `sole` receives the value when the text is that one value alone.
    QString memoText(TfrxMemoView *memo, CompiledMemo &cm, Value *sole = nullptr);
    QString formatValue(const TfrxMemoView *memo, const Value &v);
    int memoStyle(TfrxMemoView *memo, CompiledMemo &cm);
    void event(const QString &handler, QObject *sender);
    void addOutline(const TfrxBand *band);
    // Prints the part of a band's objects that fits above the page bottom, text boxes cut
    // between lines, and goes on on new pages; `objs` and `h` are left with the last part.
    void splitBand(QVector<PObject> &objs, double &h);
};

// Answers the names and values that the script and the expressions ask for. While compiling, a
// name becomes a handle: a place in fields, in the variable list or in aggs. While running, the
// handle is turned into the value of the moment.
class ReportHost : public SandboxHost {
public:
    explicit ReportHost(Engine::State &s) : st(s) {}

    QObject *findObject(const QString &name) override
    {
        // Looked at first, so this name means the report itself even if an object is called the
        // same.
        if (name.compare(QLatin1String("Report"), Qt::CaseInsensitive) == 0)
            return &st.report;
        return st.report.findObject(name);
    }

    std::optional<FieldRef> resolveField(const QString &alias, const QString &field) override
    {
        TfrxDataSet *ds = st.report.listedDataSet(alias);
        if (!ds)
            return std::nullopt;
        return FieldRef{0, st.fieldEntry(ds, field)};
    }

    std::optional<int> findVariable(const QString &name) override
    {
        // The handle is the variable's place in the list. Variables are tried before Value, so a
        // variable of that name wins inside a highlight condition too.
        const auto &items = st.report.variables()->items();
        for (int i = 0; i < items.size(); ++i)
            if (static_cast<TfrxVariable *>(items[i])->name().compare(name, Qt::CaseInsensitive) == 0)
                return i;
        if (st.compilingCondition && name.compare(QLatin1String("Value"), Qt::CaseInsensitive) == 0)
            return ConditionValue;
        return std::nullopt;
    }
    // Below zero, so it cannot be mistaken for a place in the variable list.
    static constexpr int ConditionValue = -2;

    std::optional<Value> constant(const QString &name) override
    {
        // Keys are lower case because the name is lowered before the lookup. Colours have red in
        // the lowest byte, so red is 0xFF and blue 0xFF0000. Names not in the table are tried with
        // identToInt.
        static const QHash<QString, int> table = {
            {QStringLiteral("clblack"), 0},         {QStringLiteral("clmaroon"), 0x80},
            {QStringLiteral("clgreen"), 0x8000},    {QStringLiteral("clolive"), 0x8080},
            {QStringLiteral("clnavy"), 0x800000},   {QStringLiteral("clpurple"), 0x800080},
            {QStringLiteral("clteal"), 0x808000},   {QStringLiteral("clgray"), 0x808080},
            {QStringLiteral("clsilver"), 0xC0C0C0}, {QStringLiteral("clred"), 0xFF},
            {QStringLiteral("cllime"), 0xFF00},     {QStringLiteral("clyellow"), 0xFFFF},
            {QStringLiteral("clblue"), 0xFF0000},   {QStringLiteral("clfuchsia"), 0xFF00FF},
            {QStringLiteral("claqua"), 0xFFFF00},   {QStringLiteral("clwhite"), 0xFFFFFF},
            {QStringLiteral("clnone"), kColorNone},
            {QStringLiteral("haleft"), 0},          {QStringLiteral("haright"), 1},
            {QStringLiteral("hacenter"), 2},        {QStringLiteral("hablock"), 3},
            {QStringLiteral("vatop"), 0},           {QStringLiteral("vabottom"), 1},
            {QStringLiteral("vacenter"), 2},        {QStringLiteral("fsbold"), 1},
            {QStringLiteral("fsitalic"), 2},        {QStringLiteral("fsunderline"), 4},
            {QStringLiteral("fsstrikeout"), 8},     {QStringLiteral("ftleft"), 1},
            {QStringLiteral("ftright"), 2},         {QStringLiteral("fttop"), 4},
            {QStringLiteral("ftbottom"), 8},
        };
        auto it = table.constFind(name.toLower());
        if (it != table.constEnd())
            return Value(*it);
        int v = 0;
        if (identToInt(name, v))
            return Value(v);
        return std::nullopt;
    }

    int registerAggregate(AggregateKind kind, const Expression &expr, const QString &band, int flags) override
    {
        return st.addAggregate(kind, expr, band, flags);
    }

    Value fieldValue(FieldRef ref) override { return st.fieldValue(ref.field); }
    Value variable(int handle) override { return handle == ConditionValue ? st.conditionValue : st.variableValue(handle); }
    Value aggregate(int handle) override
    {
        return handle >= 0 && handle < st.aggs.size() ? st.aggs[handle].result() : Value();
    }

    Value systemValue(SystemValue which) override
    {
        switch (which) {
        case SystemValue::Page:
        // The place in the whole output plus one, so pages that were there before this run count
        // too.
        case SystemValue::PageHash: return Value(st.pageIndex + 1);
        case SystemValue::TotalPages:
        case SystemValue::TotalPagesHash:
            // In a counting pass, or when there is no second pass, the total is not known and the
            // number of pages so far stands in for it.
            return Value(st.finalPass && st.totalPages > 0 ? st.totalPages : st.out.count());
        case SystemValue::Line: return Value(st.line);
        case SystemValue::LineHash: return Value(st.lineHash);
        default: return Host::systemValue(which);
        }
    }

    // A script that runs long keeps the progress window alive and sees its Cancel.
    bool poll() override { return st.report.keepAlive(st.out.count()); }

    Engine::State &st;
};

Engine::State::State(TfrxReport &r) : report(r), out(r.preparedReport()), host(std::make_unique<ReportHost>(*this)) {}

// ---------------------------------------------------------------------------------------
// Snapshot of the definition, so the run's changes (scripts set properties) are undone.

void Engine::State::save(QObject *o, int depth)
{
    // Settings inside settings are followed down to a fixed depth, which also bounds the walk.
    if (!o || depth > 4)
        return;
    const QMetaObject *mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (!p.isStored())
            continue;
        if (p.metaType().flags() & QMetaType::PointerToQObject) {
            QObject *sub = qvariant_cast<QObject *>(p.read(o));
            // An object that belongs to this one, such as a font, is saved property by property,
            // because a pointer to it would not bring back what changed inside. A pointer to
            // something owned elsewhere is saved below as a plain value.
            if (sub && sub->parent() == o) {
                if (auto *coll = qobject_cast<TCollection *>(sub)) {
                    for (QObject *item : coll->items())
                        save(item, depth + 1);
                } else {
                    save(sub, depth + 1);
                }
                continue;
            }
        }
        if (!p.isWritable())
            continue;
        saved.push_back({o, i, p.read(o)});
    }
}

// Must come before applyStyles and the script, both of which write to the definition.
void Engine::State::saveDefinition()
{
    saved.clear();
    save(&report, 0);
    // Other components of the report are not saved here.
    for (TComponent *c : report.components())
        if (qobject_cast<TfrxComponent *>(c))
            save(c, 0);
}

void Engine::State::applyStyles()
{
    // Styles are written into the views themselves. The settings were saved before, so this is
    // undone after the run, and the script's main part runs later, so what it sets wins over the
    // style.
    const auto &items = report.styles()->items();
    if (items.isEmpty())
        return;
    for (TComponent *c : report.components()) {
        auto *v = qobject_cast<TfrxView *>(c);
        if (!v || v->style().isEmpty())
            continue;
        for (QObject *o : items) {
            auto *style = static_cast<TfrxStyleItem *>(o);
            if (style->name().compare(v->style(), Qt::CaseInsensitive) != 0)
                continue;
            // Of the views, memos alone take the style's font here; frame and colour go to any
            // view that names the style.
            if (auto *m = qobject_cast<TfrxMemoView *>(v))
                m->font()->assign(*style->font());
            v->frame()->assign(*style->frame());
            v->setColor(style->color());
            // The first style of that name is the one used.
            break;
        }
    }
}

void Engine::State::restoreDefinition()
{
    // A property that still has its saved value is not written, so its setter does not run for
    // nothing.
    for (const SavedSetting &s : saved) {
        if (!s.object)
            continue;
        const QMetaProperty p = s.object->metaObject()->property(s.property);
        if (p.read(s.object) != s.value)
            p.write(s.object, s.value);
    }
    saved.clear();
}

// ---------------------------------------------------------------------------------------
// Fields, variables, aggregates

int Engine::State::fieldEntry(TfrxDataSet *ds, const QString &field)
{
    const auto key = qMakePair(static_cast<const TfrxDataSet *>(ds), field.toLower());
    auto it = fieldIndex.constFind(key);
    if (it != fieldIndex.constEnd())
        return *it;
    FieldEntry e;
    e.ds = ds;
    e.field = field;
    fields.append(e);
    const int i = int(fields.size()) - 1;
    fieldIndex.insert(key, i);
    return i;
}

void Engine::State::ensureInit(TfrxDataSet *ds)
{
    if (!ds || initialized.contains(ds))
        return;
    // Listed before it is initialised: if that throws, the dataset is not tried again and run()
    // still calls finalize on it.
    initialized.append(ds);
    ds->initialize();
}

bool Engine::State::resolveEntry(FieldEntry &e)
{
    if (!e.ds)
        return false;
    // The dataset is initialised before it is asked for the field's place and type.
    ensureInit(e.ds);
    if (e.index == -2) {
        e.index = e.ds->fieldIndex(e.field);
        e.numeric = e.index >= 0 && e.ds->isNumericField(e.index);
    }
    // Reported at each use, but the expression goes on: the callers then give an empty text or a
    // null.
    if (e.index < 0) {
        missingField(e);
        return false;
    }
    return true;
}

void Engine::State::missingField(const FieldEntry &e)
{
    // An object left unnamed (its name clashed while loading) is named by its class.
    const QString who = !current ? QString() : current->name().isEmpty() ? current->className() : current->name();
    report.addError(QStringLiteral("%1: 字段不存在: %2.\"%3\"").arg(who, e.ds->userName(), e.field));
}

Value Engine::State::fieldValue(int entry)
{
    if (entry < 0 || entry >= fields.size())
        return Value(QString());
    FieldEntry &e = fields[entry];
    if (!resolveEntry(e))
        return Value(QString());
    const Variant v = e.ds->value(e.index);
    // With ConvertNulls a null turns into 0 or an empty string by the field's type, so sums and
    // joined texts go on. Without it the null itself is handed over, which formatValue prints as
    // nothing.
    if (v.isNull()) {
        if (!report.engineOptions()->convertNulls())
            return Value();
        return e.numeric ? Value(0) : Value(QString());
    }
    return Value::fromVariant(v);
}

QString Engine::State::fieldText(int entry)
{
    FieldEntry &e = fields[entry];
    if (!resolveEntry(e))
        return QString();
    // The dataset's own display text. A memo bound to a field prints this as it comes, without the
    // memo's display format.
    return e.ds->displayText(e.index);
}

Value Engine::State::variableValue(int handle)
{
    const auto &items = report.variables()->items();
    if (handle < 0 || handle >= items.size())
        return Value();
    // The lists follow the number of variables, and new places start as not compiled.
    if (variableExprs.size() < items.size()) {
        variableExprs.resize(items.size());
        variableCompiled.resize(items.size());
    }
    const QString text = static_cast<TfrxVariable *>(items[handle])->value();
    if (!variableCompiled[handle]) {
        // Set before compiling, so that a value which is no expression is not tried again at each
        // use.
        variableCompiled[handle] = true;
        try {
            variableExprs[handle] = haveProgram ? program.compileExpression(text)
                                                : script::compileExpression(text, *host);
        } catch (const ScriptError &) {
            // A value that is no expression is taken as text.
        }
    }
    // A value such as Main Street does not compile and is printed as written.
    if (!variableExprs[handle].isValid())
        return Value(text);
    // A variable whose value needs itself, directly or through others, has none.
    if (variableBusy.size() < items.size())
        variableBusy.resize(items.size());
    // With A = "B + 1" and B = "A", evaluating A marks it busy and asks for B, which asks for A
    // again and ends here instead of recursing without end.
    if (variableBusy[handle])
        throw Exception(QStringLiteral("变量 \"%1\" 引用了自身").arg(static_cast<TfrxVariable *>(items[handle])->name()));
    variableBusy[handle] = true;
    // Clears the mark even when evaluating throws. It refers to the list and not to the element,
    // as a variable evaluated inside this one may resize the list.
    struct Release {
        QVector<bool> &busy;
        int i;
        ~Release() { busy[i] = false; }
    } release{variableBusy, handle};
    return variableExprs[handle].evaluate();
}

// Called while an expression is being compiled, when it contains a total. The band of the memo
// decides three things: which rows feed the total, when it restarts and, for groups, which group
// it follows. The place in aggs becomes the handle.
int Engine::State::addAggregate(AggregateKind kind, const Expression &expr, const QString &band, int flags)
{
    Aggregate a;
    a.kind = kind;
    a.expr = expr;
    a.running = flags & 2;
    a.owner = compiling;
    // Placement decides what is summed and when it starts again.
    const TfrxBand *placed = compiling ? qobject_cast<const TfrxBand *>(compiling->parentObject()) : nullptr;
    const BandInfo info = placed ? bandInfo.value(placed) : BandInfo{};
    const TfrxDataBand *target = nullptr;
    switch (info.role) {
    case Role::Header:
    case Role::Data:
    case Role::Footer:
        target = info.block ? info.block->data : nullptr;
        a.reset = Reset::Block;
        break;
    case Role::GroupHeader:
    case Role::GroupFooter:
        target = info.block ? info.block->data : nullptr;
        a.reset = Reset::Group;
        if (info.block && !info.block->groups.isEmpty()) {
            const int n = int(info.block->groups.size());
            // Footers are numbered from the innermost, headers from the outermost. With three
            // groups the first footer has level 0 and gets 3 - 1 - 0 = 2, the innermost header.
            const int level = info.role == Role::GroupHeader ? info.level : n - 1 - info.level;
            a.group = info.block->groups.value(std::clamp(level, 0, n - 1));
        }
        break;
    case Role::PageHeader:
    case Role::PageFooter:
        target = compilingLayout ? compilingLayout->firstData : nullptr;
        a.reset = Reset::Page;
        break;
    default:
        // Titles, summaries and memos outside the bands: the total runs over the first data band
        // without a restart.
        target = compilingLayout ? compilingLayout->firstData : nullptr;
        a.reset = Reset::Never;
        break;
    }
    // A named band replaces the source of the rows but not the restart, which still follows from
    // where the memo stands. An object of that name that is no data band counts as not found.
    if (!band.isEmpty()) {
        auto *named = qobject_cast<TfrxDataBand *>(report.findObject(band));
        if (!named)
            throw Exception(QStringLiteral("Band %1 not found").arg(band));
        target = named;
    }
    a.band = target;
    aggs.append(a);
    const int h = int(aggs.size()) - 1;
    // Page totals are kept apart because they are fed at another moment, after the row has been
    // placed.
    if (target) {
        if (a.reset == Reset::Page)
            pageRowAggs[target].append(h);
        else
            rowAggs[target].append(h);
    }
    if (a.reset == Reset::Page)
        pageAggs.append(h);
    return h;
}

// The key is the data band for Block and the group header for Group; Page needs none. Restarting
// one group leaves the totals of the other groups alone.
void Engine::State::resetAggs(Reset scope, const void *key)
{
    for (Aggregate &a : aggs) {
        if (a.reset != scope || a.running)
            continue;
        if (scope == Reset::Block && a.band != key)
            continue;
        if (scope == Reset::Group && a.group != key)
            continue;
        a.clear();
    }
}

void Engine::State::accumulate(const QVector<int> &which)
{
    // A pass that just counts pages makes no texts, so the sums are not wanted.
    if (layoutOnly)
        return;
    // Failures while summing belong to the memo of the sum, not to the band being printed.
    struct Restore {
        // Puts `current` back even if an expression throws.
        const TfrxComponent *&slot;
        const TfrxComponent *saved;
        ~Restore() { slot = saved; }
    } restore{current, current};
    for (int i : which) {
        Aggregate &a = aggs[i];
        current = a.owner ? a.owner : restore.saved;
        // Count needs no value, so its expression is not evaluated.
        a.add(a.kind == AggregateKind::Count ? Value() : a.expr.evaluate());
    }
}

// ---------------------------------------------------------------------------------------
// Compiling

void Engine::State::analyse(TfrxReportPage *page)
{
    // Sorts a page's bands into blocks by their place from top to bottom. Headers and group
    // headers wait in the pending variables for the next data band; footers go back to the block
    // above. Bands that find no partner are noted in layoutErrors, and run() then builds nothing.
    auto l = std::make_unique<PageLayout>();
    l->page = page;
    QVector<TfrxBand *> bands;
    for (TfrxComponent *c : page->objects()) {
        if (auto *b = qobject_cast<TfrxBand *>(c)) {
            // Child bands have no place of their own in the order: showBand reaches them through
            // their parent.
            if (!qobject_cast<TfrxChild *>(b))
                bands.append(b);
        } else if (auto *v = qobject_cast<TfrxView *>(c)) {
            l->pageObjects.append(v);
        }
        if (auto *b = qobject_cast<TfrxBand *>(c))
            for (TfrxComponent *o : b->objects()) {
                if (auto *v = qobject_cast<TfrxView *>(o); v && v->align() != TfrxView::baNone)
                    alignedBands.insert(b);
                // Noted while analysing, so that by the first pass the pages named by sub-reports
                // are known and runPages can leave them out.
                if (auto *sub = qobject_cast<TfrxSubreport *>(o)) {
                    hasSubreport.insert(b);
                    if (auto *p = qobject_cast<TfrxReportPage *>(report.findObject(sub->page())))
                        subreportPages.insert(p);
                }
            }
    }
    // The design position decides the structure, not the order in the file. Bands with the same
    // top keep the page's order.
    std::stable_sort(bands.begin(), bands.end(), [](TfrxBand *a, TfrxBand *b) { return a->top() < b->top(); });

    TfrxHeader *pendingHeader = nullptr;
    QVector<TfrxGroupHeader *> pendingGroups;
    Block *last = nullptr;
    for (TfrxBand *b : bands) {
        if (auto *t = qobject_cast<TfrxReportTitle *>(b)) {
            // A second title still gets its role below but is not kept in the layout. The other
            // single bands follow the same rule.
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
            // Two headers with no data band between them: the upper one has nothing to head.
            if (pendingHeader)
                layoutErrors.append(QStringLiteral("%1: 头带之后没有所属的数据带").arg(pendingHeader->name()));
            pendingHeader = h;
        } else if (auto *g = qobject_cast<TfrxGroupHeader *>(b)) {
            pendingGroups.append(g);
        } else if (auto *d = qobject_cast<TfrxDataBand *>(b)) {
            auto blk = std::make_unique<Block>();
            blk->data = d;
            blk->header = pendingHeader;
            blk->groups = pendingGroups;
            pendingHeader = nullptr;
            pendingGroups.clear();
            // A plain pointer is kept because ownership moves into the master or the layout below.
            Block *raw = blk.get();
            // The nearest band above of a lower level is the one it prints under.
            blk->level = d->level();
            Block *master = last;
            // Climbs until a block of a lower level is found. After bands of levels 1, 2 and 3, a
            // new one of level 2 passes the 3 and the 2 and is hung under the 1.
            while (master && master->level >= blk->level)
                master = master->master;
            if (blk->level > 1 && master) {
                blk->master = master;
                master->details.push_back(std::move(blk));
            } else {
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
            // A footer takes the innermost group that has none yet. More footers than groups is an
            // error.
            if (last && last->groupFooters.size() < last->groups.size()) {
                bandInfo[gf] = {Role::GroupFooter, last, int(last->groupFooters.size())};
                last->groupFooters.append(gf);
            } else {
                layoutErrors.append(QStringLiteral("%1: 分组尾没有对应的分组头").arg(gf->name()));
            }
        } else if (auto *f = qobject_cast<TfrxFooter *>(b)) {
            if (last && !last->footer) {
                last->footer = f;
                bandInfo[f] = {Role::Footer, last, 0};
                // A footer closes its block, so the next footer below belongs to the master. For
                // master, detail, footer, footer, the first footer goes to the detail and the
                // second to the master.
                if (last->master)
                    last = last->master;
            } else {
                layoutErrors.append(QStringLiteral("%1: 尾带之前没有所属的数据带").arg(f->name()));
            }
        }
        // Such a band was filed as a top-level block above; the error keeps the report from being
        // built that way.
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
                bandInfo.insert(child, it.value());
                changed = true;
                break;
            }
        }
        if (!changed)
            break;
    }
    layouts.push_back(std::move(l));
}

Expression Engine::State::compileExpr(const QString &text, const TfrxComponent *owner)
{
    // Failures become one error line with the object's name and end the run by StopRun. While
    // compiling ahead the line is held back, because the memo is compiled again, and reported,
    // when it is about to print.
    try {
        return haveProgram ? program.compileExpression(text) : script::compileExpression(text, *host);
    } catch (const ScriptError &e) {
        if (!compilingAhead)
            report.addError(QStringLiteral("%1: 表达式错误 '%2': %3").arg(owner ? owner->name() : QString(), text, e.message()));
        throw StopRun{};
    } catch (const Exception &e) {
        if (!compilingAhead)
            report.addError(QStringLiteral("%1: 表达式错误 '%2': %3").arg(owner ? owner->name() : QString(), text, e.message()));
        throw StopRun{};
    }
}

void Engine::State::compileMemo(TfrxMemoView *memo)
{
    // Finds out where the memo's text comes from: a bound field first, else the expressions
    // between delimiters. A memo that does not allow expressions gets no segments, and memoText
    // returns its text as written. The result is stored at the very end, so a memo that failed is
    // not in `memos` and is compiled again by renderView.
    CompiledMemo cm;
    compiling = memo;
    current = memo;
    if (const QString cond = memo->highlight()->condition().trimmed(); !cond.isEmpty()) {
        compilingCondition = true;
        try {
            cm.highlight = compileExpr(cond, memo);
        } catch (...) {
            // The flag must not outlive a failure: compileAll catches it and goes on, and Value
            // would then be known to the next memo's expressions too.
            compilingCondition = false;
            throw;
        }
        compilingCondition = false;
    }
    if (memo->dataSet() && !memo->dataField().isEmpty()) {
        cm.dataField = fieldEntry(memo->dataSet(), memo->dataField());
    } else if (memo->allowExpressions()) {
        QString open = QStringLiteral("["), close = QStringLiteral("]");
        // "<%,%>" sets <% and %>. Anything but two non-empty parts leaves the square brackets.
        const QStringList d = memo->expressionDelimiters().split(QLatin1Char(','));
        if (d.size() == 2 && !d[0].isEmpty() && !d[1].isEmpty()) {
            open = d[0];
            close = d[1];
        }
        const QString text = memo->text();
        qsizetype pos = 0;
        QString literal;
        while (pos < text.size()) {
            const qsizetype start = text.indexOf(open, pos);
            if (start < 0)
                break;
            // The matching close, skipping quoted text and nested delimiters.
            qsizetype i = start + open.size();
            // `depth` counts open delimiters, so [a[1]] is one expression, a[1]. A null `quote`
            // means the scan is outside quoted text; inside it delimiters are plain characters, as
            // the bracket in [Pos(']', x)] is.
            int depth = 1;
            QChar quote;
            qsizetype end = -1;
            while (i < text.size()) {
                const QChar c = text[i];
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                    ++i;
                    continue;
                }
                if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                    quote = c;
                    ++i;
                    continue;
                }
                // The close is tried before the open, so when both delimiters are the same string
                // the next one ends the expression.
                if (text.mid(i, close.size()) == close) {
                    if (--depth == 0) {
                        end = i;
                        break;
                    }
                    i += close.size();
                    continue;
                }
                if (text.mid(i, open.size()) == open) {
                    ++depth;
                    i += open.size();
                    continue;
                }
                ++i;
            }
            // No matching close: what follows, the opening delimiter included, is printed as text.
            if (end < 0)
                break;
            literal += text.mid(pos, start - pos);
            const QString expr = text.mid(start + open.size(), end - start - open.size());
            // Empty brackets such as [ ] are kept as written, delimiters and all.
            if (expr.trimmed().isEmpty()) {
                literal += text.mid(start, end + close.size() - start);
            } else {
                // Text collected so far goes in before the expression, which keeps the segments in
                // reading order.
                if (!literal.isEmpty()) {
                    cm.segments.append(Segment{literal, {}, false});
                    literal.clear();
                }
                Segment s;
                s.expr = compileExpr(expr, memo);
                s.isExpr = true;
                cm.segments.append(std::move(s));
                cm.hasExpr = true;
            }
            pos = end + close.size();
        }
        literal += text.mid(pos);
        if (!literal.isEmpty())
            cm.segments.append(Segment{literal, {}, false});
    }
    cm.source = out.sourceIndex(memo->name());
    memos.insert(memo, std::move(cm));
    compiling = nullptr;
}

void Engine::State::compileAll()
{
    // The layout is set first because totals in page bands and titles look up its first data band.
    // Memos are compiled here and not at first print, so that a total further down is listed
    // before the first row is summed.
    for (auto &l : layouts) {
        compilingLayout = l.get();
        QVector<TfrxComponent *> all;
        for (TfrxComponent *c : l->page->objects()) {
            all.append(c);
            for (TfrxComponent *v : c->objects())
                all.append(v);
        }
        for (TfrxComponent *c : all) {
            if (auto *m = qobject_cast<TfrxMemoView *>(c)) {
                // Compiled ahead so that totals are known before the rows; a memo that does
                // not compile is left to be compiled, and to fail, when it is built.
                compilingAhead = true;
                try {
                    compileMemo(m);
                } catch (const StopRun &) {
                    compiling = nullptr;
                }
                compilingAhead = false;
            }
            // Outline texts and group conditions are not compiled ahead in the quiet way: one that
            // fails is reported at once and ends the run.
            if (auto *b = qobject_cast<TfrxBand *>(c); b && !b->outlineText().trimmed().isEmpty()) {
                current = b;
                outlines.insert(b, compileExpr(b->outlineText(), b));
            }
            if (auto *g = qobject_cast<TfrxGroupHeader *>(c)) {
                QString cond = g->condition().trimmed();
                // The condition may be written with or without outer brackets; [Customer] and
                // Customer compile to the same thing.
                if (cond.startsWith(QLatin1Char('[')) && cond.endsWith(QLatin1Char(']')))
                    cond = cond.mid(1, cond.size() - 2);
                if (!cond.isEmpty()) {
                    current = g;
                    conditions.insert(g, compileExpr(cond, g));
                }
            }
        }
        compilingLayout = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Building

void Engine::State::event(const QString &handler, QObject *sender)
{
    // A handler that the script does not define is passed over. While measuring nothing is called,
    // since the same band will print later and its events would run twice.
    if (handler.isEmpty() || measuring || !haveProgram || !program.hasProcedure(handler))
        return;
    // The handler may change any object's look, so the cached styles are marked stale before it
    // runs.
    ++styleGen;
    program.call(handler, {Value(sender)});
}

int Engine::State::memoStyle(TfrxMemoView *memo, CompiledMemo &cm)
{
    // As long as no script code has run since, the memo keeps its style number and its properties
    // are not read again.
    if (cm.style >= 0 && cm.styleGen == styleGen)
        return cm.style;
    PStyle s;
    const TFont *f = memo->font();
    s.font.name = f->name();
    // A negative height is the em in pixels, as the text was designed with; whole points
    // would turn 13 pixels into 13.33.
    s.font.size = f->height() < 0 && f->pixelsPerInch() > 0 ? -f->height() * 72.0 / f->pixelsPerInch() : f->size();
    s.font.style = int(f->style());
    s.font.color = plainColor(f->color());
    // Text without a colour is printed black.
    if (s.font.color == kColorNone)
        s.font.color = 0;
    s.font.charset = f->charset();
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
    // Worked through: -30 became 330 on the line above, and 330 - 330 % 90 gives 270.
    s.rotation -= s.rotation % 90;
    s.charSpacing = memo->charSpacing();
    s.paragraphGap = memo->paragraphGap();
    s.formatKind = std::uint8_t(memo->displayFormat()->kind());
    s.format = memo->displayFormat()->formatStr();
    cm.style = out.styleIndex(s);
    cm.styleGen = styleGen;
    return cm.style;
}

int Engine::State::highlightStyle(TfrxMemoView *memo, CompiledMemo &cm)
{
    if (cm.highlightStyle >= 0 && cm.highlightGen == styleGen)
        return cm.highlightStyle;
    // Starts from a copy of the memo's own style, so alignment, frame, gaps and format stay as
    // they are; the highlight replaces the font and, if it has a colour, the fill.
    PStyle s = out.style(memoStyle(memo, cm));
    const TfrxHighlight *h = memo->highlight();
    const TFont *f = h->font();
    s.font.name = f->name();
    s.font.size = f->height() < 0 && f->pixelsPerInch() > 0 ? -f->height() * 72.0 / f->pixelsPerInch() : f->size();
    s.font.style = int(f->style());
    s.font.color = plainColor(f->color()) == kColorNone ? 0 : plainColor(f->color());
    s.font.charset = f->charset();
    if (plainColor(h->color()) != kColorNone)
        s.fill = plainColor(h->color());
    cm.highlightStyle = out.styleIndex(s);
    cm.highlightGen = styleGen;
    return cm.highlightStyle;
}

QString Engine::State::formatValue(const TfrxMemoView *memo, const Value &v)
{
    // Nulls print as nothing whatever the format. A zero is hidden on request, except a date and
    // time, whose zero is a value and not an empty amount.
    if (v.isNull())
        return QString();
    if (memo->hideZeros() && v.isNumeric() && v.type() != Value::Type::DateTime && v.toDouble() == 0)
        return QString();
    const TfrxFormat *fmt = memo->displayFormat();
    if (fmt->kind() == TfrxFormat::fkText || fmt->formatStr().isEmpty())
        return v.toString();
    try {
        switch (fmt->kind()) {
        case TfrxFormat::fkNumeric: {
            // Text is not turned into a number for the format's sake; it is printed as it is.
            if (v.isString())
                return v.stringValue();
            FormatArg a;
            a.kind = FormatArg::Kind::Float;
            a.d = v.toDouble();
            FormatSettings fs = defaultFormatSettings();
            if (!fmt->decimalSeparator().isEmpty())
                fs.decimalSeparator = fmt->decimalSeparator()[0];
            // A format with a percent sign, such as %2.2f, goes through the Pascal Format rules;
            // one like #,##0.00 is a FormatFloat picture.
            if (fmt->formatStr().contains(QLatin1Char('%')))
                return formatPascal(fmt->formatStr(), std::span<const FormatArg>(&a, 1), fs);
            return formatFloat(fmt->formatStr(), a.d, fs);
        }
        case TfrxFormat::fkDateTime:
            if (v.isString())
                return v.stringValue();
            return formatDateTime(fmt->formatStr(), v.toDouble());
        case TfrxFormat::fkBoolean: {
            // False first, then true: with "No,Yes" a true value prints Yes. Without exactly two
            // parts the plain text of the value is used.
            const QStringList parts = fmt->formatStr().split(QLatin1Char(','));
            if (parts.size() == 2)
                return v.toBool() ? parts[1] : parts[0];
            return v.toString();
        }
        default: return v.toString();
        }
    } catch (const EConvertError &) {
        // A format that does not suit the value costs the formatting, not the run.
        return v.toString();
    }
}

QString Engine::State::memoText(TfrxMemoView *memo, CompiledMemo &cm, Value *sole)
{
    if (cm.dataField >= 0) {
        // The raw value is fetched beside the display text, so that the prepared object can carry
        // a number as well as its text.
        if (sole) {
            FieldEntry &e = fields[cm.dataField];
            if (resolveEntry(e))
                *sole = Value::fromVariant(e.ds->value(e.index));
        }
        return fieldText(cm.dataField);
    }
    if (!cm.hasExpr)
        return memo->text();
    QString text;
    try {
        // [Amount] alone hands its value out through `sole`; "[Amount] kg" has two segments and
        // leaves it null.
        if (sole && cm.segments.size() == 1 && cm.segments[0].isExpr) {
            *sole = cm.segments[0].expr.evaluate();
            return formatValue(memo, *sole);
        }
        for (const Segment &s : cm.segments)
            text += s.isExpr ? formatValue(memo, s.expr.evaluate()) : s.literal;
    } catch (const EAbort &) {
        // A cancel is passed on before the general handler can report it as a fault of this memo.
        throw;
    } catch (const Exception &e) {
        // The run ends, with the memo whose expression failed.
        report.addError(QStringLiteral("%1: %2").arg(memo->name(), e.message()));
        throw StopRun{};
    }
    return text;
}

// Turns a view into prepared objects, appended to `objs` with the view's main object first;
// renderBand relies on that place. Positions are counted from bandTop, which is 0 for views in a
// band. `box` replaces the designed place of an aligned view, and `grow` is raised to the lowest
// bottom the view needs.
void Engine::State::renderView(TfrxView *view, double bandLeft, double bandTop, double bandHeight, bool clip,
                               QVector<PObject> &objs, double &grow, const Box *box)
{
    if (!view->visible())
        return;
    current = view;
    // Before anything is read from the view, so that changes the handler makes to its place, text
    // or look show in this print.
    event(view->onBeforePrint(), view);
    PObject o;
    o.left = bandLeft + (box ? box->left : view->left());
    o.top = bandTop + (box ? box->top : view->top());
    o.width = box ? box->width : view->width();
    o.height = box ? box->height : view->height();
    if (auto *memo = qobject_cast<TfrxMemoView *>(view)) {
        auto it = memos.find(memo);
        // A memo that failed to compile ahead arrives here, and its error is now reported.
        if (it == memos.end()) {
            compileMemo(memo);
            it = memos.find(memo);
        }
        CompiledMemo &cm = *it;
        o.kind = PKind::Text;
        o.style = memoStyle(memo, cm);
        o.source = cm.source;
        Value sole;
        QString text = memoText(memo, cm, measuring ? nullptr : &sole);
        if (cm.highlight.isValid()) {
            // The condition sees the typed value when the memo is a single expression or field, so
            // Value > 100 compares numbers. For mixed text it sees the whole text.
            conditionValue = sole.isNull() && !text.isEmpty() ? Value(text) : sole;
            bool on = false;
            try {
                on = cm.highlight.evaluate().toBool();
            } catch (const EAbort &) {
                throw;
            } catch (const Exception &e) {
                report.addError(QStringLiteral("%1: %2").arg(memo->name(), e.message()));
                throw StopRun{};
            }
            if (on)
                o.style = highlightStyle(memo, cm);
        }
        // Comes after the highlight, which thus still sees a text about to be blanked. Not done
        // while measuring: rows read ahead would set lastText, and their first real print would
        // look repeated.
        if (memo->suppressRepeated() && !measuring) {
            if (text == cm.lastText)
                text.clear();
            else
                cm.lastText = text;
        }
        const PStyle &st = out.style(o.style);
        // A box turned a quarter lays its text along its height, which stays as designed.
        const bool sideways = st.rotation == 90 || st.rotation == 270;
        if (memo->autoWidth() && !sideways)
            o.width = TextLayout::textWidth(text, st.font, st.charSpacing) + st.paragraphGap + 2 * st.gapX;
        const bool multi = text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
        const double inner = o.width - 2 * st.gapX;
        // Laying out lines is needed when the text has line breaks of its own or is too wide to
        // fit. Short texts are spared the work.
        const bool mayWrap =
            !sideways && (multi || (st.wordWrap && !text.isEmpty() &&
                                    !TextLayout::fits(text, st.font, inner - st.paragraphGap, st.charSpacing)));
        // A stretching memo gets taller when its text needs it but does not shrink below its
        // designed height. Turned text is left out, as its lines do not run down the page.
        if (memo->stretchMode() != TfrxMemoView::smDontStretch && !sideways) {
            if (mayWrap) {
                const TextBlock b = TextLayout::layout(text, st, o.width, o.height);
                o.height = std::max(o.height, b.textHeight);
            } else {
                o.height = std::max(o.height, TextLayout::lineHeight(st.font) + st.lineSpacing + 2 * st.gapY);
            }
            grow = std::max(grow, o.top - bandTop + o.height);
        } else if (mayWrap) {
            // Only the lines that fit the box are kept: text never runs into the band below.
            const QStringList lines =
                TextLayout::breakLines(text, st.font, inner, st.wordWrap, st.charSpacing, st.paragraphGap);
            const double lh = TextLayout::lineHeight(st.font) + st.lineSpacing;
            // How many whole lines the box holds, at least one. With a height of 40, gaps of 1 and
            // lines of 18, (40 - 2) / 18 = 2.1 gives two. The small addition keeps an exact fit
            // from being rounded down to one line less.
            const qsizetype fit = std::max<qsizetype>(1, qsizetype(std::floor((o.height - 2 * st.gapY) / lh + 1e-6)));
            // Text that wrapped is stored with its breaks even when nothing is cut, so its lines
            // stay as they were counted here.
            if (lines.size() > fit || (st.wordWrap && lines.size() > 1))
                text = lines.mid(0, fit).join(QLatin1String("\r\n"));
        }
        // A text that was blanked, as a hidden zero or a repeated value, carries no number either.
        if (!text.isEmpty() && sole.isNumeric()) {
            o.valueKind = sole.type() == Value::Type::DateTime ? PValueKind::DateTime : PValueKind::Number;
            o.value = sole.toDouble();
        }
        o.text = std::move(text);
        if (memo->underlines() && !measuring) {
            // A copy: adding the rule's style below may move the styles.
            const PStyle ls = out.style(o.style);
            const double lh = TextLayout::lineHeight(ls.font) + ls.lineSpacing;
            PStyle rule;
            rule.frame.color = ls.font.color;
            const int ruleStyle = out.styleIndex(rule);
            // One rule under each line's place, also below the last line of text. With a gap of 1,
            // lines of 18 and a height of 40 they lie at 19 and 37. A line height of zero would
            // never end the loop, hence the test, and the cap bounds a very tall box.
            for (double y = ls.gapY + lh; lh > 0 && y <= o.height + 1e-6 && underlinesOut.size() < 10000; y += lh) {
                PObject u;
                u.kind = PKind::Line;
                u.style = ruleStyle;
                u.left = o.left;
                u.top = o.top + y;
                u.width = o.width;
                u.height = 0;
                underlinesOut.append(u);
            }
        }
    } else if (auto *line = qobject_cast<TfrxLineView *>(view)) {
        o.kind = PKind::Line;
        PStyle s;
        s.frame = frameOf(line->frame());
        o.style = out.styleIndex(s);
        // A line that is not diagonal is laid exactly along its longer side: 100 wide and 3 high
        // becomes level.
        if (!line->diagonal()) {
            if (std::abs(o.width) >= std::abs(o.height))
                o.height = 0;
            else
                o.width = 0;
        }
    } else if (auto *shape = qobject_cast<TfrxShapeView *>(view)) {
        o.kind = PKind::Shape;
        o.shape = ShapeKind(int(shape->shape()));
        PStyle s;
        s.frame = frameOf(shape->frame());
        s.fill = plainColor(shape->color());
        o.style = out.styleIndex(s);
    } else if (auto *bc = qobject_cast<TfrxBarCodeView *>(view)) {
        // Bar codes, cross tables and check boxes add several objects of their own, so they leave
        // here without the clipping below. Their closing event is called before returning.
        if (!measuring)
            renderBarCode(bc, o, objs);
        event(view->onAfterPrint(), view);
        return;
    } else if (auto *cv = qobject_cast<TfrxCrossView *>(view)) {
        // The table grows the band down to its last row.
        const double h = renderCross(cv, o, measuring ? nullptr : &objs);
        grow = std::max(grow, o.top - bandTop + h);
        event(view->onAfterPrint(), view);
        return;
    } else if (auto *cb = qobject_cast<TfrxCheckBoxView *>(view)) {
        if (!measuring)
            renderCheckBox(cb, o, objs);
        event(view->onAfterPrint(), view);
        return;
    } else if (auto *gv = qobject_cast<TfrxGradientView *>(view)) {
        o.kind = PKind::Picture;
        o.picture = gradientPicture(gv);
        PStyle s;
        s.frame = frameOf(gv->frame());
        o.style = out.styleIndex(s);
    } else if (auto *pic = qobject_cast<TfrxPictureView *>(view)) {
        o.kind = PKind::Picture;
        o.picture = pic->picture();
        PStyle s;
        s.frame = frameOf(pic->frame());
        s.fill = plainColor(pic->color());
        o.style = out.styleIndex(s);
    } else {
        return;
    }
    // In a band of fixed height what reaches below the band is cut off at its bottom, down to
    // nothing at worst. Lines keep their height, since it gives their direction and not an extent.
    if (clip && bandHeight >= 0 && o.top + o.height > bandTop + bandHeight && o.kind != PKind::Line)
        o.height = std::max(0.0, bandTop + bandHeight - o.top);
    // A memo cut at its band's bottom keeps only the rules that lie in what is left of it.
    const double bottom = o.top + o.height + 1e-6;
    underlinesOut.removeIf([bottom](const PObject &u) { return u.top > bottom; });
    objs.append(std::move(o));
    objs.append(underlinesOut);
    underlinesOut.clear();
    event(view->onAfterPrint(), view);
}

Value Engine::State::viewValue(TfrxValueView *view, const QString &fallback)
{
    // A bound field comes first, then the expression, then the fallback, which is a bar code's own
    // text. Field entries and compiled expressions are kept by view, so later rows skip the
    // lookup.
    if (view->dataSet() && !view->dataField().isEmpty()) {
        auto it = viewFields.find(view);
        if (it == viewFields.end())
            it = viewFields.insert(view, fieldEntry(view->dataSet(), view->dataField()));
        FieldEntry &e = fields[*it];
        return resolveEntry(e) ? Value::fromVariant(e.ds->value(e.index)) : Value();
    }
    QString text = view->expression().trimmed();
    if (text.isEmpty())
        return Value(fallback);
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    auto it = viewExprs.find(view);
    if (it == viewExprs.end()) {
        compiling = nullptr;
        it = viewExprs.insert(view, compileExpr(text, view));
    }
    // As for memos: a cancel passes through, any other failure is put down to the view and ends
    // the run.
    try {
        return it->evaluate();
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        report.addError(QStringLiteral("%1: %2").arg(view->name(), e.message()));
        throw StopRun{};
    }
}

namespace {

// The Code 128 variants share one symbology, and so do EAN-13 and EAN-8; zint chooses the code
// sets and the length from the data.
int zintSymbology(TfrxBarCodeView::BarType t)
{
    switch (t) {
    case TfrxBarCodeView::bcCode128:
    case TfrxBarCodeView::bcCode128A:
    case TfrxBarCodeView::bcCode128B:
    case TfrxBarCodeView::bcCode128C: return BARCODE_CODE128;
    case TfrxBarCodeView::bcCode39: return BARCODE_CODE39;
    case TfrxBarCodeView::bcCode39Extended: return BARCODE_EXCODE39;
    case TfrxBarCodeView::bcCodeEAN13:
    case TfrxBarCodeView::bcCodeEAN8: return BARCODE_EANX;
    case TfrxBarCodeView::bcCodeUPC_A: return BARCODE_UPCA;
    case TfrxBarCodeView::bcCode_2_5_interleaved: return BARCODE_C25INTER;
    }
    return BARCODE_CODE128;
}

// Makes a PNG as small as the gradient allows: one pixel across the direction in which the colour
// does not change, and a 256 by 256 square for the elliptic and rectangular kinds.
QByteArray gradientPicture(const TfrxGradientView *g)
{
    // A small image that the painter stretches over the box: the gradient itself is smooth.
    const int n = 256;
    const bool vertical = g->gradientStyle() == TfrxGradientView::gsVertical || g->gradientStyle() == TfrxGradientView::gsVertCenter;
    const bool centred = g->gradientStyle() == TfrxGradientView::gsVertCenter || g->gradientStyle() == TfrxGradientView::gsHorizCenter;
    const bool radial = g->gradientStyle() == TfrxGradientView::gsElliptic || g->gradientStyle() == TfrxGradientView::gsRectangle;
    QImage img(radial ? n : vertical ? 1 : n, radial ? n : vertical ? n : 1, QImage::Format_RGB32);
    auto rgb = [](int c) {
        c = plainColor(c);
        if (c == kColorNone)
            c = 0xFFFFFF;
        // Colours keep red in the lowest byte, so the bytes are taken apart by hand. No colour
        // counts as white.
        return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    };
    const QColor a = rgb(g->beginColor()), b = rgb(g->endColor());
    auto mix = [&](double t) {
        t = std::clamp(t, 0.0, 1.0);
        return qRgb(int(a.red() + (b.red() - a.red()) * t), int(a.green() + (b.green() - a.green()) * t),
                    int(a.blue() + (b.blue() - a.blue()) * t));
    };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            double t;
            if (radial) {
                const double dx = (x + 0.5) / n * 2 - 1, dy = (y + 0.5) / n * 2 - 1;
                // `t` runs from 0 at the middle outwards. The ellipse's distance is divided by the
                // root of two so that the corners just reach 1; the rectangle takes the larger of
                // the two distances, which gives square rings.
                t = g->gradientStyle() == TfrxGradientView::gsElliptic ? std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0)
                                                                      : std::max(std::abs(dx), std::abs(dy));
            } else {
                t = (vertical ? y + 0.5 : x + 0.5) / n;
                // Folds the run at its middle: 0.25 becomes 0.5, 0.5 becomes 1 and 0.75 is 0.5
                // again, so the end colour lies in the centre.
                if (centred)
                    t = 1 - std::abs(2 * t - 1);
            }
            img.setPixel(x, y, mix(t));
        }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

} // namespace

void Engine::State::renderBarCode(TfrxBarCodeView *bc, const PObject &box, QVector<PObject> &objs)
{
    const QString text = viewValue(bc, bc->text()).toString();
    if (text.isEmpty())
        return;
    // Owned from here on, so each of the returns below frees the symbol.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> sym(ZBarcode_Create(), ZBarcode_Delete);
    if (!sym)
        return;
    sym->symbology = zintSymbology(bc->barType());
    sym->input_mode = UNICODE_MODE;
    sym->show_hrt = bc->showText() ? 1 : 0;
    QString data = text;
    // Blanks that group the digits of a 128C value are for reading and are not encoded.
    if (bc->barType() == TfrxBarCodeView::bcCode128C)
        data.remove(QLatin1Char(' '));
    const QByteArray utf8 = data.toUtf8();
    int rotation = ((bc->rotation() % 360) + 360) % 360;
    rotation = rotation - rotation % 90;
    int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    // Codes below ZINT_ERROR are warnings: the symbol is still good and is drawn.
    if (rc < ZINT_ERROR)
        rc = ZBarcode_Buffer_Vector(sym.get(), rotation);
    if (rc >= ZINT_ERROR || !sym->vector || sym->vector->width <= 0 || sym->vector->height <= 0) {
        // A value the symbology cannot encode (letters in EAN-13, say): the line names the object.
        report.addError(QStringLiteral("%1: %2").arg(bc->name(), QString::fromLatin1(sym->errtxt)));
        return;
    }
    const zint_vector &v = *sym->vector;
    // The symbol is stretched to the box in both directions. One 100 wide in a box of 200 has each
    // bar's place and width doubled.
    const double sx = box.width / v.width, sy = box.height / v.height;
    PStyle bar;
    // Bars are filled without an outline, which would widen them.
    bar.frame.color = kColorNone;
    bar.fill = 0;
    const int barStyle = out.styleIndex(bar);
    for (const zint_vector_rect *r = v.rectangles; r; r = r->next) {
        PObject o;
        o.kind = PKind::Shape;
        o.style = barStyle;
        o.left = box.left + r->x * sx;
        o.top = box.top + r->y * sy;
        o.width = r->width * sx;
        o.height = r->height * sy;
        objs.append(o);
    }
    for (const zint_vector_string *s = v.strings; s; s = s->next) {
        if (s->rotation != 0)
            continue; // prepared text boxes are not turned; rotated codes show their bars only
        PStyle st;
        // From report units, 96 to the inch, to points. A size of 10 scaled by 1.2 is 12 units,
        // which is 9 points.
        st.font.size = std::max(1.0, s->fsize * sy * 72.0 / 96.0);
        st.hAlign = s->halign == 1 ? HAlign::Left : s->halign == 2 ? HAlign::Right : HAlign::Center;
        st.gapX = st.gapY = 0;
        st.lineSpacing = 0;
        st.wordWrap = false;
        PObject o;
        o.kind = PKind::Text;
        o.style = out.styleIndex(st);
        const double w = (s->width > 0 ? s->width : v.width) * sx;
        o.width = w;
        o.height = s->fsize * sy * 1.25;
        // The string's x is its left end, right end or middle, depending on its alignment, so the
        // box is moved by nothing, its whole width or half of it.
        o.left = box.left + s->x * sx - (s->halign == 1 ? 0 : s->halign == 2 ? w : w / 2);
        o.top = box.top + s->y * sy - s->fsize * sy;
        o.text = QString::fromUtf8(reinterpret_cast<const char *>(s->text), s->length);
        objs.append(o);
    }
}

// Draws a cross table from the first row field, the first column field and the first cell field.
// The rows are read once and summed by pair of headings, and then the grid is laid out. Returns
// the table's height, which lets the band grow; with no list to write to, as when measuring, it
// just works out that height.
double Engine::State::renderCross(TfrxCrossView *cv, const PObject &box, QVector<PObject> *objs)
{
    TfrxDataSet *ds = cv->dataSet();
    const QStringList rf = cv->rowFields()->names(), cf = cv->columnFields()->names(), vf = cv->cellFields()->names();
    if (!ds || rf.isEmpty() || cf.isEmpty() || vf.isEmpty())
        return 0;
    ensureInit(ds);
    const int ri = ds->fieldIndex(rf[0]), ci = ds->fieldIndex(cf[0]), vi = ds->fieldIndex(vf[0]);
    for (const auto &[i, name] : {std::pair{ri, rf[0]}, std::pair{ci, cf[0]}, std::pair{vi, vf[0]}})
        if (i < 0) {
            const QString who = cv->name().isEmpty() ? cv->className() : cv->name();
            report.addError(QStringLiteral("%1: 字段不存在: %2.\"%3\"").arg(who, ds->userName(), name));
            return 0;
        }
    // Read the rows without disturbing a band that is walking the same dataset.
    TfrxDataSet::Mark at;
    const bool marked = ds->mark(at);
    QStringList rows, cols;
    QSet<QString> rowSeen, colSeen;
    QHash<QString, double> cells, rowTotal, colTotal;
    double total = 0;
    // The separator keeps pairs apart that would read the same when joined: "ab" with "c" and "a"
    // with "bc".
    auto key = [](const QString &r, const QString &c) { return r + QChar(0x1F) + c; };
    for (ds->first(); !ds->eof(); ds->next()) {
        const QString r = ds->displayText(ri), c = ds->displayText(ci);
        const double v = Value::fromVariant(ds->value(vi)).toDouble();
        if (!rowSeen.contains(r)) {
            rowSeen.insert(r);
            rows.append(r);
        }
        if (!colSeen.contains(c)) {
            colSeen.insert(c);
            cols.append(c);
        }
        cells[key(r, c)] += v;
        rowTotal[r] += v;
        colTotal[c] += v;
        total += v;
        // The row that brings a heading too many is still added to the sums before the reading
        // stops.
        if (rows.size() > 1000 || cols.size() > 100)
            break; // beyond any page; the table shows what it has
    }
    if (marked)
        ds->restore(at);
    // Headings in the order the report's groups use: Chinese (PRC) collation, letter case
    // ignored, numbers by value ("9" before "10").
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // Sorting the headings is enough, as the sums are found by heading and not by position.
    std::stable_sort(rows.begin(), rows.end(), collator);
    std::stable_sort(cols.begin(), cols.end(), collator);
    const bool totals = cv->showTotals();
    // One more column for the row headings and one for the totals. Three headings with totals make
    // five columns, each 100 wide in a box of 500.
    const int ncols = int(cols.size()) + 1 + (totals ? 1 : 0);
    const int nrows = int(rows.size()) + 1 + (totals ? 1 : 0);
    const double cw = box.width / ncols, rh = 20;
    if (objs) {
        PStyle st;
        st.frame.sides = fsLeft | fsRight | fsTop | fsBottom;
        st.frame.color = 0;
        st.vAlign = VAlign::Center;
        st.wordWrap = false;
        PStyle num = st;
        num.hAlign = HAlign::Right;
        const int textStyle = out.styleIndex(st), numStyle = out.styleIndex(num);
        // Writes one cell by row and column of the grid, headings included, so 0, 0 is the empty
        // corner.
        auto cell = [&](int r, int c, const QString &text, bool number) {
            PObject o;
            o.kind = PKind::Text;
            o.style = number ? numStyle : textStyle;
            o.left = box.left + c * cw;
            o.top = box.top + r * rh;
            o.width = cw;
            o.height = rh;
            o.text = text;
            objs->append(o);
        };
        auto n = [](double v) { return Value(v).toString(); };
        cell(0, 0, QString(), false);
        for (int c = 0; c < cols.size(); ++c)
            cell(0, c + 1, cols[c], false);
        if (totals)
            cell(0, ncols - 1, QStringLiteral("合计"), false);
        for (int r = 0; r < rows.size(); ++r) {
            cell(r + 1, 0, rows[r], false);
            for (int c = 0; c < cols.size(); ++c) {
                auto it = cells.constFind(key(rows[r], cols[c]));
                // A pair that did not occur in the data stays blank, which tells it from a sum of
                // 0.
                cell(r + 1, c + 1, it == cells.constEnd() ? QString() : n(*it), true);
            }
            if (totals)
                cell(r + 1, ncols - 1, n(rowTotal[rows[r]]), true);
        }
        if (totals) {
            cell(nrows - 1, 0, QStringLiteral("合计"), false);
            for (int c = 0; c < cols.size(); ++c)
                cell(nrows - 1, c + 1, n(colTotal[cols[c]]), true);
            cell(nrows - 1, ncols - 1, n(total), true);
        }
    }
    // Every row is 20 high: four row headings with totals make 6 * 20 = 120.
    return nrows * rh;
}

void Engine::State::renderCheckBox(TfrxCheckBoxView *cb, const PObject &box, QVector<PObject> &objs)
{
    const Value v = viewValue(cb, QString());
    bool checked = cb->checked();
    // A bound field or an expression overrides the fixed setting. Text counts as checked when it
    // is "true" in any letter case or "1"; a null is unchecked.
    if (!cb->expression().trimmed().isEmpty() || (cb->dataSet() && !cb->dataField().isEmpty()))
        checked = v.isString() ? (v.stringValue().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                                  v.stringValue() == QLatin1String("1"))
                               : !v.isNull() && v.toBool();
    PObject frame = box;
    frame.kind = PKind::Shape;
    frame.shape = ShapeKind::Rectangle;
    PStyle fs;
    fs.frame = frameOf(cb->frame());
    // The box itself must show even when no frame colour is set, so it falls back to black.
    if (fs.frame.color == kColorNone)
        fs.frame.color = 0;
    fs.fill = plainColor(cb->color());
    frame.style = out.styleIndex(fs);
    objs.append(frame);
    // Unchecked boxes have no mark, except in the line-cross style, which draws a stroke for
    // unchecked and a cross for checked.
    if (!checked && cb->checkStyle() != TfrxCheckBoxView::csLineCross)
        return;
    // The mark, inside the box with a margin of a fifth.
    PStyle ms;
    // A tenth of the shorter side but at least 1: a box of 20 gets a stroke of 2.
    ms.frame.width = std::max(1.0, std::min(box.width, box.height) / 10);
    ms.frame.color = plainColor(cb->checkColor()) == kColorNone ? 0 : plainColor(cb->checkColor());
    const int markStyle = out.styleIndex(ms);
    const double mx = box.width / 5, my = box.height / 5;
    const double l = box.left + mx, t = box.top + my, w = box.width - 2 * mx, h = box.height - 2 * my;
    auto line = [&](double x1, double y1, double x2, double y2) {
        PObject o;
        o.kind = PKind::Line;
        o.style = markStyle;
        o.left = x1;
        o.top = y1;
        // Width and height keep their sign. A stroke that rises to the right has a negative
        // height, and that is what makes it rise.
        o.width = x2 - x1;
        o.height = y2 - y1;
        objs.append(o);
    };
    if (!checked) { // csLineCross unchecked: a single stroke
        line(l, t + h / 2, l + w, t + h / 2);
        return;
    }
    switch (cb->checkStyle()) {
    case TfrxCheckBoxView::csCross:
    case TfrxCheckBoxView::csLineCross:
        line(l, t, l + w, t + h);
        line(l, t + h, l + w, t);
        break;
    case TfrxCheckBoxView::csCheck:
        line(l, t + h * 0.55, l + w * 0.4, t + h);
        line(l + w * 0.4, t + h, l + w, t);
        break;
    case TfrxCheckBoxView::csPlus:
        line(l + w / 2, t, l + w / 2, t + h);
        line(l, t + h / 2, l + w, t + h / 2);
        break;
    }
}

// Lays out a band's views with the band's top at 0 and returns its height; the caller moves the
// objects to their place on the page. The steps depend on each other: views are aligned, rendered
// and shifted by what grew above them, the height follows from that, and last come the views that
// hang on the final height.
double Engine::State::renderBand(TfrxBand *band, QVector<PObject> &objs)
{
    objs.clear();
    // With fixed heights the page count needs no objects.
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
        // A stretched band has no limit and cuts nothing; any other band hands its height down so
        // that views are cut at its bottom.
        renderView(v, leftUnits + band->left(), 0, stretch ? -1 : band->height(), !stretch, objs, grow, box);
        // A hidden view, or a bar code with no text, adds nothing, so there is no object to
        // remember for the steps below.
        if (objs.size() == before)
            continue;
        if (auto *m = qobject_cast<TfrxMemoView *>(v); m && m->stretchMode() == TfrxMemoView::smMaxHeight)
            fillDown.append(int(before));
        if (box && (v->align() == TfrxView::baBottom || v->align() == TfrxView::baClient))
            anchored.append({int(before), v->align()});
        if (stretch) {
            const double top = box ? box->top : v->top(), height = box ? box->height : v->height();
            const double left = box ? box->left : v->left(), width = box ? box->width : v->width();
            // Remembers the designed edges, since the object itself may already have grown.
            placed.append({int(before), v, top, top + height, left, left + width});
            if (objs[before].kind == PKind::Text && objs[before].height > height + 1e-9)
                grew = true;
        }
    }
    // Before the height is taken, because views pushed down can reach lower than the one that
    // grew.
    if (grew)
        shiftViews(objs, grow);
    double h = band->height();
    // Growth can make the band taller but not lower than it was designed. A band of 20 whose memo
    // reaches down to 46 becomes 46.
    if (stretch)
        h = std::max(h, grow);
    // These memos fill the band to its final bottom, so they wait until that height is known.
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

// Works out the places of aligned views into `boxes` without touching the views. Left ones are
// stacked from the left edge and right ones from the right edge; what remains between goes to the
// client view. In a band of 700 with left views of 100 and 50 and a right one of 80, the client
// view starts at 150 and is 470 wide.
void Engine::State::alignViews(TfrxBand *band)
{
    const TfrxReportPage *p = layout->page;
    // A band without a width of its own is taken as wide as the space between the margins.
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
    // Views are stacked in the order they were drawn in, seen from the edge they cling to.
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
    // After both stacks, because the client view needs the final `from` and `to`.
    for (TfrxView *v : std::as_const(rest)) {
        Box b{v->left(), v->top(), v->width(), v->height()};
        switch (v->align()) {
        case TfrxView::baCenter: b.left = (bandWidth - b.width) / 2; break;
        case TfrxView::baWidth:
            b.left = 0;
            b.width = bandWidth;
            break;
        case TfrxView::baBottom: b.top = bandHeight - b.height; break;
        // Stacks that meet or overlap leave no space; the width is then 0 and not negative.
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
    // Only views already handled are looked at, and these are complete because of the sorting:
    // their delta includes what pushed them.
    for (qsizetype k = 0; k < placed.size(); ++k) {
        Placed &p = placed[k];
        PObject &o = objs[p.obj];
        double shift = 0;
        const TfrxView::ShiftMode mode = p.view->shiftMode();
        if (mode != TfrxView::smDontShift) {
            for (qsizetype j = 0; j < k; ++j) {
                const Placed &q = placed[j];
                // A view is pushed by one that was designed wholly above it and shares some width
                // with it. Columns side by side do not move each other.
                if (q.bottom > p.top + 1e-6 || !(q.left < p.right && p.left < q.right))
                    continue;
                // With smAlways the view goes down as far as the one above did. Otherwise it moves
                // just enough to clear it: with a bottom at 20 that went down by 15 and this view
                // at 30, the first gives 15 and the second 20 + 15 - 30 = 5.
                shift = std::max(shift, mode == TfrxView::smAlways ? q.delta : q.bottom + q.delta - p.top);
            }
        }
        o.top += shift;
        p.delta = shift;
        // Growth is added so that views below are pushed by the shift and the extra height
        // together.
        if (o.kind == PKind::Text)
            p.delta += std::max(0.0, o.height - (p.bottom - p.top));
        if (shift > 0)
            grow = std::max(grow, o.top + o.height);
    }
}

// Prints a band at curY and moves curY below it. First it settles where the band goes, in this
// place, in the next page column or on a new page, and then it places the objects. Headers and
// footers of a page pass allowBreak as false, because they print while a page is being opened or
// closed and must not open another.
void Engine::State::showBand(TfrxBand *band, bool allowBreak, bool isData)
{
    // A page can take many bands, or all of them: cancel is looked at for each.
    if (!report.keepAlive(out.count()))
        throw StopRun{};
    if (!band || !band->visible())
        return;
    current = band;
    event(band->onBeforePrint(), band);
    // Bands nest (a new page prints headers), so the shared buffer is taken, not borrowed.
    QVector<PObject> objs = std::move(bandObjects);
    // Rendered before the place is decided, as a stretched band's height is not known earlier. If
    // the band moves it is rendered again.
    double h = renderBand(band, objs);
    // Only stretched bands split: fixed heights are counted without texts.
    const bool splits = allowBreak && band->allowSplit() && band->stretched() && !layoutOnly;
    if (allowBreak) {
        // Data bands and group headers start a new page before every row or group but
        // the first; the walk decides that.
        const bool walked = qobject_cast<TfrxDataBand *>(band) || qobject_cast<TfrxGroupHeader *>(band);
        const bool wantNew = !walked && band->startNewPage() && curY > contentTop + 1e-6;
        // Asks that something stands on the page already. A band higher than a whole page is
        // therefore printed at the top of one and not moved on for ever.
        const bool noRoom = curY + h > bottom + 1e-6 && curY > contentTop + 1e-6;
        // The next column of the same page is tried before a new page, but not when a new page was
        // asked for.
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
    // After the outline entry, which thus points to where the band begins and not to its last
    // part.
    if (splits)
        splitBand(objs, h);
    // Fetched after the breaks above, since pageIndex may have changed and the list of pages
    // grown.
    PPage &page = out.page(pageIndex);
    const PRepeat repeat = bandInfo.value(band).role == Role::PageHeader   ? PRepeat::PageHeader
                           : bandInfo.value(band).role == Role::PageFooter ? PRepeat::PageFooter
                                                                          : repeating;
    lastBandTop = curY;
    const double pageShift = pageColumn > 0 && layout ? pageColumn * pageColumnStep() : 0;
    for (PObject &o : objs) {
        // From band to page: down by curY, and right by the column of the data band or sub-report
        // and by the page's own column.
        o.top += curY;
        o.left += columnShift + pageShift;
        o.repeat = repeat;
        page.objects.append(std::move(o));
    }
    objs.clear();
    // Hands the emptied buffer back for the next band.
    bandObjects = std::move(objs);
    curY += h;
    if (isData) {
        // Page totals take the row now that its page is settled; the page was reset when it was
        // started.
        if (auto *d = qobject_cast<TfrxDataBand *>(band)) {
            auto it = pageRowAggs.constFind(d);
            if (it != pageRowAggs.constEnd())
                accumulate(*it);
        }
    }
    current = band;
    event(band->onAfterPrint(), band);
    // Called with where the band was placed, because the sub-reports inside it move curY
    // themselves.
    if (hasSubreport.contains(band) && !layoutOnly)
        runSubreports(band, lastBandTop, curY);
    // The child follows its parent and may break on its own. A hidden parent returned above, so
    // its child is not printed either.
    if (TfrxChild *child = band->child())
        showBand(child, allowBreak);
}

// Each round fills what is left of the page and carries the rest to a new one, until the remainder
// fits. Objects are sorted by where they lie against the cut: above it they are printed, below it
// they are carried on, and across it text is divided between lines and other things move whole.
void Engine::State::splitBand(QVector<PObject> &objs, double &h)
{
    while (curY + h > bottom + 1e-6) {
        // The page bottom seen from the band's top. At 700 with the bottom at 750, the first 50
        // units of the band fit.
        const double cut = bottom - curY;
        // Less than one unit left is not worth a part; the band goes on to a new page uncut,
        // unless this page is still empty.
        if (cut < 1 && curY > contentTop + 1e-6) {
            newPage();
            continue;
        }
        QVector<PObject> rest;
        double restHeight = h - cut;
        PPage &page = out.page(pageIndex);
        for (PObject &o : objs) {
            if (o.top + o.height <= cut + 1e-6) {
                o.top += curY;
                page.objects.append(std::move(o));
                continue;
            }
            if (o.top >= cut - 1e-6) {
                // Keeps its distance from the cut, which becomes the top of the next part.
                o.top -= cut;
                rest.append(std::move(o));
                continue;
            }
            // Turned text does not run down the page: it moves whole.
            if (o.kind == PKind::Text && out.style(o.style).rotation == 0) {
                const PStyle &st = out.style(o.style);
                const TextBlock b = TextLayout::layout(o.text, st, o.width, o.height);
                const qsizetype fit = b.lineHeight > 0
                    ? qsizetype(std::floor((cut - o.top - 2 * st.gapY) / b.lineHeight + 1e-6)) : 0;
                // Divided only when there are lines for both sides. With 50 units to the cut, the
                // text at 10, gaps of 1 and lines of 18, (50 - 10 - 2) / 18 = 2.1 leaves two lines
                // here.
                if (fit >= 1 && fit < b.lines.size()) {
                    QStringList head, tail;
                    for (qsizetype i = 0; i < b.lines.size(); ++i)
                        (i < fit ? head : tail).append(b.lines[i].text);
                    PObject first = o;
                    first.text = head.join(QLatin1String("\r\n"));
                    first.height = cut - o.top;
                    first.top += curY;
                    page.objects.append(std::move(first));
                    o.text = tail.join(QLatin1String("\r\n"));
                    // What is left of the box, or more if the remaining lines need it: cutting
                    // between lines leaves a strip of the first part unused, so the two parts
                    // together can be taller than the whole was.
                    o.height = std::max(o.height - (cut - o.top), double(tail.size()) * b.lineHeight + 2 * st.gapY);
                    o.top = 0;
                    restHeight = std::max(restHeight, o.height);
                    rest.append(std::move(o));
                    continue;
                }
            }
            // Whatever cannot be cut starts the next part, unless this page is as empty
            // as the next would be.
            if (curY <= contentTop + 1e-6) {
                // Printed here even though it reaches past the bottom. Moving it would bring the
                // same situation on the next page, and the next.
                o.top += curY;
                page.objects.append(std::move(o));
                continue;
            }
            o.top = 0;
            // An object moved whole starts again at the top and may need more height than the band
            // had left.
            restHeight = std::max(restHeight, o.height);
            rest.append(std::move(o));
        }
        objs = std::move(rest);
        h = restHeight;
        newPage();
    }
}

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
    // An outer group without an outline text leaves the path shorter than the band's level; the
    // entry then goes under the deepest one there is.
    depth = std::min(depth, int(outlinePath.size()));
    POutlineItem *parent = &out.outline();
    // Followed by index from the root and not by kept pointers, which appending to a list of
    // children could leave dangling.
    for (int i = 0; i < depth; ++i)
        parent = &parent->children[outlinePath[i]];
    current = band;
    POutlineItem item;
    item.title = it->evaluate().toString();
    item.page = pageIndex;
    item.y = curY;
    parent->children.append(std::move(item));
    // Entries below this depth belong to what came before. With the path at [2, 5], a new
    // outermost group is added to the root as number 3 and the path becomes [3].
    outlinePath.resize(depth);
    outlinePath.append(int(parent->children.size()) - 1);
}

// Adds a page like the definition's and prints what stands at its top. The order matters: page
// totals are cleared first, room for the footers is taken off the bottom before any band prints,
// and then come title, headers, loose objects and repeated headers. contentTop is settled last.
void Engine::State::startPage()
{
    const TfrxReportPage *p = layout->page;
    PPage like;
    like.paperWidth = p->paperWidth();
    like.paperHeight = p->paperHeight();
    like.paperSize = p->paperSize();
    like.landscape = p->orientation() == TfrxReportPage::poLandscape;
    like.leftMargin = p->leftMargin();
    like.topMargin = p->topMargin();
    like.rightMargin = p->rightMargin();
    like.bottomMargin = p->bottomMargin();
    // From here on pageIndex is the new page, which showBand writes to and the page number is read
    // from.
    pageIndex = out.addPage(like);
    ++pageInRun;
    pageColumn = 0;
    resetAggs(Reset::Page, nullptr);
    leftUnits = p->leftMargin() * kUnitsPerMm;
    topUnits = p->topMargin() * kUnitsPerMm;
    bottomUnits = p->bottomMargin() * kUnitsPerMm;
    paperHeightUnits = p->paperHeight() * kUnitsPerMm;
    curY = topUnits;
    bottom = paperHeightUnits - bottomUnits;
    TfrxPageFooter *pf = layout->pageFooter;
    // The room is kept free by the same first-page rule by which endPage prints the footer.
    if (pf && pf->visible() && (pageInRun > 1 || pf->printOnFirstPage()))
        bottom -= pf->height();
    if (TfrxColumnFooter *cf = layout->columnFooter; cf && cf->visible())
        bottom -= cf->height();
    contentTop = curY;
    // The title is content: a band that does not fit under it goes on to the next page.
    double titleHeight = 0;
    auto title = [&] {
        const double y = curY;
        showBand(layout->title, false);
        titleHeight += curY - y;
    };
    if (firstPageOfRun && layout->title && layout->page->titleBeforeHeader())
        title();
    if (TfrxPageHeader *ph = layout->pageHeader; ph && (pageInRun > 1 || ph->printOnFirstPage()))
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
    // Set for the repeated headers printed next, and worked out again after them.
    contentTop = curY;
    repeating = PRepeat::Reprint;
    // Marked as reprints, so their objects can be told from the first print of the same header.
    for (TfrxBand *h : reprint)
        if (h->reprintOnNewPage())
            showBand(h, false);
    repeating = PRepeat::None;
    // Headers do not make a page count as used, but the title does. With a top margin of 38, a
    // title of 60 and headers of 40, curY is 138 and contentTop 78: a band that has no room under
    // the title may go to the next page.
    contentTop = curY - titleHeight;
    // Page columns after the first start here, below everything that spans the page.
    pageColumnTop = curY;
}

bool Engine::State::nextPageColumn(const TfrxBand *band)
{
    const Role role = bandInfo.value(band).role;
    // False when the page has no further column, which makes showBand start a page instead. Of
    // three columns, 0 moves to 1 and to 2, and then it is a new page's turn. Bands that belong to
    // the page as a whole do not move between columns.
    if (!layout || layout->page->columns() < 2 || pageColumn + 1 >= std::min(layout->page->columns(), 20) ||
        role == Role::PageHeader || role == Role::PageFooter || role == Role::Title || role == Role::Summary)
        return false;
    ++pageColumn;
    curY = pageColumnTop;
    return true;
}

void Engine::State::endPage(bool last)
{
    // Prints what stands at the bottom, then lets the progress handler stop the run.
    pageColumn = 0; // the footers span the page
    if (TfrxColumnFooter *cf = layout->columnFooter; cf && cf->visible()) {
        // `bottom` was raised by this band's height in startPage, so it starts where the content
        // had to end.
        curY = bottom;
        showBand(cf, false);
    }
    // Rendered into a list of its own from the top margin and not through showBand, as it lies
    // over or under the page's content and takes no room from it.
    if (TfrxOverlay *ov = layout->overlay; ov && ov->visible() && !layoutOnly) {
        current = ov;
        event(ov->onBeforePrint(), ov);
        QVector<PObject> objs;
        renderBand(ov, objs);
        for (PObject &o : objs) {
            o.top += topUnits;
            o.repeat = PRepeat::PageHeader;
        }
        PPage &page = out.page(pageIndex);
        // Objects come in drawing order: added last the overlay covers the content, put first it
        // lies behind it.
        if (ov->printOnTop())
            page.objects.append(objs);
        else
            page.objects = objs + page.objects;
        event(ov->onAfterPrint(), ov);
    }
    if (TfrxPageFooter *pf = layout->pageFooter; pf && pf->visible() && (pageInRun > 1 || pf->printOnFirstPage()) &&
                                                 (!last || pf->printOnLastPage())) {
        // Measured from the paper's lower edge, so the footer keeps its place however far the
        // content reached.
        curY = paperHeightUnits - bottomUnits - pf->height();
        showBand(pf, false);
    }
    const ProgressHandler &progress = report.progressHandler();
    // A refusal from the handler marks the report as cancelled, and the check below ends the run
    // with this page complete.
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
    explicit Measuring(bool &flag) : flag(flag), was(flag) { flag = true; }
    // Restores the earlier value and does not simply clear it: measureBand runs inside measureRow
    // and measureRun, and the reading ahead must not end with the inner call.
    ~Measuring() { flag = was; }
    bool &flag;
    bool was;
};
} // namespace

// Adds up the band and its chain of child bands. The objects are thrown away; the heights are what
// counts. The depth limit ends a chain that leads back to itself.
double Engine::State::measureBand(TfrxBand *band)
{
    Measuring m(measuring);
    double h = 0;
    // As printed: a hidden band takes its children with it.
    for (int depth = 0; band && band->visible() && depth < 32; band = band->child(), ++depth)
        h += renderBand(band, measureObjs);
    measureObjs.clear();
    return h;
}

double Engine::State::measureRow(Block &b, double limit)
{
    // The row's own band and then the full run of each detail block. A detail that cannot be read
    // ahead makes the whole answer -1.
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

double Engine::State::measureRun(Block &b, int level, double limit)
{
    // Goes through rows the way runBlock does, with the same tests for a change of group, and adds
    // up heights instead of printing. The two must be kept in step, or groups would be moved on
    // wrong heights.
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
        // Reading a group ahead from the current row needs the way back, so a dataset that cannot
        // be marked is not touched.
        if (level >= 0 && !marked)
            return -1;
        // Details are read from their first row; runBlock starts them from the first again when
        // they print.
        if (level < 0)
            ds->first();
    } else if (level >= 0) {
        row = b.row;
    }
    auto atEnd = [&] { return ds ? ds->eof() : row >= d->rowCount(); };
    QVector<Value> keys(n), last(n);
    double h = 0;
    bool any = false;
    // Reading past the limit would not change the answer, so a long group is not read to its end.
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
            // The first row opens the wanted group and those inside it; with a negative level it
            // opens them all, after the header.
            from = std::max(level, 0);
            if (level < 0)
                h += measureBand(b.header);
        } else {
            for (int i = 0; i < n; ++i)
                if (keys[i].type() != last[i].type() || keys[i].toString() != last[i].toString()) {
                    from = i;
                    break;
                }
            // The wanted group or one around it has changed. A change further in just closes and
            // opens inner groups and the run goes on.
            if (from >= 0 && from <= level)
                break; // the group ends here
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
        if (ds)
            ds->next();
        else
            ++row;
    }
    // The closing footers count when the end was reached within the limit; otherwise the height is
    // already too much.
    if (any && h >= 0 && h <= limit) {
        for (int i = n - 1; i >= std::max(level, 0); --i)
            if (n - 1 - i < b.groupFooters.size())
                h += measureBand(b.groupFooters[n - 1 - i]);
        if (level < 0)
            h += measureBand(b.footer);
    }
    // Puts the dataset back on the row that is about to print.
    if (marked)
        ds->restore(at);
    return h;
}

double Engine::State::freshPageRoom()
{
    // Taken for a later page, so no title is reckoned with: what remains between the margins after
    // the page footer, the page header and the headers that repeat.
    double room = paperHeightUnits - bottomUnits - topUnits;
    if (TfrxPageFooter *pf = layout->pageFooter; pf && pf->visible())
        room -= pf->height();
    room -= measureBand(layout->pageHeader);
    for (TfrxBand *h : std::as_const(reprint))
        if (h->reprintOnNewPage())
            room -= measureBand(h);
    return room;
}

template <typename Measure> void Engine::State::keepTogether(Measure &&measure)
{
    // At the top of a page there is nothing to gain from another one.
    if (curY <= contentTop + 1e-6)
        return;
    const double room = freshPageRoom();
    // The room is passed on as the limit, so measuring stops as soon as the answer is no.
    const double need = measure(room);
    // Three things must hold: the height is known, it fits an empty page, and it does not fit
    // here. With room for 900, a need of 200 at 800 and the bottom at 950, a page is started; a
    // need of 950 would fit no page and stays where it is.
    if (need >= 0 && need <= room + 1e-6 && curY + need > bottom + 1e-6)
        newPage();
}

// Prints a data band's rows with everything around them. For each row the groups that changed are
// closed and opened, the row is added to the totals, then the band prints and its detail blocks
// run. Header and footer print when there was at least one row.
void Engine::State::runBlock(Block &b)
{
    TfrxDataBand *d = b.data;
    TfrxDataSet *ds = d->dataSet();
    int rows = 0;
    // Rows come from the dataset or, without one, from a plain count. b.row tells measureRun where
    // a counted walk stands.
    auto walk = [&](auto &&each) {
        if (ds) {
            ensureInit(ds);
            ds->first();
            while (!ds->eof()) {
                each();
                ds->next();
            }
        } else {
            for (int i = 0; i < d->rowCount(); ++i) {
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
    walk([&] {
        QVector<Value> keys(b.groups.size());
        // Evaluated on the new row before anything prints, as the answers decide which groups end.
        for (int i = 0; i < b.groups.size(); ++i) {
            auto it = conditions.constFind(b.groups[i]);
            if (it != conditions.constEnd()) {
                current = b.groups[i];
                keys[i] = it->evaluate();
            }
        }
        // The outermost group that starts anew with this row; -1 when the groups go on.
        int from = -1;
        if (rows == 0) {
            // The column header goes with the first group it would otherwise leave behind.
            if (b.header && !b.groups.isEmpty() && b.groups[0]->keepTogether() && b.groups[0]->visible())
                keepTogether([&](double room) {
                    const double h = measureBand(b.header);
                    const double g = measureRun(b, 0, room - h);
                    return g < 0 ? g : h + g;
                });
            if (b.header) {
                showBand(b.header);
                // Listed after it has printed. If printing it started a page, it would otherwise
                // appear there twice.
                reprint.append(b.header);
            }
            from = 0;
        } else {
            // Both the type and the text must match. The outermost change is enough, as all groups
            // inside it restart too.
            for (int i = 0; i < b.groups.size(); ++i)
                if (keys[i].type() != lastKeys[i].type() || keys[i].toString() != lastKeys[i].toString()) {
                    from = i;
                    break;
                }
            if (from >= 0) {
                // Close the inner groups first, then open the new ones.
                for (int i = int(b.groups.size()) - 1; i >= from; --i) {
                    // When the outer of two groups changes, i runs from 1 to 0 and k from 0 to 1:
                    // the inner footer, then the outer. The totals still hold the old group here,
                    // because the new row is added further down.
                    const int k = int(b.groups.size()) - 1 - i;
                    if (k < b.groupFooters.size())
                        showBand(b.groupFooters[k]);
                    reprint.removeAll(b.groups[i]);
                }
            }
        }
        if (from >= 0) {
            for (int i = from; i < b.groups.size(); ++i) {
                // Before the new row is added, so the group's totals begin with it.
                resetAggs(Reset::Group, b.groups[i]);
                if (b.groups[i]->startNewPage() && rows > 0 && curY > contentTop + 1e-6)
                    newPage();
                if (b.groups[i]->keepTogether() && b.groups[i]->visible())
                    keepTogether([&](double room) { return measureRun(b, i, room); });
                showBand(b.groups[i]);
                reprint.append(b.groups[i]);
            }
        }
        lastKeys = keys;
        ++rows;
        ++rowsPrinted;
        line = rows;
        ++lineHash;
        // Before the band prints, so a total shown in the row includes that row, and after the
        // groups were restarted.
        if (row)
            accumulate(*row);
        // Not when a group has just opened: its header would be left behind on the page before.
        if (d->startNewPage() && rows > 1 && from < 0 && curY > contentTop + 1e-6)
            newPage();
        // A row with neither a child band nor details has nothing to be kept together with.
        if (d->keepTogether() && d->visible() && (d->child() || !b.details.empty()))
            keepTogether([&](double room) { return measureRow(b, room); });
        const int cols = std::clamp(d->columns(), 1, 100);
        // Rows with details or a child band need the full width below them and are printed one
        // under another.
        if (cols > 1 && b.details.empty() && !d->child()) {
            // Across the columns, then down: each row starts where the first of its line did.
            const int k = (rows - 1) % cols;
            const double step = (d->columnWidth() > 0 ? d->columnWidth() : d->width() / cols) + d->columnGap();
            // With three columns the rows get k = 0, 1, 2, 0 and so on. A row that is not the
            // first of its line goes back up to where that one started.
            if (k > 0)
                curY = columnRowTop;
            else
                columnRowBottom = curY;
            columnShift = k * step;
            const int pageBefore = pageIndex;
            showBand(d, true, true);
            columnShift = 0;
            // A cell that had to go to a new page starts the line afresh there, and the cells
            // after it line up with it.
            if (k == 0 || pageIndex != pageBefore) { // a new line of columns, or one moved to a new page
                columnRowTop = lastBandTop;
                columnRowBottom = curY;
            }
            // The next line starts below the tallest cell of this one, not below the last one
            // printed.
            columnRowBottom = std::max(columnRowBottom, curY);
            curY = columnRowBottom;
        } else {
            showBand(d, true, true);
        }
        // Run while the dataset stands on the master's row, so the details belong to it.
        for (auto &detail : b.details)
            runBlock(*detail);
    });
    if (rows > 0) {
        // The last groups are closed from the inside out. Rows are needed for this: an empty block
        // opened none.
        for (int i = int(b.groups.size()) - 1; i >= 0; --i) {
            const int k = int(b.groups.size()) - 1 - i;
            if (k < b.groupFooters.size())
                showBand(b.groupFooters[k]);
            reprint.removeAll(b.groups[i]);
        }
        if (b.header)
            reprint.removeAll(b.header);
        showBand(b.footer);
    }
}

void Engine::State::runPage(PageLayout &l)
{
    layout = &l;
    pageInRun = 0;
    firstPageOfRun = true;
    reprint.clear();
    // Remembered so that an empty run of the page can be taken out again.
    const int first = out.count();
    const int rowsBefore = rowsPrinted;
    // Before startPage, so the handler can still change margins and bands for the first page.
    event(l.page->onBeforePrint(), l.page);
    startPage();
    for (auto &b : l.blocks)
        runBlock(*b);
    showBand(l.summary);
    endPage(true);
    // Both the report and the page must allow an empty print. Otherwise a page that walked no data
    // row is removed with all it printed, the title included.
    const bool printIfEmpty = report.engineOptions()->printIfEmpty() && l.page->printIfEmpty();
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

// Prints the blocks of another page inside the band that has just been placed. `layout` stays the
// outer page's, so a page break on the way brings that page's headers and footers.
void Engine::State::runSubreports(TfrxBand *band, double bandTop, double bandBottom)
{
    for (TfrxComponent *c : band->objects()) {
        auto *sub = qobject_cast<TfrxSubreport *>(c);
        if (!sub || !sub->visible())
            continue;
        PageLayout *inner = nullptr;
        for (auto &l : layouts)
            if (l->page->name().compare(sub->page(), Qt::CaseInsensitive) == 0)
                inner = l.get();
        // The page is missing, is the one being printed, or lies too deep, which is where
        // sub-reports that call each other end up.
        if (!inner || inner == layout || subreportDepth >= 8) {
            // Said once per sub-report, not for every time its band prints.
            if (!subreportsReported.contains(sub->name())) {
                subreportsReported.insert(sub->name());
                if (!inner)
                    report.addError(QStringLiteral("%1: 子报表页 %2 不存在").arg(sub->name(), sub->page()));
                else
                    report.addError(QStringLiteral("%1: 子报表 %2 嵌套过深或引用了自身").arg(sub->name(), sub->page()));
            }
            continue;
        }
        // The page's bands flow from the object's place, shifted to its left; the band
        // that holds it ends below whichever is lower.
        ++subreportDepth;
        const double shift = columnShift;
        // Starts at the object's own place in the band, which already lies above curY. The shift
        // is added to the one in force, so nested sub-reports move further right.
        curY = bandTop + sub->top();
        columnShift = shift + band->left() + sub->left();
        showBand(inner->title);
        for (auto &b : inner->blocks)
            runBlock(*b);
        showBand(inner->summary);
        // Put back for the other sub-reports of the band and for the bands after it.
        columnShift = shift;
        --subreportDepth;
        curY = std::max(curY, bandBottom);
    }
}

// A stretched band depends on its texts, and a handler could change heights or visibility, so one
// of either means the counting pass must render in full.
bool Engine::State::fixedHeights() const
{
    for (TComponent *c : report.components()) {
        if (auto *b = qobject_cast<TfrxBand *>(c)) {
            if (b->stretched() || !b->onBeforePrint().isEmpty() || !b->onAfterPrint().isEmpty())
                return false;
        } else if (auto *v = qobject_cast<TfrxView *>(c)) {
            if (!v->onBeforePrint().isEmpty() || !v->onAfterPrint().isEmpty())
                return false;
        }
    }
    return true;
}

void Engine::State::pass()
{
    // Clears running totals too, which no reset on the way does; otherwise the second pass would
    // go on from the sums of the first.
    for (Aggregate &a : aggs)
        a.clear();
    // Forgets the last texts, so that the first row of the new pass is not taken for a repeat.
    for (CompiledMemo &cm : memos)
        cm.lastText.clear();
    outlinePath.clear();
    line = lineHash = 0;
    rowsPrinted = 0;
    // A report with a dataset of its own prints all its pages once for each record. With no record
    // it prints them once, if empty reports are to be printed.
    if (TfrxDataSet *ds = report.dataSet()) {
        ensureInit(ds);
        ds->first();
        if (ds->eof()) {
            if (report.engineOptions()->printIfEmpty())
                runPages();
            return;
        }
        while (!ds->eof()) {
            TfrxDataSet::Mark at;
            const bool marked = ds->mark(at);
            const int row = ds->recNo();
            runPages();
            // A band that walks the same dataset leaves it at its end: back to this row.
            if (ds->recNo() != row) {
                if (marked) {
                    ds->restore(at);
                } else {
                    // Without a mark the row is found again by counting up from the first one.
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

// Defaulted here and not in the header, as State is a complete type only in this source.
Engine::~Engine() = default;

// The order of the steps is the contract: settings are saved before anything writes to them,
// styles come before the script so that it can change them, and bands are analysed after the
// script and the start event, whose changes then count. However the run ends, the datasets are
// finalized and the settings put back.
void Engine::run()
{
    State &st = *m_state;
    TfrxReport &report = st.report;
    st.saveDefinition();
    try {
        try {
            auto language = script::scriptLanguageNamed(report.scriptLanguage());
            if (!language) {
                // Compiling it as Pascal would give errors that mislead or, worse, run it.
                report.addError(QStringLiteral("不支持的脚本语言: %1").arg(report.scriptLanguage()));
                throw StopRun{};
            }
            st.program = script::compileScript(report.scriptText()->text(), *st.host, *language);
            st.haveProgram = true;
        } catch (const ScriptError &e) {
            report.addError(QStringLiteral("Script 错误在 %1: %2").arg(e.position(), e.message()));
            throw StopRun{};
        }
        // Only events whose handler the script really has are reported, and the run goes on
        // without them.
        for (const TfrxReport::UnsupportedEvent &e : report.unsupportedEvents())
            if (st.program.hasProcedure(e.handler))
                report.addError(QStringLiteral("%1: 不支持事件 %2, %3 不会运行")
                                    .arg(e.object.isEmpty() ? QStringLiteral("报表") : e.object, e.event, e.handler));
        st.applyStyles();
        if (st.program.hasMainStatements()) {
            // The main part may change fonts and colours as an event handler may.
            ++st.styleGen;
            st.program.runMain();
        }
        st.event(report.onStartReport(), &report);
        for (TfrxPage *p : report.pages())
            if (auto *rp = qobject_cast<TfrxReportPage *>(p))
                st.analyse(rp);
        if (!st.layoutErrors.isEmpty()) {
            // An ill-formed band layout builds nothing.
            for (const QString &e : std::as_const(st.layoutErrors))
                report.addError(e);
            // All misplaced bands have been reported by now, so they can be put right in one go.
            throw StopRun{};
        }
        st.compileAll();
        st.pagesBefore = st.out.count();
        if (report.engineOptions()->doublePass()) {
            // The first pass is there for the page total. When no height depends on texts it
            // places bands without rendering them, which is much quicker.
            st.finalPass = false;
            st.layoutOnly = st.fixedHeights();
            st.pass();
            st.layoutOnly = false;
            // Counts the whole output, as the page number does, so the last page's number and the
            // total agree.
            st.totalPages = st.out.count();
            while (st.out.count() > st.pagesBefore)
                st.out.removePage(st.out.count() - 1);
            // Expressions read the real total from now on, and outline entries are made.
            st.finalPass = true;
        }
        st.pass();
        st.event(report.onStopReport(), &report);
    } catch (const StopRun &) {
    } catch (const EAbort &) {
        // Cancelled inside the script: what was built stays, as for a cancel between pages.
    } catch (const ScriptError &e) {
        // Run-time errors of the script and its event handlers, with where they happened.
        if (e.line() > 0)
            report.addError(QStringLiteral("Script 错误在 %1: %2").arg(e.position(), e.message()));
        else
            report.addError(e.message());
    } catch (const Exception &e) {
        report.addError(e.message());
    } catch (const std::exception &e) {
        report.addError(QString::fromLocal8Bit(e.what()));
    }
    // Reached after a failure as well. Each dataset is finalized under its own handler, so one
    // that fails does not keep the others from it.
    for (TfrxDataSet *ds : std::as_const(st.initialized)) {
        try {
            ds->finalize();
        } catch (const Exception &e) {
            report.addError(e.message());
        }
    }
    st.initialized.clear();
    // Last, as event handlers and finalizing may still have changed settings until here.
    st.restoreDefinition();
}

} // namespace mzsf::reporting
