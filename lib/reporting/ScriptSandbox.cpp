#include "reporting/ScriptSandbox.h"

#include "reporting/DataComponents.h"
#include "reporting/EngineObject.h"
#include "reporting/TfrxDataSet.h"
#include "script/ScriptError.h"

#include <QHash>
#include <QMetaEnum>
#include <QMetaProperty>

#include <climits>

namespace mzsf::reporting {

using script::Value;

namespace {

enum class Access { Read, ReadWrite, Call };

struct Member {
    const char *name;
    Access access;
};

constexpr Access R = Access::Read;
constexpr Access RW = Access::ReadWrite;
constexpr Access Call = Access::Call; // a method

// Per class, what a report needs of it; a class also offers what its report base classes
// offer. Paths, files and the data-access side (TempDir, IniFile, a dataset's DataSet) are
// left out on purpose.
const QHash<QByteArray, QVector<Member>> &published()
{
    static const QHash<QByteArray, QVector<Member>> table = {
        {"mzsf::TComponent", {{"Name", R}, {"Tag", RW}}},
        {"mzsf::TFont",
         {{"Charset", RW}, {"Color", RW}, {"Height", RW}, {"Size", RW}, {"Name", RW}, {"Style", RW}}},
        {"mzsf::reporting::TfrxComponent",
         {{"Left", RW}, {"Top", RW}, {"Width", RW}, {"Height", RW}, {"Visible", RW}}},
        {"mzsf::reporting::TfrxFrame",
         {{"Typ", RW}, {"Width", RW}, {"Color", RW}, {"Style", RW}, {"DropShadow", RW}}},
        {"mzsf::reporting::TfrxFormat", {{"Kind", RW}, {"FormatStr", RW}, {"DecimalSeparator", RW}, {"ThousandSeparator", RW}}},
        {"mzsf::reporting::TfrxView",
         {{"Frame", R}, {"Color", RW}, {"DataSet", R}, {"DataSetName", R}, {"DataField", RW},
          {"OnBeforePrint", R}, {"OnAfterPrint", R}, {"Printable", RW}, {"ShiftMode", RW},
          {"Align", RW}, {"TagStr", RW}, {"Style", RW}}},
        {"mzsf::reporting::TfrxMemoLines", {{"Text", RW}}},
        {"mzsf::reporting::TfrxMemoView",
         {{"Text", RW}, {"Lines", RW}, {"Memo", R}, {"Font", R}, {"HAlign", RW}, {"VAlign", RW},
          {"WordWrap", RW}, {"AutoWidth", RW}, {"StretchMode", RW}, {"GapX", RW}, {"GapY", RW},
          {"LineSpacing", RW}, {"DisplayFormat", R}, {"HideZeros", RW}, {"ExpressionDelimiters", R},
          {"AllowExpressions", R}, {"GroupIndex", RW}, {"SuppressRepeated", RW}, {"ParentFont", RW},
          {"Highlight", R}, {"Underlines", RW}, {"Rotation", RW}, {"CharSpacing", RW}, {"ParagraphGap", RW},
          {"AllowHTMLTags", RW}}},
        {"mzsf::reporting::TfrxHighlight", {{"Condition", RW}, {"Font", R}, {"Color", RW}}},
        {"mzsf::reporting::TfrxValueView", {{"Expression", RW}}},
        {"mzsf::reporting::TfrxBarCodeView",
         {{"BarType", RW}, {"Text", RW}, {"ShowText", RW}, {"CalcCheckSum", RW}, {"Rotation", RW},
          {"Zoom", RW}, {"WideBarRatio", RW}}},
        {"mzsf::reporting::TfrxCheckBoxView", {{"Checked", RW}, {"CheckStyle", RW}, {"CheckColor", RW}}},
        {"mzsf::reporting::TfrxGradientView", {{"BeginColor", RW}, {"EndColor", RW}, {"Style", RW}}},
        {"mzsf::reporting::TfrxSubreport", {{"Page", R}}},
        {"mzsf::reporting::TfrxCrossView", {{"ShowTotals", RW}}},
        {"mzsf::reporting::TfrxOverlay", {{"PrintOnTop", RW}}},
        {"mzsf::reporting::TfrxLineView", {{"Diagonal", RW}}},
        {"mzsf::reporting::TfrxShapeView", {{"Shape", RW}, {"Curve", RW}}},
        {"mzsf::reporting::TfrxPictureView", {{"Stretched", RW}, {"KeepAspectRatio", RW}, {"Center", RW}}},
        {"mzsf::reporting::TfrxBarcode2DView",
         {{"BarType", RW}, {"BarProperties", R}, {"Text", RW}, {"ShowText", RW}, {"Rotation", RW}, {"Zoom", RW},
          {"Font", R}}},
        {"mzsf::reporting::TfrxBarcode2DProperties",
         {{"Encoding", RW}, {"QuietZone", RW}, {"ErrorLevels", RW}, {"PixelSize", RW}}},
        {"mzsf::reporting::TfrxTableColumn", {{"AutoSize", RW}}},
        {"mzsf::reporting::TfrxTableRow", {{"AutoSize", RW}}},
        {"mzsf::reporting::TfrxTableCell", {{"ColSpan", RW}, {"RowSpan", RW}}},
        {"mzsf::reporting::TfrxRichView",
         {{"RichEdit", RW}, {"GapX", RW}, {"GapY", RW}, {"StretchMode", RW}, {"AllowExpressions", R}}},
        {"mzsf::reporting::TfrxBand",
         {{"Stretched", RW}, {"StartNewPage", RW}, {"PrintOnFirstPage", RW}, {"PrintOnLastPage", RW},
          {"ReprintOnNewPage", RW}, {"KeepTogether", RW}, {"AllowSplit", RW}, {"Child", R},
          {"OnBeforePrint", R}, {"OnAfterPrint", R}, {"OutlineText", RW}}},
        {"mzsf::reporting::TfrxGroupHeader", {{"Condition", RW}}},
        {"mzsf::reporting::TfrxDataBand",
         {{"DataSet", R}, {"DataSetName", R}, {"RowCount", RW}, {"PrintIfDetailEmpty", RW}}},
        {"mzsf::reporting::TfrxPage", {}},
        {"mzsf::reporting::TfrxDMPPage", {{"FontStyle", RW}, {"LinesPerInch", R}}},
        {"mzsf::reporting::TfrxDMPMemoView", {{"FontStyle", RW}}},
        {"mzsf::reporting::TfrxDMPCommand", {{"Command", RW}}},
        {"mzsf::reporting::TfrxDialogPage", {{"Caption", RW}, {"Color", RW}, {"Font", R}, {"ModalResult", RW}}},
        {"mzsf::reporting::TfrxDialogControl",
         {{"Caption", RW}, {"Color", RW}, {"Enabled", RW}, {"Font", R}, {"Hint", RW}}},
        {"mzsf::reporting::TfrxTextControl", {{"Text", RW}, {"MaxLength", RW}, {"ReadOnly", RW}}},
        {"mzsf::reporting::TfrxEditControl", {{"PasswordChar", RW}}},
        {"mzsf::reporting::TfrxMemoControl", {{"Text", RW}, {"Lines", R}, {"ReadOnly", RW}, {"WordWrap", RW}}},
        {"mzsf::reporting::TfrxComboBoxControl", {{"Items", R}, {"ItemIndex", RW}}},
        {"mzsf::reporting::TfrxCheckControl", {{"Checked", RW}}},
        {"mzsf::reporting::TfrxDateEditControl", {{"Date", RW}, {"Time", RW}}},
        {"mzsf::reporting::TfrxButtonControl", {{"ModalResult", RW}, {"Default", RW}, {"Cancel", RW}}},
        {"mzsf::TStrings", {{"Text", RW}}},
        {"mzsf::reporting::TfrxReportPage",
         {{"PaperWidth", RW}, {"PaperHeight", RW}, {"PaperSize", RW}, {"LeftMargin", RW},
          {"RightMargin", RW}, {"TopMargin", RW}, {"BottomMargin", RW}, {"Orientation", RW},
          {"PrintIfEmpty", RW}, {"TitleBeforeHeader", RW}, {"OnBeforePrint", R}, {"OnManualBuild", R}}},
        {"mzsf::reporting::TfrxReport",
         {{"Version", R}, {"DataSet", R}, {"DataSetName", R}, {"EngineOptions", R},
          {"PreviewOptions", R}, {"PrintOptions", R}, {"ReportOptions", R}, {"ScriptLanguage", R},
          {"Variables", RW}}},
        {"mzsf::reporting::TfrxEngineOptions",
         {{"ConvertNulls", RW}, {"DoublePass", R}, {"MaxMemSize", R}, {"PrintIfEmpty", RW}, {"SilentMode", R}}},
        {"mzsf::reporting::TfrxPreviewOptions",
         {{"AllowEdit", RW}, {"Buttons", RW}, {"Maximized", RW}, {"Modal", R}, {"OutlineVisible", RW},
          {"OutlineWidth", RW}, {"ShowCaptions", RW}, {"Zoom", RW}, {"ZoomMode", RW}}},
        {"mzsf::reporting::TfrxPrintOptions",
         {{"Copies", RW}, {"Collate", RW}, {"PageNumbers", RW}, {"Printer", RW}, {"PrintPages", RW},
          {"ShowDialog", RW}}},
        {"mzsf::reporting::TfrxReportOptions",
         {{"Author", RW}, {"CreateDate", R}, {"Description", RW}, {"LastChange", R}, {"Name", RW},
          {"VersionBuild", R}, {"VersionMajor", R}, {"VersionMinor", R}, {"VersionRelease", R}}},
        {"mzsf::reporting::TfrxDataSet",
         {{"UserName", R}, {"RangeBegin", R}, {"RangeEnd", R}, {"RangeEndCount", R}}},
        // The report's own data components: opened, closed and read again, a query's
        // parameters set; never their connection string, statement or table.
        {"mzsf::reporting::TfrxReportDataSet",
         {{"Active", RW}, {"Open", Call}, {"Close", Call}, {"Refresh", Call}, {"Requery", Call}}},
        {"mzsf::reporting::TfrxADOQuery", {{"Params", R}, {"ParamByName", Call}}},
        {"mzsf::reporting::TfrxParams", {{"ParamByName", Call}}},
        {"mzsf::reporting::TfrxParamItem", {{"Name", R}, {"DataType", R}, {"Value", RW}, {"Expression", RW}}},
        {"mzsf::reporting::TfrxADODatabase", {{"Connected", RW}}},
        {"mzsf::reporting::TfrxEngine",
         {{"CurX", RW}, {"CurY", RW}, {"FreeSpace", R}, {"PageNo", R}, {"TotalPages", R}, {"FinalPass", R},
          {"DoublePass", R}, {"ShowBand", Call}, {"NewPage", Call}, {"NewColumn", Call}, {"StopReport", Call}}},
    };
    return table;
}

[[noreturn]] void fail(const QString &message)
{
    throw script::ScriptError(message, 0, 0, true);
}

QString text(const QByteArray &name)
{
    return QString::fromUtf8(name);
}

QString nameOf(QObject *o)
{
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
}

void requireObject(QObject *o)
{
    if (!o)
        fail(QStringLiteral("Access violation: object is nil"));
}

bool isPublishedClass(QObject *o)
{
    for (const QMetaObject *mo = o->metaObject(); mo; mo = mo->superClass())
        if (published().contains(mo->className()))
            return true;
    return false;
}

const Member *findMember(QObject *o, const QByteArray &name)
{
    for (const QMetaObject *mo = o->metaObject(); mo; mo = mo->superClass()) {
        auto it = published().constFind(mo->className());
        if (it == published().constEnd())
            continue;
        for (const Member &m : *it)
            if (qstricmp(m.name, name.constData()) == 0)
                return &m;
    }
    return nullptr;
}

bool isDestroying(const QByteArray &name)
{
    for (const char *n : {"Free", "Destroy", "Release", "DisposeOf", "deleteLater", "FreeOnRelease"})
        if (qstricmp(n, name.constData()) == 0)
            return true;
    return false;
}

// Names that change an object's identity or place in the report.
bool isRenaming(const QByteArray &name)
{
    for (const char *n : {"Name", "objectName", "setObjectName", "setName"})
        if (qstricmp(n, name.constData()) == 0)
            return true;
    return false;
}

[[noreturn]] void cannotDestroy(QObject *o)
{
    fail(QStringLiteral("Cannot destroy '%1': report objects live as long as the report").arg(nameOf(o)));
}

[[noreturn]] void unknownProperty(const QByteArray &name)
{
    fail(QStringLiteral("Unknown property: '%1'").arg(text(name)));
}

[[noreturn]] void unknownMethod(const QByteArray &name)
{
    fail(QStringLiteral("Unknown method: '%1'").arg(text(name)));
}

// The methods of a report dataset; `done` is false for a name that is none of them.
Value datasetCall(TfrxDataSet *ds, const QByteArray &name, std::span<script::MethodArg> args, bool &done)
{
    done = true;
    auto is = [&](const char *n, size_t count) { return qstricmp(n, name.constData()) == 0 && args.size() == count; };
    if (is("First", 0)) {
        ds->first();
        return {};
    }
    if (is("Next", 0)) {
        ds->next();
        return {};
    }
    if (is("Eof", 0))
        return Value(ds->eof());
    if (is("RecNo", 0))
        return Value(ds->recNo());
    if (is("RecordCount", 0))
        return Value(ds->recordCount());
    if (is("IsEmpty", 0))
        return Value(ds->recordCount() == 0);
    if (is("FieldsCount", 0))
        return Value(int(ds->fieldNames().size()));
    if (is("IsFieldExists", 1))
        return Value(ds->isFieldExists(args[0].value.toString()));
    if (is("Value", 1)) {
        const int f = ds->fieldIndex(args[0].value.toString());
        if (f < 0)
            fail(QStringLiteral("Field '%1' not found").arg(args[0].value.toString()));
        return Value::fromVariant(ds->value(f));
    }
    done = false;
    return {};
}

TfrxParamItem *paramByName(TfrxParams *params, std::span<script::MethodArg> args)
{
    if (args.size() != 1)
        fail(QStringLiteral("ParamByName takes one name"));
    const QString name = args[0].value.toString();
    TfrxParamItem *p = params->find(name);
    if (!p) {
        // A marker of the statement without a stored item is a parameter all the same.
        p = static_cast<TfrxParamItem *>(params->add());
        p->setName(name);
    }
    return p;
}

// The calls of a report's data component; `done` is false for a name that is none of them.
Value dataComponentCall(QObject *o, const QByteArray &name, std::span<script::MethodArg> args, bool &done)
{
    done = true;
    auto is = [&](const char *n) { return qstricmp(n, name.constData()) == 0; };
    if (auto *ds = qobject_cast<TfrxReportDataSet *>(o)) {
        if (is("Open") && args.empty()) {
            ds->open();
            return {};
        }
        if (is("Close") && args.empty()) {
            ds->close();
            return {};
        }
        if ((is("Refresh") || is("Requery")) && args.empty()) {
            ds->requery();
            return {};
        }
        if (auto *q = qobject_cast<TfrxADOQuery *>(ds); q && is("ParamByName"))
            return Value(static_cast<QObject *>(paramByName(q->params(), args)));
    }
    if (auto *params = qobject_cast<TfrxParams *>(o); params && is("ParamByName"))
        return Value(static_cast<QObject *>(paramByName(params, args)));
    done = false;
    return {};
}

} // namespace

Value SandboxHost::readProperty(QObject *object, const QByteArray &name)
{
    requireObject(object);
    // A call without arguments or parentheses reads like a property.
    if (isDestroying(name))
        cannotDestroy(object);
    if (auto *ds = qobject_cast<TfrxDataSet *>(object)) {
        bool done = false;
        Value v = datasetCall(ds, name, {}, done);
        if (done)
            return v;
    }
    if (auto *p = qobject_cast<TfrxParamItem *>(object); p && qstricmp(name.constData(), "Value") == 0)
        return Value::fromVariant(p->value());
    if (auto *ds = qobject_cast<TfrxReportDataSet *>(object); ds && qstricmp(name.constData(), "Active") == 0)
        return Value(ds->active());
    if (auto *db = qobject_cast<TfrxADODatabase *>(object); db && qstricmp(name.constData(), "Connected") == 0)
        return Value(db->connected());
    if (qstricmp(name.constData(), "ClassName") == 0 && isPublishedClass(object))
        return Value(QString::fromLatin1(object->metaObject()->className()).section(QLatin1String("::"), -1));
    const Member *m = findMember(object, name);
    if (!m)
        unknownProperty(name);
    if (m->access == Access::Call)
        return callMethod(object, name, {});
    return Host::readProperty(object, name);
}

void SandboxHost::writeProperty(QObject *object, const QByteArray &name, const Value &value)
{
    requireObject(object);
    const Member *m = findMember(object, name);
    if (isRenaming(name) && qobject_cast<TComponent *>(object))
        fail(QStringLiteral("Cannot rename '%1': report objects keep their names").arg(nameOf(object)));
    if (!m || m->access == Access::Call)
        unknownProperty(name);
    if (m->access != Access::ReadWrite)
        fail(QStringLiteral("Cannot assign to a read-only property: '%1'").arg(text(name)));
    if (auto *engine = qobject_cast<TfrxEngine *>(object)) {
        engine->write(m->name, value);
        return;
    }
    // A value is bound as it is, whatever the stored type.
    if (auto *p = qobject_cast<TfrxParamItem *>(object); p && qstricmp(m->name, "Value") == 0) {
        p->setValue(value.toVariant());
        return;
    }
    if (auto *ds = qobject_cast<TfrxReportDataSet *>(object); ds && qstricmp(m->name, "Active") == 0) {
        value.toBool() ? ds->open() : ds->close();
        return;
    }
    if (auto *db = qobject_cast<TfrxADODatabase *>(object); db && qstricmp(m->name, "Connected") == 0) {
        if (value.toBool())
            db->open();
        else
            db->close();
        return;
    }
    // An enumeration takes only its own values; the builder relies on them.
    const QMetaObject *mo = object->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (qstricmp(p.name(), m->name) != 0 || !p.isEnumType())
            continue;
        const QMetaEnum e = p.enumerator();
        const std::int64_t v = value.toInt();
        if (!e.isFlag() && (v < INT_MIN || v > INT_MAX || !e.valueToKey(int(v))))
            fail(QStringLiteral("Value out of range for '%1': %2").arg(text(name)).arg(v));
        break;
    }
    Host::writeProperty(object, name, value);
}

Value SandboxHost::readIndexed(QObject *object, const QByteArray &name, const Value &index)
{
    requireObject(object);
    if (!findMember(object, name))
        unknownProperty(name);
    return Host::readIndexed(object, name, index);
}

void SandboxHost::writeIndexed(QObject *object, const QByteArray &name, const Value &index, const Value &value)
{
    requireObject(object);
    const Member *m = findMember(object, name);
    if (!m)
        unknownProperty(name);
    if (m->access != Access::ReadWrite)
        fail(QStringLiteral("Cannot assign to a read-only property: '%1'").arg(text(name)));
    Host::writeIndexed(object, name, index, value);
}

Value SandboxHost::callMethod(QObject *object, const QByteArray &name, std::span<script::MethodArg> args)
{
    requireObject(object);
    if (isDestroying(name))
        cannotDestroy(object);
    if (auto *ds = qobject_cast<TfrxDataSet *>(object)) {
        bool done = false;
        Value v = datasetCall(ds, name, args, done);
        if (done)
            return v;
    }
    if (isRenaming(name))
        fail(QStringLiteral("Cannot rename '%1': report objects keep their names").arg(nameOf(object)));
    if (const Member *m = findMember(object, name); m && m->access == Access::Call) {
        bool done = false;
        Value v = dataComponentCall(object, name, args, done);
        if (done)
            return v;
        if (auto *engine = qobject_cast<TfrxEngine *>(object))
            return engine->call(m->name, args);
    }
    unknownMethod(name);
}

} // namespace mzsf::reporting
