#include "reporting/Engine_p.h"

#include "core/Exceptions.h"
#include "core/PascalFormat.h"
#include "reporting/ViewStyle.h"

namespace mzsf::reporting {

int Engine::State::memoStyle(TfrxMemoView *memo, CompiledMemo &cm)
{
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
    s.rotation -= s.rotation % 90;
    s.charSpacing = memo->charSpacing();
    s.paragraphGap = memo->paragraphGap();
    s.htmlTags = memo->allowHTMLTags();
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
            if (v.isString())
                return v.stringValue();
            FormatArg a;
            a.kind = FormatArg::Kind::Float;
            a.d = v.toDouble();
            FormatSettings fs = defaultFormatSettings();
            if (!fmt->decimalSeparator().isEmpty())
                fs.decimalSeparator = fmt->decimalSeparator()[0];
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
            return formatValue(memo, *sole);
        }
        for (const Segment &s : cm.segments)
            text += s.isExpr ? formatValue(memo, s.expr.evaluate()) : s.literal;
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
