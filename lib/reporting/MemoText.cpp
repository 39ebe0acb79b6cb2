/*
 * Works out what a compiled memo shows for the current row: memoText evaluates its field or
 * segments, formatValue turns each expression's value into text by the memo's format, and
 * memoStyle and highlightStyle give the index of its look in the output. Style indexes and parsed
 * number formats are cached in the CompiledMemo, because the same memo is built for row after row.
 * Style indexes hold for as long as styleGen stays the same, so whatever changes a look has to
 * change styleGen too.
 */
#include "reporting/PageBuilder_p.h"

#include "core/Exceptions.h"
#include "core/PascalFormat.h"
#include "reporting/ViewStyle.h"

#include <optional>

namespace mzsf::reporting {

int Engine::State::memoStyle(TfrxMemoView *memo, CompiledMemo &cm)
{
    // A negative index means not yet worked out; a differing styleGen means worked out before the
    // looks last changed.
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
    // Works on a copy of the memo's own style, so that frame, alignment and the like carry over
    // and the stored style is untouched.
    PStyle s = out.style(memoStyle(memo, cm));
    const TfrxHighlight *h = memo->highlight();
    s.font = fontOf(h->font());
    // A highlight without a colour changes the font but keeps the memo's own fill.
    if (plainColor(h->color()) != kColorNone) {
        s.fill = plainColor(h->color());
        s.fillStyle = {};
    }
    cm.highlightStyle = out.styleIndex(s);
    cm.highlightGen = styleGen;
    return cm.highlightStyle;
}

QString Engine::State::formatValue(const TfrxMemoView *memo, const TfrxFormat *fmt, const Value &v,
                                   NumberFormatCache *cache)
{
    if (v.isNull())
        return QString();
    // A date whose number is 0 is still a date, so hiding zeros leaves it alone.
    if (memo->hideZeros() && v.isNumeric() && v.type() != Value::Type::DateTime && v.toDouble() == 0)
        return QString();
    const QString &formatStr = fmt->formatStr();
    if (fmt->kind() == TfrxFormat::fkText || formatStr.isEmpty())
        return v.toString();
    try {
        switch (fmt->kind()) {
        case TfrxFormat::fkNumeric: {
            if (v.isString())
                return v.stringValue();
            const double d = v.toDouble();
            // The settings are copied only for a format that has separators of its own.
            std::optional<FormatSettings> own;
            if (const QString sep = fmt->decimalSeparator(), thousands = fmt->thousandSeparator();
                !sep.isEmpty() || !thousands.isEmpty()) {
                // Each separator given replaces the default one, by its first character; the other
                // stays as the defaults have it.
                own = defaultFormatSettings();
                if (!sep.isEmpty())
                    own->decimalSeparator = sep[0];
                if (!thousands.isEmpty())
                    own->thousandSeparator = thousands[0];
            }
            const FormatSettings &fs = own ? *own : defaultFormatSettings();
            // A memo's format is read once, not for every row; a script may change it.
            NumberFormatCache local;
            // Without a cache from the caller the format is read anew on this call.
            if (!cache)
                cache = &local;
            // The cache is keyed by the format's text alone. Separators are not part of it; they
            // are passed in fs on each call.
            if (!cache->read || cache->text != formatStr) {
                cache->text = formatStr;
                // A percent sign marks a Pascal format such as "%2.2n"; without one it is a
                // picture such as "0.00". A Pascal format that number.parse does not take goes
                // through formatPascal in full.
                cache->pascal = formatStr.contains(QLatin1Char('%'));
                cache->simple = cache->pascal && cache->number.parse(formatStr);
                cache->read = true;
            }
            if (!cache->pascal)
                return formatFloat(formatStr, d, fs);
            if (cache->simple)
                return cache->number.format(d, fs);
            FormatArg a;
            a.kind = FormatArg::Kind::Float;
            a.d = d;
            return formatPascal(formatStr, std::span<const FormatArg>(&a, 1), fs);
        }
        case TfrxFormat::fkDateTime:
            if (v.isString())
                return v.stringValue();
            return formatDateTime(formatStr, v.toDouble());
        case TfrxFormat::fkBoolean: {
            // With "No,Yes" false gives "No" and true gives "Yes"; any other number of parts gives
            // the value's plain text.
            const QStringList parts = formatStr.split(QLatin1Char(','));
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
    // A bound field takes its text from fieldText, without formatValue. The raw value goes to sole
    // only if the entry resolves, so callers must set sole beforehand.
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
        // The raw value is handed out only when one expression is the whole memo; "Total: [x]" has
        // two segments and leaves sole as it was. The expression is evaluated once, for both the
        // value and the text.
        if (sole && cm.segments.size() == 1 && cm.segments[0].isExpr) {
            Segment &s = cm.segments[0];
            *sole = valueOf(s.expr, s.field);
            return formatValue(memo, memo->formatOf(0), *sole, &s.format);
        }
        for (Segment &s : cm.segments)
            text +=
                s.isExpr ? formatValue(memo, memo->formatOf(s.number), valueOf(s.expr, s.field), &s.format) : s.literal;
    } catch (const EAbort &) {
        // An abort passes through unreported, so this handler has to stand before the general one.
        throw;
    } catch (const Exception &e) {
        // The run ends, with the memo whose expression failed.
        report.addError(QStringLiteral("%1: %2").arg(memo->name(), e.message()));
        throw StopRun{};
    }
    return text;
}

} // namespace mzsf::reporting
