/*
 * Turns the names in a report's script and expressions into handles, and reads values back through
 * those handles while pages are built. A field, variable or aggregate name resolves to an index
 * into a table of Engine::State or the report's variable list, so reading needs no search by name.
 * Aggregates are registered once, fed row by row through accumulate and emptied by resetAggs at
 * the end of their scope. Calls on the script's Engine object are checked against the builder's
 * state before they move the position or print. Stopping travels as exceptions: StopRun leaves the
 * run, StopPass is caught in runPass and RefusedPage in event.
 */
#include "reporting/PageBuilder_p.h"

#include "component/ClassRegistry.h"
#include "core/Exceptions.h"
#include "reporting/DataComponents.h"
#include "reporting/ViewStyle.h"

#include <cmath>

namespace mzsf::reporting {

// The first match wins, so an object that is itself named Report or Engine is hidden by the two
// fixed names. Components that are not data components are skipped rather than returned, which
// keeps them out of the script's reach.
QObject *ReportHost::findObject(const QString &name)
{
    if (name.compare(QLatin1String("Report"), Qt::CaseInsensitive) == 0)
        return &st.report;
    if (name.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0)
        return &engine;
    if (TfrxComponent *c = st.report.findObject(name))
        return c;
    // The report's own data components, which its script may open, close and re-read.
    if (TComponent *c = st.report.findComponent(name); c && isDataComponent(c))
        return c;
    // A dataset of the report's list, by its alias, as the script walks it by hand.
    return st.report.listedDataSet(name);
}

// Only an unknown alias makes this fail. A field missing from a known dataset still gets an entry,
// and is reported when that entry is first read. The handle is the entry's index, the only part of
// the FieldRef that fieldValue uses.
std::optional<FieldRef> ReportHost::resolveField(const QString &alias, const QString &field)
{
    TfrxDataSet *ds = st.report.listedDataSet(alias);
    if (!ds)
        return std::nullopt;
    return FieldRef{0, st.fieldEntry(ds, field)};
}

// The handle is the variable's position in the report's list, so it holds only while positions do
// not change; setVariable therefore appends new variables at the end. With duplicate names the
// first one is found.
std::optional<int> ReportHost::findVariable(const QString &name)
{
    const auto &items = st.report.variables()->items();
    for (int i = 0; i < items.size(); ++i)
        if (static_cast<TfrxVariable *>(items[i])->name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    // Tested after the list, so a report variable called Value takes precedence. The handle is
    // negative and cannot collide with a list position.
    if (st.compilingCondition && name.compare(QLatin1String("Value"), Qt::CaseInsensitive) == 0)
        return ConditionValue;
    return std::nullopt;
}

std::optional<Value> ReportHost::constant(const QString &name)
{
    // Keys must be lower case, because the name is lowered before the lookup. Colours carry red in
    // the lowest byte: clred is 0xFF and clblue is 0xFF0000. The fs and ft values are bits that
    // can be combined, so bold with italic is 1 + 2 = 3, while the ha, va and mr values are plain
    // alternatives.
    static const QHash<QString, int> table = {
        {QStringLiteral("clblack"), 0},
        {QStringLiteral("clmaroon"), 0x80},
        {QStringLiteral("clgreen"), 0x8000},
        {QStringLiteral("clolive"), 0x8080},
        {QStringLiteral("clnavy"), 0x800000},
        {QStringLiteral("clpurple"), 0x800080},
        {QStringLiteral("clteal"), 0x808000},
        {QStringLiteral("clgray"), 0x808080},
        {QStringLiteral("clsilver"), 0xC0C0C0},
        {QStringLiteral("clred"), 0xFF},
        {QStringLiteral("cllime"), 0xFF00},
        {QStringLiteral("clyellow"), 0xFFFF},
        {QStringLiteral("clblue"), 0xFF0000},
        {QStringLiteral("clfuchsia"), 0xFF00FF},
        {QStringLiteral("claqua"), 0xFFFF00},
        {QStringLiteral("clwhite"), 0xFFFFFF},
        {QStringLiteral("clnone"), kColorNone},
        {QStringLiteral("haleft"), 0},
        {QStringLiteral("haright"), 1},
        {QStringLiteral("hacenter"), 2},
        {QStringLiteral("hablock"), 3},
        {QStringLiteral("vatop"), 0},
        {QStringLiteral("vabottom"), 1},
        {QStringLiteral("vacenter"), 2},
        {QStringLiteral("fsbold"), 1},
        {QStringLiteral("fsitalic"), 2},
        {QStringLiteral("fsunderline"), 4},
        {QStringLiteral("fsstrikeout"), 8},
        {QStringLiteral("ftleft"), 1},
        {QStringLiteral("ftright"), 2},
        {QStringLiteral("fttop"), 4},
        {QStringLiteral("ftbottom"), 8},
        // How a dialog page was closed.
        {QStringLiteral("mrnone"), 0},
        {QStringLiteral("mrok"), 1},
        {QStringLiteral("mrcancel"), 2},
        {QStringLiteral("mrabort"), 3},
        {QStringLiteral("mrretry"), 4},
        {QStringLiteral("mrignore"), 5},
        {QStringLiteral("mryes"), 6},
        {QStringLiteral("mrno"), 7},
    };
    auto it = table.constFind(name.toLower());
    if (it != table.constEnd())
        return Value(*it);
    int v = 0;
    if (identToInt(name, v))
        return Value(v);
    return std::nullopt;
}

int ReportHost::registerAggregate(AggregateKind kind, const Expression &expr, const QString &band, int flags)
{
    return st.addAggregate(kind, expr, band, flags);
}

Value ReportHost::fieldValue(FieldRef ref)
{
    return st.fieldValue(ref.field);
}

Value ReportHost::variable(int handle)
{
    return handle == ConditionValue ? st.conditionValue : st.variableValue(handle);
}

void ReportHost::setVariable(const QString &key, const Value &value)
{
    // The snapshot is taken once, before the first change, and holds names as well as values
    // because the script can add variables too. Taking it again on a later call would record the
    // script's own values as the originals.
    if (!st.variablesBefore) {
        QVector<std::pair<QString, QString>> before;
        for (QObject *o : st.report.variables()->items())
            before.append({static_cast<TfrxVariable *>(o)->name(), static_cast<TfrxVariable *>(o)->value()});
        st.variablesBefore = std::move(before);
    }
    std::optional<int> i = findVariable(key);
    TfrxVariable *v = nullptr;
    // The sign matters: while a condition is compiled, findVariable can return ConditionValue,
    // which is no list position. That case adds a real variable, as an unknown name does.
    if (i && *i >= 0) {
        v = static_cast<TfrxVariable *>(st.report.variables()->item(*i));
    } else {
        v = static_cast<TfrxVariable *>(st.report.variables()->add());
        v->setName(key);
        i = int(st.report.variables()->count()) - 1;
    }
    v->setValue(value.toString());
    // Its expression is compiled again when next read.
    if (*i < st.variableCompiled.size()) {
        st.variableCompiled[*i] = false;
        st.variableExprs[*i] = {};
    }
}

Value ReportHost::aggregate(int handle)
{
    // An unknown handle gives a null value instead of reading outside the table.
    return handle >= 0 && handle < st.aggs.size() ? st.aggs[handle].result() : Value();
}

Value ReportHost::systemValue(SystemValue which)
{
    // Both spellings of the page number, and both of the page count, give the same value. They
    // follow the numbering under way, so they start again where a new numbering begins.
    switch (which) {
    case SystemValue::Page:
    case SystemValue::PageHash: return Value(st.pageNumber());
    case SystemValue::TotalPages:
    case SystemValue::TotalPagesHash: return Value(st.pagesInNumbering());
    case SystemValue::Line: return Value(st.line);
    case SystemValue::LineHash: return Value(st.lineHash);
    default: return Host::systemValue(which);
    }
}

bool ReportHost::poll()
{
    return st.report.keepAlive(st.out.count());
}

// The host receives a reference to a State still under construction; its constructor only stores
// it. The host is declared before the program, so it is destroyed after it.
Engine::State::State(TfrxReport &r) : report(r), out(r.preparedReport()), host(std::make_unique<ReportHost>(*this)) {}

// Defined here because ReportHost is only forward declared where State is defined, and destroying
// the unique_ptr needs the complete type.
Engine::State::~State() = default;

// ---------------------------------------------------------------------------------------
// Fields, variables, aggregates

int Engine::State::fieldEntry(TfrxDataSet *ds, const QString &field)
{
    // The field name is lowered for the key only, so spellings that differ in case share one entry
    // and one lookup. The entry keeps the first spelling, which is the one shown in error lines.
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
    // Asked for every field read: mostly the dataset asked about before.
    if (!ds || ds == lastInitialized || initialized.contains(ds)) {
        lastInitialized = ds;
        return;
    }
    lastInitialized = ds;
    // Recorded before the call, so that a read of the same dataset during its initialization would
    // not start it a second time.
    initialized.append(ds);
    ds->initialize();
}

// The slow path of resolveEntry, taken when the entry has no index yet or the dataset differs from
// the last one asked about. The index is looked up after ensureInit, since the fields are asked of
// an initialized dataset.
bool Engine::State::lookUpEntry(FieldEntry &e)
{
    if (!e.ds)
        return false;
    ensureInit(e.ds);
    // Looked up once: a missing field stays at -1 and is not searched for again, though each read
    // of it still goes to missingField.
    if (e.index == -2) {
        e.index = e.ds->fieldIndex(e.field);
        e.numeric = e.index >= 0 && e.ds->isNumericField(e.index);
    }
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

// An entry out of range or a missing field reads as empty text, so the expression using it goes
// on. Nulls depend on convertNulls: when it is on, a null becomes 0 in a numeric field and empty
// text in another; when off, it stays null.
Value Engine::State::fieldValue(int entry)
{
    if (entry < 0 || entry >= fields.size())
        return Value(QString());
    FieldEntry &e = fields[entry];
    if (!resolveEntry(e))
        return Value(QString());
    const Variant v = e.ds->value(e.index);
    if (v.isNull()) {
        if (!report.engineOptions()->convertNulls())
            return Value();
        return e.numeric ? Value(0) : Value(QString());
    }
    return Value::fromVariant(v);
}

// The text is the dataset's own display form, without the null conversion of fieldValue. The entry
// must be one that fieldEntry returned, as it is not range checked here.
QString Engine::State::fieldText(int entry)
{
    FieldEntry &e = fields[entry];
    if (!resolveEntry(e))
        return QString();
    return e.ds->displayText(e.index);
}

Value Engine::State::variableValue(int handle)
{
    const auto &items = report.variables()->items();
    if (handle < 0 || handle >= items.size())
        return Value();
    // The caches grow on reading because the script can add variables during the run. New slots
    // start as not compiled.
    if (variableExprs.size() < items.size()) {
        variableExprs.resize(items.size());
        variableCompiled.resize(items.size());
    }
    const QString text = static_cast<TfrxVariable *>(items[handle])->value();
    if (!variableCompiled[handle]) {
        // Set before compiling, so a value that fails to compile is not tried again on each read;
        // setVariable clears the mark when the text changes.
        variableCompiled[handle] = true;
        try {
            variableExprs[handle] =
                haveProgram ? program.compileExpression(text) : script::compileExpression(text, *host);
        } catch (const ScriptError &) {
            // A value that is no expression is taken as text.
        }
    }
    if (!variableExprs[handle].isValid())
        return Value(text);
    // A variable whose value needs itself, directly or through others, has none.
    if (variableBusy.size() < items.size())
        variableBusy.resize(items.size());
    if (variableBusy[handle])
        throw Exception(
            QStringLiteral("变量 \"%1\" 引用了自身").arg(static_cast<TfrxVariable *>(items[handle])->name()));
    variableBusy[handle] = true;
    // Clears the mark even when evaluation throws, otherwise later reads would be reported as a
    // cycle. It holds the vector and an index rather than the element, because a nested read may
    // resize the vector.
    struct Release {
        QVector<bool> &busy;
        int i;
        ~Release() { busy[i] = false; }
    } release{variableBusy, handle};
    return variableExprs[handle].evaluate();
}

// Returns the aggregate's index in aggs, which stays valid because aggregates are only appended
// here. The memo being compiled supplies the placement, so compiling and compilingLayout must be
// set before an expression with an aggregate is compiled.
int Engine::State::addAggregate(AggregateKind kind, const Expression &expr, const QString &band, int flags)
{
    Aggregate a;
    a.kind = kind;
    a.expr = expr;
    if (const std::optional<FieldRef> f = expr.fieldReference())
        a.field = f->field;
    a.running = flags & 2;
    a.owner = compiling;
    // Placement decides what is summed and when it starts again.
    const TfrxBand *placedIn = compiling ? qobject_cast<const TfrxBand *>(compiling->parentObject()) : nullptr;
    const BandInfo info = placedIn ? bandInfo.value(placedIn) : BandInfo{};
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
            // Groups are listed outermost first and group footers innermost first, so a footer's
            // level is mirrored. With three groups, a footer at level 0 maps to 3 - 1 - 0 = 2, the
            // innermost group, while a header at level 0 maps to the outermost.
            const int level = info.role == Role::GroupHeader ? info.level : n - 1 - info.level;
            a.group = info.block->groups.value(std::clamp(level, 0, n - 1));
        }
        break;
    case Role::PageHeader:
    case Role::PageFooter:
        target = compilingLayout ? compilingLayout->firstData : nullptr;
        a.reset = Reset::Page;
        break;
    // Titles, summaries and memos outside a known band sum the rows of the layout's first data
    // band and are never reset.
    default:
        target = compilingLayout ? compilingLayout->firstData : nullptr;
        a.reset = Reset::Never;
        break;
    }
    // A named band replaces the rows that are summed, but the reset scope and group still come
    // from the placement. A sum in a page footer that names a data band is thus that band's total
    // for the page.
    if (!band.isEmpty()) {
        auto *named = qobject_cast<TfrxDataBand *>(report.findObject(band));
        if (!named)
            throw Exception(QStringLiteral("Band %1 not found").arg(band));
        target = named;
    }
    a.band = target;
    aggs.append(a);
    const int h = int(aggs.size()) - 1;
    // Page aggregates are kept in a list apart from the others, so the two kinds can be fed at
    // different moments of a row. Without a target the aggregate is fed by no row and keeps its
    // empty result.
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

// The key is the data band for Block and the group header for Group; the other scopes ignore it.
// Running aggregates are skipped, so they carry their total across the whole run of resets.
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
    // A pass that only counts pages needs no totals, so the expressions are not evaluated.
    if (layoutOnly)
        return;
    // Failures while summing belong to the memo of the sum, not to the band being printed.
    struct Restore {
        const TfrxComponent *&slot;
        const TfrxComponent *saved;
        ~Restore() { slot = saved; }
    } restore{current, current};
    for (int i : which) {
        Aggregate &a = aggs[i];
        current = a.owner ? a.owner : restore.saved;
        // Count takes each row without evaluating its expression, so an error in that expression
        // cannot arise here.
        a.add(a.kind == AggregateKind::Count ? Value() : valueOf(a.expr, a.field));
    }
}

namespace detail {

void Aggregate::clear()
{
    count = 0;
    allInt = allCurrency = true;
    intSum = unitSum = 0;
    doubleSum = 0;
    best = Value();
    hasBest = false;
}

void Aggregate::add(const Value &v)
{
    if (kind == AggregateKind::Count) {
        ++count;
        return;
    }
    // Nulls and empty texts are left out of the sum and of the count that Avg divides by. Rows 10,
    // null, 20 average 30 / 2 = 15; with convertNulls on, a numeric null has already become 0 in
    // fieldValue, and the average is 30 / 3 = 10.
    if (v.isNull() || (v.isString() && v.stringValue().isEmpty()))
        return;
    ++count;
    if (kind == AggregateKind::Min || kind == AggregateKind::Max) {
        if (!hasBest || better(v, best))
            best = v;
        hasBest = true;
        return;
    }
    // Three totals are kept side by side, since a later row may bring a wider type. After 2 and 3
    // and a currency 1.50, allInt is false and unitSum stands for 6.50, so the result is an exact
    // currency. One value of another type makes the result a double.
    switch (v.type()) {
    case Value::Type::Int:
        intSum += v.intValue();
        unitSum += v.intValue() * Currency::Scale;
        doubleSum += double(v.intValue());
        break;
    case Value::Type::Currency:
        allInt = false;
        unitSum += v.currencyUnits();
        doubleSum += double(v.currencyUnits()) / double(Currency::Scale);
        break;
    default:
        allInt = allCurrency = false;
        doubleSum += v.toDouble();
        break;
    }
}

// Equal values count as not better, so the earlier one stays. Unless both are numeric they are
// compared as text, where "10" sorts before "9".
bool Aggregate::better(const Value &v, const Value &than) const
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

Value Aggregate::result() const
{
    // With nothing added, each kind gives zero, and Avg does not divide. For a sum the narrowest
    // type that held for the added values is chosen, integer first, then currency.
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

} // namespace detail

// ---------------------------------------------------------------------------------------
// Event handlers

void Engine::State::event(const QString &handler, QObject *sender)
{
    // Nothing runs while measuring, because a handler's changes would take effect for rows that
    // are only being read ahead.
    if (handler.isEmpty() || measuring || !haveProgram || !program.hasProcedure(handler))
        return;
    // Memos store the generation their style was cached under, and a handler may alter how objects
    // look. Raising it before the call makes it count even when the handler throws.
    ++styleGen;
    try {
        program.call(handler, {Value(sender)});
    } catch (const RefusedPage &) {
        // The handler that would not stop making pages ends; the report goes on without them.
    }
}

// ---------------------------------------------------------------------------------------
// The script's Engine

namespace {

[[noreturn]] void scriptFailure(const QString &message)
{
    // The interpreter adds the position of the call.
    throw ScriptError(message, 0, 0, true);
}

double finite(double v)
{
    // Checked before clamping, since std::clamp passes a NaN through. Finite values that are too
    // large are not an error; they are cut to the limit.
    if (!std::isfinite(v))
        scriptFailure(QStringLiteral("Invalid floating point operation"));
    return std::clamp(v, -kMaxPageUnits, kMaxPageUnits);
}

} // namespace

void Engine::State::chargePage(const PPage &page)
{
    // Counts the capacity of the object list, not its size, because the reserved memory is what
    // the page occupies.
    charge(std::int64_t(sizeof(PPage)) + std::int64_t(page.objects.capacity()) * std::int64_t(sizeof(PObject)));
}

void Engine::State::chargeObject(const PObject &o)
{
    // Text is counted at two bytes for each UTF-16 unit, and the picture's bytes are added for
    // each object that uses it.
    charge(std::int64_t(sizeof(PObject)) + 2 * std::int64_t(o.text.size()) +
           std::int64_t(out.picture(o.picture).size()));
}

void Engine::State::charge(std::int64_t bytes)
{
    preparedBytes += bytes;
    // The total is checked after adding, so the run ends with the charge that crosses the budget.
    // StopRun is not caught by event or runPass and so leaves the whole pass. The shift by 20
    // turns bytes into megabytes: 536870912 becomes 512.
    if (preparedBytes > preparedBudget) {
        report.addError(QStringLiteral("报表的页太多: 已超过 %1 MB 内存, 在第 %2 页停止")
                            .arg(preparedBudget >> 20)
                            .arg(out.count()));
        throw StopRun{};
    }
}

// Where the script's Engine may print: from the handlers of bands, pages and the report
// while a page is open, not from inside the objects being built or the reading ahead.
void Engine::State::checkScriptMayPrint(const char *what) const
{
    if (!layout || pageIndex < 0 || !pageOpen)
        scriptFailure(QStringLiteral("Engine.%1: no page is being built").arg(QLatin1String(what)));
    if (measuring || renderingViews > 0)
        scriptFailure(QStringLiteral("Engine.%1: not while a band's objects are being built").arg(QLatin1String(what)));
}

void Engine::State::scriptShowBand(TfrxBand *band)
{
    checkScriptMayPrint("ShowBand");
    if (scriptShowDepth >= kMaxShowBandDepth)
        scriptFailure(QStringLiteral("Engine.ShowBand: bands shown inside each other too deeply"));
    // Counts the level down again even when showBand throws. Up to kMaxShowBandDepth calls may be
    // open inside each other; the next one is refused.
    const Nested depth(scriptShowDepth);
    // The band's own objects print; its placement does not depend on which band asked.
    const TfrxComponent *was = current;
    showBand(band);
    current = was;
}

void Engine::State::scriptNewPage(bool column)
{
    checkScriptMayPrint(column ? "NewColumn" : "NewPage");
    if (pagesRefused)
        throw RefusedPage{};
    // At most 20 columns are used. On a page with three, columns 0 and 1 move on to the next at
    // the height where columns start, and column 2 falls through to a new page. Moving to a column
    // does not touch the blank page count.
    if (column && layout->page->columns() > 1 && pageColumn + 1 < std::min(layout->page->columns(), 20)) {
        ++pageColumn;
        curY = pageColumnTop;
        return;
    }
    // The page being left decides: content on it sets the count back to 0. With a limit of 20, the
    // twenty-first request in a row made on an empty page is refused.
    blankPagesInARow = pageHasContent() ? 0 : blankPagesInARow + 1;
    if (blankPagesInARow > kMaxBlankPagesInARow) {
        // A loop that never ends: the handler it is in ends, and the report goes on.
        pagesRefused = true;
        report.addError(QStringLiteral("%1: 脚本连续生成了 %2 个空白页, 不再生成新页")
                            .arg(column ? QStringLiteral("Engine.NewColumn") : QStringLiteral("Engine.NewPage"))
                            .arg(kMaxBlankPagesInARow));
        throw RefusedPage{};
    }
    newPage();
}

void Engine::State::runPass()
{
    // The first pass left the datasets it read at their ends; what prints before the first
    // data band (a title reading a field) starts again from the first row.
    for (TfrxDataSet *ds : std::as_const(initialized))
        ds->first();
    stopRequested = false;
    blankPagesInARow = 0;
    pagesRefused = false; // each pass goes as the one before, so that it has as many pages
    try {
        pass();
    } catch (const StopPass &) {
        // What the builder was in the middle of is left; the page it was on gets its footers.
        stopRequested = false;
        subreportsOpen.clear();
        columnShift = 0;
        repeating = PRepeat::None;
        if (layout && pageOpen && pageIndex >= 0 && pageIndex < out.count()) {
            try {
                endPage(true);
            } catch (const StopPass &) {
            }
        }
        stopRequested = false;
    }
}

double TfrxEngine::curX() const
{
    return m_st.columnShift;
}

// CurY is measured from topUnits, while the builder's own position is measured from the paper's
// edge. With topUnits 40, a position of 140 reads as 100, and setCurY(100) gives 140 back.
double TfrxEngine::curY() const
{
    return m_st.curY - m_st.topUnits;
}

double TfrxEngine::freeSpace() const
{
    // Zero when no page is open or the position is already past the bottom, so a script never sees
    // a negative room.
    return m_st.layout && m_st.pageOpen ? std::max(0.0, m_st.bottom - m_st.curY) : 0.0;
}

int TfrxEngine::pageNo() const
{
    // Asked through the host, so the script gets the same number as an expression that prints the
    // page number.
    return int(m_st.host->systemValue(SystemValue::Page).toInt());
}

int TfrxEngine::totalPages() const
{
    return int(m_st.host->systemValue(SystemValue::TotalPages).toInt());
}

bool TfrxEngine::finalPass() const
{
    return m_st.finalPass;
}

bool TfrxEngine::doublePass() const
{
    return m_st.report.engineOptions()->doublePass();
}

void TfrxEngine::showBand(QObject *o)
{
    auto *b = qobject_cast<TfrxBand *>(o);
    // Only a band of the report being built: the script reaches nothing else.
    if (!b || m_st.report.findObject(b->name()) != b) {
        const QString who = !o                          ? QStringLiteral("nil")
                            : o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                                        : o->objectName();
        scriptFailure(QStringLiteral("Engine.ShowBand: '%1' is not a band of the report").arg(who));
    }
    m_st.scriptShowBand(b);
}

void TfrxEngine::newPage()
{
    m_st.scriptNewPage(false);
}

void TfrxEngine::newColumn()
{
    m_st.scriptNewPage(true);
}

void TfrxEngine::stopReport()
{
    // Only raises a flag, so the rest of the calling handler still runs.
    m_st.stopRequested = true;
}

void TfrxEngine::setCurX(double v)
{
    m_st.columnShift = finite(v);
}

void TfrxEngine::setCurY(double v)
{
    // The limit applies to the script's value before topUnits is added, so the inverse in curY
    // returns the clamped value.
    m_st.curY = m_st.topUnits + finite(v);
}

} // namespace mzsf::reporting
