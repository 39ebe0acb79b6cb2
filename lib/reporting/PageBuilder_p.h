#pragma once

// The page builder's state, shared by its files (PageBuilder.cpp and the files named below);
// nothing outside the builder includes this header.

#include "reporting/ChartView.h"
#include "reporting/DotMatrix.h"
#include "reporting/PageBuilder.h"
#include "reporting/EngineObject.h"
#include "reporting/ObjectViews.h"
#include "reporting/RtfReader.h"
#include "reporting/ScriptSandbox.h"
#include "reporting/TfrxReport.h"
#include "script/Script.h"
#include "core/PascalFormat.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <memory>
#include <vector>

namespace mzsf::reporting {

using script::AggregateKind;
using script::Expression;
using script::FieldRef;
using script::Program;
using script::ScriptError;
using script::SystemValue;
using script::Value;

// The builder's own types.
namespace detail {

// Positions and heights are sums of doubles, in page units or in lines: what differs by
// less than this is the same.
constexpr double kTolerance = 1e-6;

// Ends the run: an error line was added, or the user cancelled.
struct StopRun {};
// Ends the pass: the script called Engine.StopReport.
struct StopPass {};
// Ends the event handler that asked for one blank page too many; its line was added. Not
// an mzsf::Exception, so the script's try/except cannot hold the loop in it.
struct RefusedPage {};

// Counts a stretch of work while it lasts.
struct Nested {
    explicit Nested(int &n) : count(n) { ++count; }
    ~Nested() { --count; }
    Nested(const Nested &) = delete;
    Nested &operator=(const Nested &) = delete;
    int &count;
};

// A script that makes this many blank pages in a row is taken to be in an endless loop.
constexpr int kMaxBlankPagesInARow = 20;
// Script calls of Engine.ShowBand inside each other (a band's handler showing that band).
constexpr int kMaxShowBandDepth = 32;

struct FieldEntry {
    TfrxDataSet *ds = nullptr;
    QString field;
    int index = -2; // -2 not looked up yet, -1 missing
    bool numeric = false;
};

enum class Reset { Block, Group, Page, Never };

struct Aggregate {
    AggregateKind kind = AggregateKind::Sum;
    Expression expr;
    int field = -1; // the field entry expr reads alone, read straight
    const TfrxDataBand *band = nullptr;
    Reset reset = Reset::Block;
    const TfrxGroupHeader *group = nullptr;
    bool running = false;
    const TfrxComponent *owner = nullptr; // the memo that holds it, named by its errors

    std::int64_t count = 0;
    bool allInt = true, allCurrency = true;
    std::int64_t intSum = 0, unitSum = 0;
    double doubleSum = 0;
    Value best;
    bool hasBest = false;

    void clear();
    void add(const Value &v);
    bool better(const Value &v, const Value &than) const;
    Value result() const;
};

// A numeric display format as last read: the text it was read from and, when it is of the
// simple shape, its reading.
struct NumberFormatCache {
    QString text;
    NumberFormat number;
    bool read = false;
    bool pascal = false; // a Format text (with %), not a FormatFloat one
    bool simple = false;
};

struct Segment {
    QString literal;
    Expression expr;
    bool isExpr = false;
    int number = 0; // of an expression: its place among the text's expressions, for its format
    NumberFormatCache format;
    int field = -1; // the field entry the expression reads alone, read straight
};

struct CompiledMemo {
    QVector<Segment> segments;
    bool hasExpr = false;
    int dataField = -1; // field entry of a data-field memo
    int style = -1;
    int styleGen = -1;
    int source = -1;
    QString lastText;     // for SuppressRepeated
    Expression highlight; // Highlight.Condition
    int highlightStyle = -1;
    int highlightGen = -1;
};

struct Block {
    TfrxHeader *header = nullptr;
    QVector<TfrxGroupHeader *> groups; // outermost first
    TfrxDataBand *data = nullptr;
    QVector<TfrxGroupFooter *> groupFooters; // innermost first
    TfrxFooter *footer = nullptr;
    std::vector<std::unique_ptr<Block>> details;
    Block *master = nullptr;
    int level = 1;
    int row = 0; // the row being printed, for bands without a dataset
};

// What a band's object prints as, from its class: the first of these it is (a dot-matrix
// memo before a memo, a memo before any view). None: not a view.
enum class ViewKind : std::uint8_t {
    None,
    DmpMemo,
    DmpLine,
    Memo,
    Line,
    Shape,
    Barcode2D,
    Table,
    Rich,
    BarCode,
    Cross,
    Chart,
    CheckBox,
    Gradient,
    Picture,
    Other
};

// A view as placed in its band while it prints: where it was designed (after alignment),
// and how far it moved or grew, for the views below it.
struct Placed {
    int obj;
    TfrxView *view;
    double top, bottom, left, right;
    double delta = 0;
};

// A view's box in its band after alignment.
struct Box {
    double left, top, width, height;
};

enum class Role { None, Title, Summary, PageHeader, PageFooter, Header, GroupHeader, Data, GroupFooter, Footer };

struct BandInfo {
    Role role = Role::None;
    Block *block = nullptr;
    int level = 0; // group level, outermost 0
};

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
    TfrxDataBand *firstData = nullptr;
};

// A setting of the definition as it was before the run.
struct SavedSetting {
    QPointer<QObject> object;
    int property;
    QVariant value;
};

} // namespace detail

using namespace detail;

class ReportHost;

struct Engine::State {
    explicit State(TfrxReport &r);
    ~State();

    TfrxReport &report;
    PreparedReport &out;
    std::unique_ptr<ReportHost> host;
    Program program;
    bool haveProgram = false;

    QVector<FieldEntry> fields;
    QHash<QPair<const TfrxDataSet *, QString>, int> fieldIndex;
    QVector<Aggregate> aggs;
    QHash<const TfrxDataBand *, QVector<int>> rowAggs, pageRowAggs;
    QVector<int> pageAggs;
    QVector<Expression> variableExprs;
    QVector<bool> variableCompiled;
    // The variables as they were before the script first set one (Report.Variables[...]);
    // the run puts them back, as it does the objects' settings.
    std::optional<QVector<std::pair<QString, QString>>> variablesBefore;
    QVector<bool> variableBusy; // being evaluated: a reference back to one is a cycle
    QList<TfrxDataSet *> initialized;
    TfrxDataSet *lastInitialized = nullptr; // one of them, or none
    QHash<const TfrxMemoView *, CompiledMemo> memos;
    QHash<const TfrxGroupHeader *, Expression> conditions;
    QHash<const TfrxDataBand *, Expression> filters;
    QHash<const TfrxBand *, Expression> outlines;
    QVector<int> outlinePath; // indices from the root to the last entry added
    QHash<const TfrxBand *, BandInfo> bandInfo;
    QSet<const TfrxBand *> alignedBands; // bands holding views placed by Align
    std::vector<std::unique_ptr<PageLayout>> layouts;
    QStringList layoutErrors;                      // bands that belong to no data band, found while analysing
    QHash<const TfrxView *, Expression> viewExprs; // Expression of barcodes and check boxes
    bool compilingCondition = false;               // Value names the memo's value
    QVector<PObject> underlinesOut;                // a memo's ruled lines, placed after it
    QHash<const TfrxMemoView *, QString> flowIn;   // text that flows into a memo from another
    double columnShift = 0;                        // a data band's column being printed, from its left
    double lastBandTop = 0;                        // where the last band shown was placed
    double columnRowTop = 0, columnRowBottom = 0;
    int pageColumn = 0;                          // the page's column being filled
    double pageColumnTop = 0;                    // where its columns start, under the headers
    QSet<const TfrxReportPage *> subreportPages; // printed only inside the bands that name them
    QSet<const TfrxBand *> hasSubreport;
    QVector<const PageLayout *> subreportsOpen; // pages printing inside sub-reports, outermost first
    QSet<QString> subreportsReported;           // sub-reports already named in an error line
    Value conditionValue;
    QHash<const TfrxView *, int> viewFields; // their DataField entries
    std::vector<SavedSetting> saved;

    const TfrxComponent *current = nullptr;
    const TfrxMemoView *compiling = nullptr;
    PageLayout *compilingLayout = nullptr;
    bool compilingAhead = false; // a failure now is reported when the memo is built
    int styleGen = 0;

    // building
    bool finalPass = true;
    bool layoutOnly = false; // a first pass that only counts pages
    QVector<PObject> bandObjects;
    bool measuring = false;            // reading ahead: no events, no output, nothing remembered
    PRepeat repeating = PRepeat::None; // what the band being shown repeats as
    QVector<PObject> measureObjs;
    QVector<Placed> placed;
    QVector<std::pair<const TfrxComponent *, Box>> boxes;
    int totalPages = 0;
    int pagesBefore = 0;
    // Where the last run of a page ended, before its footers: for a page printed on it.
    struct RunEnd {
        int page = -1;
        double y = 0, bottom = 0;
    } lastRunEnd;
    int sharedPage = -1; // the sheet a run went on on, whose footer the run before printed
    PageLayout *layout = nullptr;
    int pageIndex = -1;
    int pageInRun = 0;
    bool firstPageOfRun = true;
    double curY = 0, bottom = 0, contentTop = 0;
    double leftUnits = 0, topUnits = 0, paperHeightUnits = 0, bottomUnits = 0;
    QVector<TfrxBand *> reprint; // headers to print again on a new page
    int childDepth = 0;          // child bands shown inside one another; a cycle ends
    // Page numbers: the first page of the numbering under way; whether the next page starts
    // one of its own; where numberings began in this pass and in the first of two.
    int numberFrom = 0;
    bool renumber = false;
    QVector<int> numberings, firstPassNumberings;
    int line = 0, lineHash = 0;
    int rowsPrinted = 0;

    // --- what the script's Engine asked for (PageBuilderBindings.cpp) ---
    bool stopRequested = false; // Engine.StopReport: the pass ends at the next band
    int scriptShowDepth = 0;
    // Views being built, or an outline entry: the script's Engine may not print or break the
    // page under them (they hold places in the page and band being built).
    int renderingViews = 0;
    bool pageOpen = false;     // between a page's start and its footers
    int blankPagesInARow = 0;  // made by the script's Engine.NewPage on empty pages
    bool pagesRefused = false; // a runaway was stopped: the script makes no more pages
    // The prepared pages' memory, roughly, and what they may take: bands shown in an
    // endless loop end the run at the budget instead of taking all the machine has.
    std::int64_t preparedBytes = 0;
    std::int64_t preparedBudget = 0;
    void checkScriptMayPrint(const char *what) const;
    void scriptShowBand(TfrxBand *band);
    void scriptNewPage(bool column);
    void chargePage(const PPage &page);
    void chargeObject(const PObject &o);
    void charge(std::int64_t bytes);
    // Runs one pass; Engine.StopReport ends it with the page it is on finished.
    void runPass();

    // --- the run and its passes, the definition snapshot (PageBuilder.cpp) ---
    void save(QObject *o);
    void saveDefinition();
    void restoreDefinition();
    void applyStyles();
    void analyse(TfrxReportPage *page);
    void pass();
    // Whether every band prints at its designed height with nothing run on the way, so
    // counting pages needs no texts.
    bool fixedHeights() const;
    void runPages();
    void runPage(PageLayout &l);
    void runSubreports(TfrxBand *band, double bandTop, double bandBottom);
    PageLayout *subreportLayout(const TfrxSubreport *sub) const;
    void subreportError(const TfrxSubreport *sub, bool pageMissing);
    // Names the sub-reports in cycles of pages that no run reaches, which never print to say so.
    void checkSubreportCycles();

    // --- fields, variables, aggregates, event handlers (PageBuilderBindings.cpp) ---
    int fieldEntry(TfrxDataSet *ds, const QString &field);
    void ensureInit(TfrxDataSet *ds);
    Value fieldValue(int entry);
    // An expression's value; one that is a field alone is read without running it.
    Value valueOf(const Expression &expr, int field) { return field >= 0 ? fieldValue(field) : expr.evaluate(); }
    QString fieldText(int entry);
    // Whether the entry's field is there, its dataset ready: read for every field of every row.
    bool resolveEntry(FieldEntry &e) { return (e.index >= 0 && e.ds && e.ds == lastInitialized) || lookUpEntry(e); }
    bool lookUpEntry(FieldEntry &e);
    void missingField(const FieldEntry &e);
    Value variableValue(int handle);
    int addAggregate(AggregateKind kind, const Expression &expr, const QString &band, int flags);
    void resetAggs(Reset scope, const void *key);
    void accumulate(const QVector<int> &which);
    void event(const QString &handler, QObject *sender);

    // --- compiling (MemoCompiler.cpp) ---
    void compileAll();
    void compileMemo(TfrxMemoView *memo);
    Expression compileExpr(const QString &text, const TfrxComponent *owner);
    // Moves the band's dataset on past the rows its filter leaves out.
    void skipFiltered(TfrxDataBand *d);

    // --- a memo's text and style as it prints (MemoText.cpp) ---
    // `sole` receives the value when the text is that one value alone.
    QString memoText(TfrxMemoView *memo, CompiledMemo &cm, Value *sole = nullptr);
    QString formatValue(const TfrxMemoView *memo, const TfrxFormat *fmt, const Value &v,
                        NumberFormatCache *cache = nullptr);
    int memoStyle(TfrxMemoView *memo, CompiledMemo &cm);
    int highlightStyle(TfrxMemoView *memo, CompiledMemo &cm);

    // --- one view as prepared objects (ViewRenderer.cpp) ---
    // Looked up for every view of every row: found once per class.
    ViewKind viewKind(const QObject *object);
    std::vector<std::pair<const QMetaObject *, ViewKind>> viewKinds;
    void renderView(TfrxView *view, double bandLeft, double bandTop, double bandHeight, bool clip,
                    QVector<PObject> &objs, double &grow, const Box *box = nullptr);
    Value viewValue(TfrxValueView *view, const QString &fallback);
    void renderBarCode(TfrxBarCodeView *bc, const PObject &box, QVector<PObject> &objs);
    void renderCheckBox(TfrxCheckBoxView *cb, const PObject &box, QVector<PObject> &objs);
    double renderCross(TfrxCrossView *cv, const PObject &box, QVector<PObject> *objs);
    void renderChart(TfrxChartView *chart, const PObject &box, QVector<PObject> &objs);
    QVector<PChartPoint> chartPoints(TfrxChartView *chart, const TfrxSeriesItem &item);

    // --- dialog pages, shown before the pages are built (DialogRunner.cpp) ---
    // Throws StopRun when one was cancelled (the report's dialogCancelled) or its handler failed.
    void showDialogs();

    // --- dot-matrix views snapped to their page's grid (DmpRenderer.cpp) ---
    DmpGrid dmpGrid() const;
    // False when the memo does not print: its corner lies off the grid (a line says so).
    bool renderDmpMemo(TfrxDMPMemoView *memo, double bandTop, PObject &o, double &grow);
    void renderDmpLine(TfrxDMPLineView *view, double bandTop, PObject &o);

    // --- two-dimensional codes, tables, rich text (ObjectRenderer.cpp) ---
    void renderBarcode2D(TfrxBarcode2DView *bc, const PObject &box, QVector<PObject> &objs);
    // Returns the table's height as it prints.
    double renderTable(TfrxTableObject *table, const PObject &box, QVector<PObject> &objs);
    // Appends the view's box (its height grown when it stretches) and its text.
    void renderRich(TfrxRichView *rich, PObject &box, QVector<PObject> &objs);
    // Replaces the [expressions] of the paragraph's text by their values, in the look of
    // the run each begins in.
    void substituteExpressions(TfrxComponent *owner, RichParagraph &p);
    QHash<const TfrxRichView *, std::pair<QByteArray, RichText>> richTexts; // read once per RTF text
    QHash<QString, Expression> richExprs;                                   // by their text

    // --- a band's objects: placed, aligned, shifted, split (BandRenderer.cpp) ---
    double renderBand(TfrxBand *band, QVector<PObject> &objs);
    void alignViews(TfrxBand *band);
    void shiftViews(QVector<PObject> &objs, double &grow);
    // Prints the part of a band's objects that fits above the page bottom, text boxes cut
    // between lines, and goes on on new pages; `objs` and `h` are left with the last part.
    void splitBand(QVector<PObject> &objs, double &h);

    // --- pages: bands onto them, breaks, columns, reading ahead (Paginator.cpp) ---
    void runBlock(Block &b);
    void showBand(TfrxBand *band, bool allowBreak = true, bool isData = false);
    void addOutline(const TfrxBand *band);
    // onPrevious: the run goes on on the last sheet, under what the run before left there.
    void startPage(bool onPrevious = false);
    void endPage(bool last);
    // Page numbers from the page under way; its numbering's pages (so far in a first pass).
    void startNumbering();
    int pageNumber() const { return pageIndex - numberFrom + 1; }
    int pagesInNumbering() const;
    // Whether the row the block's dataset (or row count) is on is its last.
    bool lastRow(const Block &b);
    void newPage();
    bool nextPageColumn(const TfrxBand *band);
    // Something is already on this page below its headers, so a band that does not fit
    // (or asks for a new page) moves on; an empty page takes it as it is.
    bool pageHasContent() const { return curY > contentTop + kTolerance; }
    // A block `h` high placed at the current position reaches below the page's bottom.
    bool passesBottom(double h) const { return curY + h > bottom + kTolerance; }
    double pageColumnStep() const
    {
        const TfrxReportPage *p = layout->page;
        const double w = p->columnWidth() > 0
                             ? p->columnWidth()
                             : (p->paperWidth() - p->leftMargin() - p->rightMargin()) / std::max(1, p->columns());
        return w * kUnitsPerMm;
    }
    // Heights of what would print next, without printing it: a band with its child bands,
    // a data band's row with its details, and the run of a block (level < 0: all of it from
    // its first row; otherwise the group at that level from the current row). Reading stops
    // once past `limit`; -1 when the dataset cannot be read ahead.
    double measureBand(TfrxBand *band);
    double measureRow(Block &b, double limit);
    double measureRun(Block &b, int level, double limit);
    // A band with the sub-reports printed on it, from its top to the lowest of them; -1 when
    // a dataset cannot be read ahead.
    double measureWithSubreports(TfrxBand *band, double limit);
    // The room an empty page after this one offers the bands of the current block.
    double freshPageRoom();
    // Starts a new page when `need` does not fit in what is left of this one but fits on an
    // empty one.
    template <typename Measure> void keepTogether(Measure &&measure);
};

// What the report's script and expressions reach: report objects, fields, variables,
// aggregates and the page numbers; nothing on the machine (PageBuilderBindings.cpp).
class ReportHost : public SandboxHost {
public:
    explicit ReportHost(Engine::State &s) : st(s), engine(s) {}

    QObject *findObject(const QString &name) override;
    std::optional<FieldRef> resolveField(const QString &alias, const QString &field) override;
    std::optional<int> findVariable(const QString &name) override;
    static constexpr int ConditionValue = -2;
    std::optional<Value> constant(const QString &name) override;
    int registerAggregate(AggregateKind kind, const Expression &expr, const QString &band, int flags) override;
    Value fieldValue(FieldRef ref) override;
    Value variable(int handle) override;
    Value aggregate(int handle) override;
    Value systemValue(SystemValue which) override;
    void setVariable(const QString &name, const Value &value) override;
    // A script that runs long keeps the progress window alive and sees its Cancel.
    bool poll() override;

    Engine::State &st;
    TfrxEngine engine; // `Engine`; outlives the program, which is compiled against it
};

} // namespace mzsf::reporting
