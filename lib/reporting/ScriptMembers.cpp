/*
 * Builds the table that says which properties and methods report scripts may use on each class,
 * and looks members up in it. Small templates turn a C++ lambda into a table row: they read the
 * lambda's signature at compile time and wrap it in a plain function pointer that converts script
 * values on the way in and out. The table is built once, on first use, and a hash then indexes it
 * by Qt meta-object. A lookup starts at the object's own class and climbs its base classes until a
 * row matches, so a derived class's row hides a base row of the same name.
 */
#include "reporting/ScriptMembers.h"

#include "component/Persistent.h"
#include "component/TComponent.h"
#include "reporting/DataComponents.h"
#include "reporting/DialogPage.h"
#include "reporting/DotMatrix.h"
#include "reporting/EngineObject.h"
#include "reporting/ObjectViews.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxDataSet.h"
#include "reporting/TfrxReport.h"
#include "script/ScriptError.h"

#include <QHash>

#include <tuple>
#include <type_traits>
#include <utility>

namespace mzsf::reporting {

using script::MethodArg;
using script::Value;

namespace {

using Kind = ScriptMember::Kind;
using Access = ScriptMember::Access;
using OtherCount = ScriptMember::OtherCount;

// Method rows carry R too, since a method is called and not assigned.
constexpr Access R = Access::Read;
constexpr Access RW = Access::ReadWrite;

// Being noreturn, it lets callers carry on below a failed check with no return of their own, as
// paramByName does after its count test.
[[noreturn]] void fail(const QString &message)
{
    throw script::ScriptError(message, 0, 0, true);
}

// Script values to and from the C++ types the accessors below are written with.
template <class T> T fromScript(const Value &v)
{
    // The type asked for is a lambda's parameter type with const and reference stripped, and it
    // must match one branch exactly. An accessor taking, say, a qint64 or a float stops the build
    // at the static_assert, which depends on T so that it fires only when such a type is really
    // used. Whole numbers are narrowed to int here, so an accessor sees no more than int's range.
    if constexpr (std::is_same_v<T, bool>)
        return v.toBool();
    else if constexpr (std::is_same_v<T, int>)
        return int(v.toInt());
    else if constexpr (std::is_same_v<T, double>)
        return v.toDouble();
    else if constexpr (std::is_same_v<T, QString>)
        return v.toString();
    else if constexpr (std::is_same_v<T, Variant>)
        return v.toVariant();
    else if constexpr (std::is_same_v<T, QObject *>)
        return v.toObject();
    else
        static_assert(!sizeof(T *), "a type scripts have no value of");
}

// Takes the result of a getter or method by forwarding reference, so a temporary can be moved into
// the Value and not copied.
template <class T> Value toScript(T &&v)
{
    using U = std::decay_t<T>;
    // T is a reference type when an lvalue is passed, so the tests run on the decayed type.
    // Pointers are cast up to QObject, which compiles only if the class derives from it and is
    // fully defined here. ParamByName's TfrxParamItem pointer reaches the script this way, as an
    // object.
    if constexpr (std::is_same_v<U, Variant>)
        return Value::fromVariant(v);
    else if constexpr (std::is_pointer_v<U>)
        return Value(static_cast<QObject *>(v));
    else
        return Value(std::forward<T>(v));
}

// An accessor is a lambda taking the object by reference, then its arguments.
template <class F> struct Signature : Signature<decltype(&F::operator())> {
};
// Matches the call operator of a lambda that is neither mutable nor noexcept; another kind does
// not compile as an accessor. Arguments are stored decayed so that they can be held by value: for
// IsFieldExists, which takes a TfrxDataSet & and a const QString &, Object is TfrxDataSet and
// Arguments is std::tuple<QString>.
template <class L, class Res, class C, class... A> struct Signature<Res (L::*)(C &, A...) const> {
    using Result = Res;
    using Object = C;
    using Arguments = std::tuple<std::decay_t<A>...>;
};

template <class F> auto &self(QObject *o)
{
    // The cast is not checked at run time, so the object must really be of the lambda's class or
    // derive from it. That holds when the row came from findScriptMember for this same object and
    // the lambda is written for the row's class or one of its bases.
    return *static_cast<typename Signature<F>::Object *>(o);
}

template <class F> const QMetaObject *classOf()
{
    // Taken from the lambda's own first parameter, so the class recorded in a row is the very one
    // self() casts to.
    return &Signature<F>::Object::staticMetaObject;
}

// A setting read and written as the Qt property of the same name.
ScriptMember setting(const char *name, Access access)
{
    // Leaves get and set null, which stands for the Qt property, so the name must be spelt as the
    // property is. The row keeps only the pointer to the name, so pass a string literal or
    // something that lives as long. An Access argument picks this overload and not the template
    // below, because a plain function wins over a template that fits equally well.
    return {name, Kind::Property, access};
}

// A setting read as its Qt property and written by a setter of its own.
template <class Set> ScriptMember setting(const char *name, Set)
{
    // get stays null: reads still go to the Qt property, and only writes take the path below.
    ScriptMember m{name, Kind::Property, RW};
    // A row holds plain function pointers, so this lambda may capture nothing. It uses the
    // accessor's type alone and creates a new one with Set{} for each call, which is why the
    // parameter has no name and why an accessor with captures would not compile. The incoming
    // value is converted to the type of the accessor's first argument after the object: double for
    // CurX.
    m.set = [](QObject *o, const Value &v) {
        Set{}(self<Set>(o), fromScript<std::tuple_element_t<0, typename Signature<Set>::Arguments>>(v));
    };
    m.accessorClass = classOf<Set>();
    return m;
}

// A property with accessors of its own; read only without a setter.
template <class Get> ScriptMember property(const char *name, Get)
{
    // Marked read only, with set left null; the overload with a setter fills in both.
    ScriptMember m{name, Kind::Property, R};
    m.get = [](QObject *o) -> Value { return toScript(Get{}(self<Get>(o))); };
    m.accessorClass = classOf<Get>();
    return m;
}

template <class Get, class Set> ScriptMember property(const char *name, Get get, Set set)
{
    // Starts from the read-only row, then adds the write side. accessorClass stays the getter's,
    // so getter and setter must be written for the same class.
    ScriptMember m = property(name, get);
    m.access = RW;
    // Only the set pointer is borrowed from the row that setting() builds; the rest of that
    // temporary row is dropped.
    m.set = setting(name, set).set;
    return m;
}

// A list read as its Qt property, its items by an index through accessors of their own.
template <class Get, class Set> ScriptMember items(const char *name, Get, Set)
{
    // R describes the list as a whole. Writing a single item has its own accessor in setItem, so
    // Variables['Name'] can be assigned although the row is read only.
    ScriptMember m{name, Kind::Property, R};
    // The index is handed over as the script gave it, and the accessor converts it. Only the item
    // read is turned back by toScript.
    m.getItem = [](QObject *o, script::Host &h, const Value &index) -> Value {
        return toScript(Get{}(self<Get>(o), h, index));
    };
    // Neither index nor value is converted here, unlike in setting(), so a setter has to accept
    // Value for both.
    m.setItem = [](QObject *o, script::Host &h, const Value &index, const Value &v) {
        Set{}(self<Set>(o), h, index, v);
    };
    // Taken from the getter alone; the setter must be written for the same class.
    m.accessorClass = classOf<Get>();
    return m;
}

template <class Call, size_t... I> Value invoke(QObject *o, std::span<MethodArg> args, std::index_sequence<I...>)
{
    using S = Signature<Call>;
    // A void result cannot be passed to toScript, so such methods, First and Next among them, give
    // the script an empty Value.
    if constexpr (std::is_void_v<typename S::Result>) {
        Call{}(self<Call>(o), fromScript<std::tuple_element_t<I, typename S::Arguments>>(args[I].value)...);
        return {};
    } else {
        return toScript(
            Call{}(self<Call>(o), fromScript<std::tuple_element_t<I, typename S::Arguments>>(args[I].value)...));
    }
}

// A method; it takes as many arguments as its lambda after the object, or, taking a span of
// them, checks what it is given itself.
template <class Call> ScriptMember method(const char *name, Call, OtherCount otherCount = OtherCount::NoSuchMember)
{
    using Arguments = typename Signature<Call>::Arguments;
    // The lambda's type alone decides how many arguments the row takes, so the count cannot drift
    // from the code it calls.
    ScriptMember m{name, Kind::Method, R};
    // Matters when the count differs. Eof takes none, so with the default takes(1) is false and
    // the row does not apply to that call. NewPage, with CountError, answers true for whatever
    // count, which leaves the caller to raise the error before it uses call.
    m.otherCount = otherCount;
    m.accessorClass = classOf<Call>();
    // Only a lambda whose sole parameter after the object is exactly std::span<MethodArg> goes
    // this way; ParamByName is written so.
    if constexpr (std::is_same_v<Arguments, std::tuple<std::span<MethodArg>>>) {
        // A negative count makes takes() true for whatever number is given, so the lambda has to
        // test args.size() before it reads an element.
        m.arguments = -1;
        // The result goes straight to toScript with no branch for void, so a lambda that takes the
        // span must return something.
        m.call = [](QObject *o, std::span<MethodArg> args) -> Value { return toScript(Call{}(self<Call>(o), args)); };
    } else {
        // The object is not counted: Eof gives 0, and Value, with its field name, gives 1.
        constexpr size_t count = std::tuple_size_v<Arguments>;
        m.arguments = int(count);
        // count is a compile-time constant, so the lambda can use it without capturing it and
        // still convert to a plain function pointer.
        m.call = [](QObject *o, std::span<MethodArg> args) {
            return invoke<Call>(o, args, std::make_index_sequence<count>());
        };
    }
    return m;
}

template <class C> ScriptClass of(QVector<ScriptMember> members)
{
    // The class comes from the template argument, not from the rows, so it must be the class of
    // the rows' accessors or derive from it. An empty member list is allowed and still makes the
    // class known, as for TfrxPage.
    return {&C::staticMetaObject, std::move(members)};
}

// Shared by a query's ParamByName and that of its parameter list, so both behave alike. An unknown
// name is no error: the script gets a new parameter under that name.
TfrxParamItem *paramByName(TfrxParams *params, std::span<MethodArg> args)
{
    // The row takes whatever count comes, so this test is what keeps args[0] below within bounds.
    if (args.size() != 1)
        fail(QStringLiteral("ParamByName takes one name"));
    const QString name = args[0].value.toString();
    TfrxParamItem *p = params->find(name);
    if (!p) {
        // A marker of the statement without a stored item is a parameter all the same.
        p = static_cast<TfrxParamItem *>(params->add());
        // add() gives an item with no name from here, so it is named at once; find() needs the
        // name to reach it on a later call.
        p->setName(name);
    }
    return p;
}

// Per class, what a report needs of it. Paths, files and the data-access side (TempDir,
// IniFile, a dataset's DataSet, a query's SQL, a connection's string) are left out on purpose.
QVector<ScriptClass> makeTable()
{
    // Give each class one entry, since the index by class keeps only the last of two. The order of
    // entries does not affect lookup, which goes by the object's class chain. A row in a derived
    // class replaces the base's row of that name entirely, its access included, so repeat a name
    // only where that is wanted.
    return {
        of<TComponent>({setting("Name", R), setting("Tag", RW)}),
        of<TFont>({setting("Charset", RW), setting("Color", RW), setting("Height", RW), setting("Size", RW),
                   setting("Name", RW), setting("Style", RW)}),
        of<TStrings>({setting("Text", RW)}),

        // Report objects
        of<TfrxComponent>({setting("Left", RW), setting("Top", RW), setting("Width", RW), setting("Height", RW),
                           setting("Visible", RW)}),
        of<TfrxFrame>({setting("Typ", RW), setting("Width", RW), setting("Color", RW), setting("Style", RW),
                       setting("DropShadow", RW)}),
        of<TfrxFormat>({setting("Kind", RW), setting("FormatStr", RW), setting("DecimalSeparator", RW),
                        setting("ThousandSeparator", RW)}),
        of<TfrxView>({setting("Frame", R), setting("Color", RW), setting("DataSet", R), setting("DataSetName", R),
                      setting("DataField", RW), setting("OnBeforePrint", R), setting("OnAfterPrint", R),
                      setting("Printable", RW), setting("ShiftMode", RW), setting("Align", RW), setting("TagStr", RW),
                      setting("Style", RW)}),
        of<TfrxMemoLines>({setting("Text", RW)}),
        of<TfrxMemoView>({setting("Text", RW),
                          setting("Lines", RW),
                          setting("Memo", R),
                          setting("Font", R),
                          setting("HAlign", RW),
                          setting("VAlign", RW),
                          setting("WordWrap", RW),
                          setting("AutoWidth", RW),
                          setting("StretchMode", RW),
                          setting("GapX", RW),
                          setting("GapY", RW),
                          setting("LineSpacing", RW),
                          setting("DisplayFormat", R),
                          setting("HideZeros", RW),
                          setting("ExpressionDelimiters", R),
                          setting("AllowExpressions", R),
                          setting("GroupIndex", RW),
                          setting("SuppressRepeated", RW),
                          setting("ParentFont", RW),
                          setting("Highlight", R),
                          setting("Underlines", RW),
                          setting("Rotation", RW),
                          setting("CharSpacing", RW),
                          setting("ParagraphGap", RW),
                          setting("AllowHTMLTags", RW)}),
        of<TfrxHighlight>({setting("Condition", RW), setting("Font", R), setting("Color", RW)}),
        of<TfrxValueView>({setting("Expression", RW)}),
        of<TfrxBarCodeView>({setting("BarType", RW), setting("Text", RW), setting("ShowText", RW),
                             setting("CalcCheckSum", RW), setting("Rotation", RW), setting("Zoom", RW),
                             setting("WideBarRatio", RW)}),
        of<TfrxCheckBoxView>({setting("Checked", RW), setting("CheckStyle", RW), setting("CheckColor", RW)}),
        of<TfrxGradientView>({setting("BeginColor", RW), setting("EndColor", RW), setting("Style", RW)}),
        of<TfrxSubreport>({setting("Page", R)}),
        of<TfrxCrossView>({setting("ShowTotals", RW)}),
        of<TfrxOverlay>({setting("PrintOnTop", RW)}),
        of<TfrxLineView>({setting("Diagonal", RW)}),
        of<TfrxShapeView>({setting("Shape", RW), setting("Curve", RW)}),
        of<TfrxPictureView>({setting("Stretched", RW), setting("KeepAspectRatio", RW), setting("Center", RW)}),
        of<TfrxBarcode2DView>({setting("BarType", RW), setting("BarProperties", R), setting("Text", RW),
                               setting("ShowText", RW), setting("Rotation", RW), setting("Zoom", RW),
                               setting("Font", R)}),
        of<TfrxBarcode2DProperties>(
            {setting("Encoding", RW), setting("QuietZone", RW), setting("ErrorLevels", RW), setting("PixelSize", RW)}),
        of<TfrxTableColumn>({setting("AutoSize", RW)}),
        of<TfrxTableRow>({setting("AutoSize", RW)}),
        of<TfrxTableCell>({setting("ColSpan", RW), setting("RowSpan", RW)}),
        of<TfrxRichView>({setting("RichEdit", RW), setting("GapX", RW), setting("GapY", RW), setting("StretchMode", RW),
                          setting("AllowExpressions", R)}),

        // Bands and pages
        of<TfrxBand>({setting("Stretched", RW), setting("StartNewPage", RW), setting("PrintOnFirstPage", RW),
                      setting("PrintOnLastPage", RW), setting("ReprintOnNewPage", RW), setting("KeepTogether", RW),
                      setting("AllowSplit", RW), setting("Child", R), setting("OnBeforePrint", R),
                      setting("OnAfterPrint", R), setting("OutlineText", RW)}),
        of<TfrxGroupHeader>({setting("Condition", RW)}),
        of<TfrxDataBand>({setting("DataSet", R), setting("DataSetName", R), setting("RowCount", RW),
                          setting("PrintIfDetailEmpty", RW)}),
        of<TfrxPage>({}),
        of<TfrxReportPage>({setting("PaperWidth", RW), setting("PaperHeight", RW), setting("PaperSize", RW),
                            setting("LeftMargin", RW), setting("RightMargin", RW), setting("TopMargin", RW),
                            setting("BottomMargin", RW), setting("Orientation", RW), setting("PrintIfEmpty", RW),
                            setting("TitleBeforeHeader", RW), setting("OnBeforePrint", R),
                            setting("OnManualBuild", R)}),
        of<TfrxDMPPage>({setting("FontStyle", RW), setting("LinesPerInch", R)}),
        of<TfrxDMPMemoView>({setting("FontStyle", RW)}),
        of<TfrxDMPCommand>({setting("Command", RW)}),

        // Dialog pages and their controls
        of<TfrxDialogPage>(
            {setting("Caption", RW), setting("Color", RW), setting("Font", R), setting("ModalResult", RW)}),
        of<TfrxDialogControl>({setting("Caption", RW), setting("Color", RW), setting("Enabled", RW), setting("Font", R),
                               setting("Hint", RW)}),
        of<TfrxTextControl>({setting("Text", RW), setting("MaxLength", RW), setting("ReadOnly", RW)}),
        of<TfrxEditControl>({setting("PasswordChar", RW)}),
        of<TfrxMemoControl>(
            {setting("Text", RW), setting("Lines", R), setting("ReadOnly", RW), setting("WordWrap", RW)}),
        of<TfrxComboBoxControl>({setting("Items", R), setting("ItemIndex", RW)}),
        of<TfrxCheckControl>({setting("Checked", RW)}),
        of<TfrxDateEditControl>({setting("Date", RW), setting("Time", RW)}),
        of<TfrxButtonControl>({setting("ModalResult", RW), setting("Default", RW), setting("Cancel", RW)}),

        // The report and its options.
        of<TfrxReport>({
            setting("Version", R),
            setting("DataSet", R),
            setting("DataSetName", R),
            setting("EngineOptions", R),
            setting("PreviewOptions", R),
            setting("PrintOptions", R),
            setting("ReportOptions", R),
            setting("ScriptLanguage", R),
            // Report.Variables['Name']: the variable's value as written, Null when there is
            // none; setting one the report does not have adds it, as the application's
            // assignment does. The report a script reaches is the one it runs in, whose
            // variables the host sets.
            items(
                "Variables",
                [](TfrxReport &r, script::Host &, const Value &index) {
                    // A linear search in which the first match wins and letter case is ignored, so
                    // Variables['total'] finds a variable named Total. The cast relies on the
                    // collection holding nothing but TfrxVariable items.
                    for (QObject *o : r.variables()->items())
                        if (auto *v = static_cast<TfrxVariable *>(o);
                            v->name().compare(index.toString(), Qt::CaseInsensitive) == 0)
                            return Value(v->value());
                    return Value();
                },
                [](TfrxReport &, script::Host &h, const Value &index, const Value &v) {
                    // The value is passed on as the script's own Value, and the report parameter
                    // goes unused because the host does the storing.
                    h.setVariable(index.toString(), v);
                }),
        }),
        of<TfrxEngineOptions>({setting("ConvertNulls", RW), setting("DoublePass", R), setting("MaxMemSize", R),
                               setting("PrintIfEmpty", RW), setting("SilentMode", R)}),
        of<TfrxPreviewOptions>({setting("AllowEdit", RW), setting("Buttons", RW), setting("Maximized", RW),
                                setting("Modal", R), setting("OutlineVisible", RW), setting("OutlineWidth", RW),
                                setting("ShowCaptions", RW), setting("Zoom", RW), setting("ZoomMode", RW)}),
        of<TfrxPrintOptions>({setting("Copies", RW), setting("Collate", RW), setting("PageNumbers", RW),
                              setting("Printer", RW), setting("PrintPages", RW), setting("ShowDialog", RW)}),
        of<TfrxReportOptions>({setting("Author", RW), setting("CreateDate", R), setting("Description", RW),
                               setting("LastChange", R), setting("Name", RW), setting("VersionBuild", R),
                               setting("VersionMajor", R), setting("VersionMinor", R), setting("VersionRelease", R)}),

        // A dataset as the report walks it: its rows, never the data-access component behind it.
        of<TfrxDataSet>({
            setting("UserName", R),
            setting("RangeBegin", R),
            setting("RangeEnd", R),
            setting("RangeEndCount", R),
            method("First", [](TfrxDataSet &d) { d.first(); }),
            method("Next", [](TfrxDataSet &d) { d.next(); }),
            method("Eof", [](TfrxDataSet &d) { return d.eof(); }),
            method("RecNo", [](TfrxDataSet &d) { return d.recNo(); }),
            method("RecordCount", [](TfrxDataSet &d) { return d.recordCount(); }),
            method("IsEmpty", [](TfrxDataSet &d) { return d.recordCount() == 0; }),
            method("FieldsCount", [](TfrxDataSet &d) { return int(d.fieldNames().size()); }),
            method("IsFieldExists", [](TfrxDataSet &d, const QString &field) { return d.isFieldExists(field); }),
            method("Value",
                   [](TfrxDataSet &d, const QString &field) {
                       // The name is resolved to an index on each call, against the dataset's
                       // current fields.
                       const int f = d.fieldIndex(field);
                       // A negative index means there is no such field. It becomes a script error
                       // naming the field, so value() is not asked for a position that does not
                       // exist.
                       if (f < 0)
                           fail(QStringLiteral("Field '%1' not found").arg(field));
                       return d.value(f);
                   }),
        }),
        // The report's own data components: opened, closed and read again, a query's parameters
        // set; never their connection string, statement or table.
        of<TfrxReportDataSet>({
            property(
                "Active", [](TfrxReportDataSet &d) { return d.active(); },
                [](TfrxReportDataSet &d, bool on) { on ? d.open() : d.close(); }),
            method("Open", [](TfrxReportDataSet &d) { d.open(); }),
            method("Close", [](TfrxReportDataSet &d) { d.close(); }),
            method("Refresh", [](TfrxReportDataSet &d) { d.requery(); }),
            method("Requery", [](TfrxReportDataSet &d) { d.requery(); }),
        }),
        of<TfrxADOQuery>({
            setting("Params", R),
            method("ParamByName",
                   [](TfrxADOQuery &q, std::span<MethodArg> args) { return paramByName(q.params(), args); }),
        }),
        of<TfrxParams>({
            method("ParamByName", [](TfrxParams &p, std::span<MethodArg> args) { return paramByName(&p, args); }),
        }),
        of<TfrxParamItem>({
            setting("Name", R),
            setting("DataType", R),
            // Bound as it is, whatever the stored type.
            property(
                "Value", [](TfrxParamItem &p) { return p.value(); },
                [](TfrxParamItem &p, const Variant &v) { p.setValue(v); }),
            setting("Expression", RW),
        }),
        of<TfrxADODatabase>({
            property(
                "Connected", [](TfrxADODatabase &d) { return d.connected(); },
                [](TfrxADODatabase &d, bool on) {
                    // The current state is not looked at: assigning True twice calls open() twice.
                    if (on)
                        d.open();
                    else
                        d.close();
                }),
        }),

        // The page builder as `Engine`. Its writes and calls go to it directly, so that its page
        // breaks and failures never unwind through the toolkit's meta-calls.
        of<TfrxEngine>({
            setting("CurX", [](TfrxEngine &e, double v) { e.setCurX(v); }),
            setting("CurY", [](TfrxEngine &e, double v) { e.setCurY(v); }),
            setting("FreeSpace", R),
            setting("PageNo", R),
            setting("TotalPages", R),
            setting("FinalPass", R),
            setting("DoublePass", R),
            method(
                "ShowBand", [](TfrxEngine &e, QObject *band) { e.showBand(band); }, OtherCount::CountError),
            method(
                "NewPage", [](TfrxEngine &e) { e.newPage(); }, OtherCount::CountError),
            method(
                "NewColumn", [](TfrxEngine &e) { e.newColumn(); }, OtherCount::CountError),
            method(
                "StopReport", [](TfrxEngine &e) { e.stopReport(); }, OtherCount::CountError),
        }),
    };
}

// Every lookup goes through this one table. It is handed out as const, and the pointers kept in
// byClass() and returned by findScriptMember() rely on its never being changed or moved.
const QVector<ScriptClass> &table()
{
    // Built on the first call, and C++ makes that initialisation run once even if several threads
    // arrive together.
    static const QVector<ScriptClass> t = makeTable();
    return t;
}

// Finds a class's entry without scanning the table, which matters because one lookup may ask once
// for each class in the chain.
const QHash<const QMetaObject *, const ScriptClass *> &byClass()
{
    // The values point into table()'s own elements and are not copies, so they hold for as long as
    // that static vector does.
    static const QHash<const QMetaObject *, const ScriptClass *> h = [] {
        QHash<const QMetaObject *, const ScriptClass *> out;
        // The loop variable must stay a reference: the address of a copy would dangle once the
        // loop moved on.
        for (const ScriptClass &c : table())
            out.insert(c.meta, &c);
        return out;
    }();
    return h;
}

} // namespace

std::span<const ScriptClass> scriptClasses()
{
    // The span views the static table itself, so it remains valid after the call, and it lists the
    // classes in the order makeTable() writes them.
    return table();
}

// The object must not be null, as its meta-object is read at once. The result points into the
// static table, so the caller neither owns nor frees it.
const ScriptMember *findScriptMember(const QObject *object, const QByteArray &name)
{
    // Goes from the object's real class upwards. For a TfrxMemoView, Text is found in its own
    // rows, while Left is not among them and comes from TfrxComponent further up the chain.
    for (const QMetaObject *mo = object->metaObject(); mo; mo = mo->superClass()) {
        const ScriptClass *c = byClass().value(mo);
        // A class without an entry is passed over and does not end the search, so a subclass the
        // table does not mention still offers what its bases do.
        if (!c)
            continue;
        // Only the name is compared, without regard to letter case. The number of arguments plays
        // no part, so a caller still has to ask takes() before it calls a method.
        for (const ScriptMember &m : c->members)
            if (qstricmp(m.name, name.constData()) == 0)
                return &m;
    }
    // The whole chain has been tried. Null means no row names the member, not that the class is
    // unknown; isScriptClass() tells those apart.
    return nullptr;
}

bool isScriptClass(const QObject *object)
{
    // One known class anywhere in the chain is enough, so the entry for TComponent covers
    // everything derived from it. contains() asks only whether there is an entry, so a class with
    // an empty member list counts as well.
    for (const QMetaObject *mo = object->metaObject(); mo; mo = mo->superClass())
        if (byClass().contains(mo))
            return true;
    return false;
}

} // namespace mzsf::reporting
