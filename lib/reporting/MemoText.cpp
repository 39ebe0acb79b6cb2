#include "reporting/PageBuilder_p.h"

#include "core/Exceptions.h"
#include "core/PascalFormat.h"
#include "reporting/ViewStyle.h"

namespace mzsf::reporting {

int Engine::State::memoStyle(TfrxMemoView *memo, CompiledMemo &cm)
{
    if (cm.style >= 0 && cm.styleGen == styleGen)
        return cm.style;
    cm.style = out.styleIndex(memoLooks(memo));
    cm.styleGen = styleGen;
    return cm.style;
}

int Engine::State::highlightStyle(TfrxMemoView *memo, CompiledMemo &cm)
{
    if (cm.highlightStyle >= 0 && cm.highlightGen == styleGen)
        return cm.highlightStyle;
    PStyle s = out.style(memoStyle(memo, cm));
    const TfrxHighlight *h = memo->highlight();
    s.font = fontOf(h->font());
    if (plainColor(h->color()) != kColorNone) {
        s.fill = plainColor(h->color());
        s.fillStyle = {};
    }
    cm.highlightStyle = out.styleIndex(s);
    cm.highlightGen = styleGen;
    return cm.highlightStyle;
}

QString Engine::State::formatValue(const TfrxMemoView *memo, const TfrxFormat *fmt, const Value &v)
{
    if (v.isNull())
        return QString();
    if (memo->hideZeros() && v.isNumeric() && v.type() != Value::Type::DateTime && v.toDouble() == 0)
        return QString();
    if (fmt->kind() == TfrxFormat::fkText || fmt->formatStr().isEmpty())
        return v.toString();
    try {
        switch (fmt->kind()) {
        case TfrxFormat::fkNumeric: {
            if (v.isString())
                return v.stringValue();
            FormatArg a;
            a.kind = FormatArg::Kind::Float;
            a.d = v.toDouble();
            FormatSettings fs = defaultFormatSettings();
            if (!fmt->decimalSeparator().isEmpty())
                fs.decimalSeparator = fmt->decimalSeparator()[0];
            if (!fmt->thousandSeparator().isEmpty())
                fs.thousandSeparator = fmt->thousandSeparator()[0];
            if (fmt->formatStr().contains(QLatin1Char('%')))
                return formatPascal(fmt->formatStr(), std::span<const FormatArg>(&a, 1), fs);
            return formatFloat(fmt->formatStr(), a.d, fs);
        }
        case TfrxFormat::fkDateTime:
            if (v.isString())
                return v.stringValue();
            return formatDateTime(fmt->formatStr(), v.toDouble());
        case TfrxFormat::fkBoolean: {
            const QStringList parts = fmt->formatStr().split(QLatin1Char(','));
            if (parts.size() == 2)
                return v.toBool() ? parts[1] : parts[0];
            return v.toString();
        }
        default: return v.toString();
        }
    } catch (const EConvertError &) {
        return v.toString();
    }
}

QString Engine::State::memoText(TfrxMemoView *memo, CompiledMemo &cm, Value *sole)
{
    if (cm.dataField >= 0) {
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
        if (sole && cm.segments.size() == 1 && cm.segments[0].isExpr) {
            *sole = cm.segments[0].expr.evaluate();
            return formatValue(memo, memo->formatOf(0), *sole);
        }
        for (const Segment &s : cm.segments)
            text += s.isExpr ? formatValue(memo, memo->formatOf(s.number), s.expr.evaluate()) : s.literal;
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        // The run ends, with the memo whose expression failed.
        report.addError(QStringLiteral("%1: %2").arg(memo->name(), e.message()));
        throw StopRun{};
    }
    return text;
}

} // namespace mzsf::reporting
