/*
 * Turns one view of a band into positioned, styled boxes and works out how far the view makes its
 * band grow. renderView is the entry: it fires the view's handlers, picks a branch by viewKind,
 * and appends the result to the caller's list. Values come from memoText for memos and from
 * viewValue for bar codes and check boxes. The same code serves a measuring pass, in which
 * handlers around the view still run and heights are computed, but much of the drawing is skipped.
 * Styles and pictures are stored once in the prepared report, and boxes refer to them by index.
 */
#include "reporting/PageBuilder_p.h"
#include "reporting/ViewDrawing.h"

#include "core/Exceptions.h"
#include "reporting/TextLayout.h"
#include "reporting/ViewStyle.h"

#include <QBuffer>
#include <QCollator>
#include <QImage>

#include <cmath>
#include <zint.h>

namespace mzsf::reporting {

namespace {
// Declared ahead because renderView uses it before the definition further down.
QByteArray gradientPicture(const TfrxGradientView *g);
} // namespace

// Looks the class up in a short list filled as classes are met, so the chain of inheritance tests
// runs once per class. The key is the exact meta-object, and a derived class gets an entry of its
// own.
ViewKind Engine::State::viewKind(const QObject *object)
{
    const QMetaObject *mo = object->metaObject();
    for (const auto &[cls, kind] : viewKinds)
        if (cls == mo)
            return kind;
    // The first match wins, so a class that inherits from another one in this chain has to be
    // tested before it. A new kind must be placed with that in mind.
    auto is = [mo](const QMetaObject &base) { return mo->inherits(&base); };
    const ViewKind kind = !is(TfrxView::staticMetaObject)           ? ViewKind::None
                          : is(TfrxDMPMemoView::staticMetaObject)   ? ViewKind::DmpMemo
                          : is(TfrxDMPLineView::staticMetaObject)   ? ViewKind::DmpLine
                          : is(TfrxMemoView::staticMetaObject)      ? ViewKind::Memo
                          : is(TfrxLineView::staticMetaObject)      ? ViewKind::Line
                          : is(TfrxShapeView::staticMetaObject)     ? ViewKind::Shape
                          : is(TfrxBarcode2DView::staticMetaObject) ? ViewKind::Barcode2D
                          : is(TfrxTableObject::staticMetaObject)   ? ViewKind::Table
                          : is(TfrxRichView::staticMetaObject)      ? ViewKind::Rich
                          : is(TfrxBarCodeView::staticMetaObject)   ? ViewKind::BarCode
                          : is(TfrxCrossView::staticMetaObject)     ? ViewKind::Cross
                          : is(TfrxChartView::staticMetaObject)     ? ViewKind::Chart
                          : is(TfrxCheckBoxView::staticMetaObject)  ? ViewKind::CheckBox
                          : is(TfrxGradientView::staticMetaObject)  ? ViewKind::Gradient
                          : is(TfrxPictureView::staticMetaObject)   ? ViewKind::Picture
                                                                    : ViewKind::Other;
    // None and Other are remembered too, so an unsupported class costs the full chain only the
    // first time.
    viewKinds.emplace_back(mo, kind);
    return kind;
}

// Positions are absolute: a band at 100 and a view at top 5 give a box at 105. grow is only ever
// raised, to the height below bandTop that the view needs. When box is given, it replaces all four
// of the view's own measures.
void Engine::State::renderView(TfrxView *view, double bandLeft, double bandTop, double bandHeight, bool clip,
                               QVector<PObject> &objs, double &grow, const Box *box)
{
    // A hidden view leaves before any of its handlers fire.
    if (!view->visible())
        return;
    const Nested rendering(renderingViews);
    current = view;
    // Runs before the geometry and value are read, so a position, size or text set by the handler
    // takes effect in this same pass.
    event(view->onBeforePrint(), view);
    const ViewKind kind = viewKind(view);
    // A memo's handler has to wait until its text has been made, which happens in the memo branch.
    // The kinds handled here get it before their value is evaluated.
    if (kind != ViewKind::Memo && kind != ViewKind::DmpMemo)
        event(view->onAfterData(), view);
    PObject o;
    o.left = bandLeft + (box ? box->left : view->left());
    o.top = bandTop + (box ? box->top : view->top());
    o.width = box ? box->width : view->width();
    o.height = box ? box->height : view->height();
    if (kind == ViewKind::DmpMemo) {
        // False ends the view here: no box is appended below and onAfterPrint does not fire.
        if (!renderDmpMemo(static_cast<TfrxDMPMemoView *>(view), bandTop, o, grow))
            return;
    } else if (kind == ViewKind::DmpLine) {
        renderDmpLine(static_cast<TfrxDMPLineView *>(view), bandTop, o);
    } else if (kind == ViewKind::Memo) {
        auto *memo = static_cast<TfrxMemoView *>(view);
        // Compiled on first use and kept per memo; compileMemo stores its result in memos, hence
        // the second lookup.
        auto it = memos.find(memo);
        if (it == memos.end()) {
            compileMemo(memo);
            it = memos.find(memo);
        }
        CompiledMemo &cm = *it;
        o.kind = PKind::Text;
        o.style = memoStyle(memo, cm);
        o.source = cm.source;
        // The value behind the text, if memoText supplies one. It stays null for flowed text and
        // while measuring. It feeds the highlight condition and the number stored with the box.
        Value sole;
        // A memo that another one flows to shows what did not fit there.
        const auto flowed = flowIn.isEmpty() ? flowIn.constEnd() : flowIn.constFind(memo);
        // An entry in flowIn counts even when its text is empty: the memo then prints nothing
        // instead of its own text. The memo that flows into this one must have been rendered
        // earlier.
        QString text = flowed != flowIn.constEnd() ? *flowed : memoText(memo, cm, measuring ? nullptr : &sole);
        if (!memo->onAfterData().isEmpty() && !measuring && haveProgram) {
            // The handler sees the text in the memo's Text; what it leaves there prints.
            const QString designed = memo->text();
            memo->setText(text);
            current = memo;
            event(memo->onAfterData(), memo);
            // Once the handler has changed the text, the old value no longer matches what prints,
            // so it is dropped rather than stored as the box's number.
            if (memo->text() != text) {
                text = memo->text();
                sole = Value();
            }
            // The handler's change belongs to this box alone, so the design goes back into the
            // memo afterwards.
            memo->setText(designed);
        }
        if (cm.highlight.isValid()) {
            // With no single value to test, the condition sees the text itself; when that is empty
            // as well, it sees null.
            conditionValue = sole.isNull() && !text.isEmpty() ? Value(text) : sole;
            bool on = false;
            try {
                on = cm.highlight.evaluate().toBool();
            } catch (const EAbort &) {
                // Caught ahead of the general handler so that an abort passes through without an
                // error line and without becoming StopRun.
                throw;
            } catch (const Exception &e) {
                report.addError(QStringLiteral("%1: %2").arg(memo->name(), e.message()));
                throw StopRun{};
            }
            // Replaces the style before anything is measured, so a highlight with a larger font
            // also widens, wraps or stretches the box by that font.
            if (on)
                o.style = highlightStyle(memo, cm);
        }
        // Values A, A, B print as A, blank, B. The measuring pass must not touch lastText, or the
        // real pass would find its own text there and print a blank.
        if (memo->suppressRepeated() && !measuring) {
            if (text == cm.lastText)
                text.clear();
            else
                cm.lastText = text;
        }
        // A reference into the report's style list, usable only while no style is added to it.
        const PStyle &st = out.style(o.style);
        // A box turned a quarter lays its text along its height, which stays as designed.
        const bool sideways = st.rotation == 90 || st.rotation == 270;
        // Adds back exactly what the wrap test below subtracts. Text 50 wide with paragraphGap 10
        // and gapX 2 gives a width of 64, an inner width of 60 and a limit of 50, so the text does
        // not wrap.
        if (memo->autoWidth() && !sideways)
            o.width = TextLayout::textWidth(text, st) + st.paragraphGap + 2 * st.gapX;
        const bool multi = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'\n' || c == u'\r'; });
        const double inner = o.width - 2 * st.gapX;
        QString flowRest; // the lines that go on in the memo FlowTo names
        // Decides whether the text needs laying out at all: only with line breaks, or with word
        // wrap on and text wider than the space left. Other text is treated as a single line.
        const bool mayWrap =
            !sideways &&
            (multi || (st.wordWrap && !text.isEmpty() && TextLayout::textWidth(text, st) > inner - st.paragraphGap));
        // Stretching only raises the height, never below the designed one. A single line needs its
        // line height, the line spacing and both vertical gaps.
        if (memo->stretchMode() != TfrxMemoView::smDontStretch && !sideways) {
            if (mayWrap) {
                const TextBlock b = TextLayout::layout(text, st, o.width, o.height);
                o.height = std::max(o.height, b.textHeight);
            } else {
                o.height = std::max(o.height, TextLayout::lineHeight(st.font) + st.lineSpacing + 2 * st.gapY);
            }
            grow = std::max(grow, o.top - bandTop + o.height);
        } else if (mayWrap && !st.overflow) {
            // Only the lines that fit the box are kept: text never runs into the band below.
            const TextBlock b = TextLayout::layout(text, st, o.width, o.height);
            // At least one line is kept, even in a box lower than a line.
            const qsizetype fit = std::max<qsizetype>(1, TextLayout::linesThatFit(o.height, st));
            // The tail starts at the first line that did not fit, so the receiving memo goes on
            // exactly where this one stops. It is cut before text is shortened below.
            if (!memo->flowTo().isEmpty())
                flowRest = b.lines.size() > fit ? TextLayout::cutBefore(text, st, b, fit).tail : QString();
            if (b.lines.size() > fit || (st.wordWrap && b.lines.size() > 1))
                text = TextLayout::textOfLines(text, st, b, 0, fit);
        }
        // Stored even when nothing is left over, so that the rest of an earlier row is overwritten
        // and cannot print again. A memo naming itself, or a name that is not a memo, is ignored.
        if (!memo->flowTo().isEmpty()) {
            auto *to = qobject_cast<TfrxMemoView *>(report.findObject(memo->flowTo()));
            if (to && to != memo)
                flowIn.insert(to, flowRest);
            flowRest.clear();
        }
        // The text is tested first so that a box blanked as a repeat carries no number either.
        if (!text.isEmpty() && sole.isNumeric()) {
            o.valueKind = sole.type() == Value::Type::DateTime ? PValueKind::DateTime : PValueKind::Number;
            // A Single's value is the number its box shows, seven significant digits.
            o.value = sole.isSingle() ? formatSingle(sole.doubleValue()).toDouble() : sole.toDouble();
        }
        o.text = std::move(text);
        // Rules are gathered apart from the text, because clipping below may still drop some and
        // they must follow the text box in the list.
        if (memo->underlines() && !measuring) {
            // A copy: adding the rule's style below may move the styles.
            const PStyle ls = out.style(o.style);
            const double lh = TextLayout::lineHeight(ls.font) + ls.lineSpacing;
            PStyle rule;
            rule.frame.color = ls.font.color;
            const int ruleStyle = out.styleIndex(rule);
            // With gapY 2, a line height of 18 and a box 60 high, the rules lie at 20, 38 and 56.
            // The lh > 0 test keeps the loop from running forever on a zero line height, and the
            // count limit bounds very tall boxes.
            for (double y = ls.gapY + lh; lh > 0 && y <= o.height + kTolerance && underlinesOut.size() < 10000;
                 y += lh) {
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
    } else if (kind == ViewKind::Line) {
        auto *lineView = static_cast<TfrxLineView *>(view);
        o.kind = PKind::Line;
        PStyle s;
        s.frame = frameOf(lineView->frame());
        s.mirror = mirrorOf(lineView);
        o.style = out.styleIndex(s);
        // A line that is not diagonal is snapped to its longer side: 100 by 3 becomes 100 by 0, a
        // level line. Absolute values are compared so that a negative extent is judged by its
        // length.
        if (!lineView->diagonal()) {
            if (std::abs(o.width) >= std::abs(o.height))
                o.height = 0;
            else
                o.width = 0;
        }
    } else if (kind == ViewKind::Shape) {
        auto *shape = static_cast<TfrxShapeView *>(view);
        o.kind = PKind::Shape;
        // Converted by number, so the two enumerations must keep matching values.
        o.shape = ShapeKind(int(shape->shape()));
        PStyle s;
        s.frame = frameOf(shape->frame());
        fillOf(shape, s);
        s.mirror = mirrorOf(shape);
        o.style = out.styleIndex(s);
    } else if (kind == ViewKind::Barcode2D) {
        auto *code = static_cast<TfrxBarcode2DView *>(view);
        // This branch and the others that return early append their own boxes, so they fire
        // onAfterPrint themselves and skip the clipping at the end. Where drawing is skipped while
        // measuring, the handler still fires.
        if (!measuring)
            renderBarcode2D(code, o, objs);
        event(view->onAfterPrint(), view);
        return;
    } else if (kind == ViewKind::Table) {
        auto *table = static_cast<TfrxTableObject *>(view);
        // Called in both passes, since the band needs the table's height before it can be placed.
        const double h = renderTable(table, o, objs);
        grow = std::max(grow, o.top - bandTop + h);
        event(view->onAfterPrint(), view);
        return;
    } else if (kind == ViewKind::Rich) {
        auto *rich = static_cast<TfrxRichView *>(view);
        renderRich(rich, o, objs);
        if (rich->stretchMode() != TfrxRichView::smDontStretch)
            grow = std::max(grow, o.top - bandTop + o.height);
        event(view->onAfterPrint(), view);
        return;
    } else if (kind == ViewKind::BarCode) {
        auto *bc = static_cast<TfrxBarCodeView *>(view);
        if (!measuring)
            renderBarCode(bc, o, objs);
        event(view->onAfterPrint(), view);
        return;
    } else if (kind == ViewKind::Cross) {
        auto *cv = static_cast<TfrxCrossView *>(view);
        // The table grows the band down to its last row.
        const double h = renderCross(cv, o, measuring ? nullptr : &objs);
        grow = std::max(grow, o.top - bandTop + h);
        event(view->onAfterPrint(), view);
        return;
    } else if (kind == ViewKind::Chart) {
        auto *chart = static_cast<TfrxChartView *>(view);
        if (!measuring)
            renderChart(chart, o, objs);
        event(view->onAfterPrint(), view);
        return;
    } else if (kind == ViewKind::CheckBox) {
        auto *cb = static_cast<TfrxCheckBoxView *>(view);
        if (!measuring)
            renderCheckBox(cb, o, objs);
        event(view->onAfterPrint(), view);
        return;
    } else if (kind == ViewKind::Gradient) {
        auto *gv = static_cast<TfrxGradientView *>(view);
        o.kind = PKind::Picture;
        o.picture = out.pictureIndex(gradientPicture(gv));
        PStyle s;
        s.frame = frameOf(gv->frame());
        s.mirror = mirrorOf(gv);
        o.style = out.styleIndex(s);
    } else if (kind == ViewKind::Picture) {
        auto *pic = static_cast<TfrxPictureView *>(view);
        o.kind = PKind::Picture;
        o.picture = out.pictureIndex(pic->picture());
        fitPicture(*pic, o);
        PStyle s;
        s.frame = frameOf(pic->frame());
        fillOf(pic, s);
        s.mirror = mirrorOf(pic);
        o.style = out.styleIndex(s);
    } else {
        // An unsupported kind gives no box, and its onAfterPrint does not fire.
        return;
    }
    // A negative bandHeight means there is no limit. In a band from 100 to 150, a box at 130 that
    // is 40 high is cut to 20, and one that starts below 150 gets height 0. Lines keep their
    // extent.
    if (clip && bandHeight >= 0 && o.top + o.height > bandTop + bandHeight && o.kind != PKind::Line)
        o.height = std::max(0.0, bandTop + bandHeight - o.top);
    // A memo cut at its band's bottom keeps only the rules that lie in what is left of it.
    const double boxBottom = o.top + o.height + kTolerance;
    underlinesOut.removeIf([boxBottom](const PObject &u) { return u.top > boxBottom; });
    // The text box goes in first and its rules after it; the list is then emptied so that the next
    // view does not inherit them.
    objs.append(std::move(o));
    objs.append(underlinesOut);
    underlinesOut.clear();
    event(view->onAfterPrint(), view);
}

// Looks for a value in a fixed order: the data field if a dataset and field are set, then the
// expression, then the fallback. A field that cannot be resolved gives a null value, not the
// fallback.
Value Engine::State::viewValue(TfrxValueView *view, const QString &fallback)
{
    if (view->dataSet() && !view->dataField().isEmpty()) {
        // The name lookup is done once per view; later rows go straight to the stored field entry.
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
    // Compiled once per view and evaluated afresh on each call.
    if (it == viewExprs.end()) {
        compiling = nullptr;
        it = viewExprs.insert(view, compileExpr(text, view));
    }
    try {
        return it->evaluate();
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        // As with a memo's highlight, one line naming the view is reported and the run stops.
        report.addError(QStringLiteral("%1: %2").arg(view->name(), e.message()));
        throw StopRun{};
    }
}

namespace {

// The Code 128 variants share one symbology; only variant C gets extra treatment, in barCodeBoxes.
// EAN-13 and EAN-8 share one as well, and the library tells them apart by the number of digits.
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

// Draws the gradient as a PNG. A linear one varies along one axis only, so a strip one pixel
// across is enough; the elliptic and rectangular ones need the full square.
QByteArray gradientPicture(const TfrxGradientView *g)
{
    // A small image that the painter stretches over the box: the gradient itself is smooth.
    const int n = 256;
    const bool vertical =
        g->gradientStyle() == TfrxGradientView::gsVertical || g->gradientStyle() == TfrxGradientView::gsVertCenter;
    const bool centred =
        g->gradientStyle() == TfrxGradientView::gsVertCenter || g->gradientStyle() == TfrxGradientView::gsHorizCenter;
    const bool radial =
        g->gradientStyle() == TfrxGradientView::gsElliptic || g->gradientStyle() == TfrxGradientView::gsRectangle;
    QImage img(radial ? n : vertical ? 1 : n, radial ? n : vertical ? n : 1, QImage::Format_RGB32);
    // Colours hold red in the lowest byte, so 0x0000FF is red. No colour is taken as white.
    auto rgb = [](int c) {
        c = plainColor(c);
        if (c == kColorNone)
            c = 0xFFFFFF;
        return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    };
    const QColor a = rgb(g->beginColor()), b = rgb(g->endColor());
    // Blends each channel on its own: from 0 to 200 at t = 0.25 gives 50. Clamping keeps rounding
    // from pushing a channel out of its range.
    auto mix = [&](double t) {
        t = std::clamp(t, 0.0, 1.0);
        return qRgb(int(a.red() + (b.red() - a.red()) * t), int(a.green() + (b.green() - a.green()) * t),
                    int(a.blue() + (b.blue() - a.blue()) * t));
    };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            double t;
            if (radial) {
                // Pixel centres are mapped to -1..1 around the middle, so the picture is
                // symmetrical: the first pixel is at about -0.996 and the last at 0.996.
                const double dx = (x + 0.5) / n * 2 - 1, dy = (y + 0.5) / n * 2 - 1;
                // Dividing by the root of two makes t reach 1 at the corners, so the middle of a
                // side is at about 0.71. The other form takes the larger distance, which gives
                // nested rectangles. In both, the begin colour is at the centre.
                t = g->gradientStyle() == TfrxGradientView::gsElliptic ? std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0)
                                                                       : std::max(std::abs(dx), std::abs(dy));
            } else {
                // For the centred styles t is folded: 0.25 becomes 0.5, 0.5 becomes 1 and 0.75
                // becomes 0.5. The begin colour is therefore at both edges and the end colour in
                // the middle.
                t = (vertical ? y + 0.5 : x + 0.5) / n;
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

// The view's own text is used when it has neither a field nor an expression. A value that cannot
// be encoded adds an error line but does not stop the run.
void Engine::State::renderBarCode(TfrxBarCodeView *bc, const PObject &box, QVector<PObject> &objs)
{
    if (const QString error = barCodeBoxes(*bc, viewValue(bc, bc->text()).toString(), box, out, objs); !error.isEmpty())
        report.addError(error);
}

// Has the symbol library lay the code out as rectangles and strings, then scales both to the box.
// Empty text is no error: nothing is drawn and nothing is reported.
QString barCodeBoxes(const TfrxBarCodeView &view, const QString &text, const PObject &box, PreparedReport &out,
                     QVector<PObject> &objs)
{
    const TfrxBarCodeView *bc = &view;
    if (text.isEmpty())
        return {};
    // The deleter frees the symbol on each way out, including the error return, which copies the
    // message into its string first.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> sym(ZBarcode_Create(), ZBarcode_Delete);
    if (!sym)
        return {};
    sym->symbology = zintSymbology(bc->barType());
    sym->input_mode = UNICODE_MODE;
    sym->show_hrt = bc->showText() ? 1 : 0;
    QString data = text;
    // Spaces that group the digits are dropped, so "12 34" is encoded as "1234".
    if (bc->barType() == TfrxBarCodeView::bcCode128C)
        data.remove(QLatin1Char(' '));
    const QByteArray utf8 = data.toUtf8();
    // Turned counter-clockwise, as memos are; the symbol library turns clockwise.
    int rotation = ((bc->rotation() % 360) + 360) % 360;
    // Rounds down to a quarter turn: 100 becomes 90. The line above has already brought negative
    // angles into range, -90 becoming 270.
    rotation = rotation - rotation % 90;
    // Result codes below ZINT_ERROR are warnings, and the symbol is still drawn. The second call
    // turns a counter-clockwise 90 into a clockwise 270.
    int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    if (rc < ZINT_ERROR)
        rc = ZBarcode_Buffer_Vector(sym.get(), (360 - rotation) % 360);
    if (rc >= ZINT_ERROR || !sym->vector || sym->vector->width <= 0 || sym->vector->height <= 0) {
        // A value the symbology cannot encode (letters in EAN-13, say): the line names the object.
        return QStringLiteral("%1: %2").arg(bc->name(), QString::fromLatin1(sym->errtxt));
    }
    const zint_vector &v = *sym->vector;
    // The two scales are independent, so the symbol fills the box whatever its proportions: 100 by
    // 100 in a box of 200 by 50 gives 2 and 0.5. The size check above rules out division by zero.
    const double sx = box.width / v.width, sy = box.height / v.height;
    PStyle bar;
    // Black fill without a frame: a frame line would widen the bars and narrow the gaps between
    // them.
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
        // The text box as the symbol lays it unturned: along the baseline from its anchor by
        // the alignment, from a font size above the baseline to a quarter of it below. Its
        // corners are turned with the bars, and the box drawn turned the same way.
        const int turn = ((s->rotation % 360) + 360) % 360; // clockwise
        const bool sideways = turn == 90 || turn == 270;
        // A string without a width of its own spans the symbol. Turned a quarter, it runs along
        // the symbol's height instead.
        const double along = s->width > 0 ? s->width : sideways ? v.height : v.width;
        const double u0 = s->halign == 1 ? 0 : s->halign == 2 ? -along : -along / 2;
        // Written out for quarter turns so that the corners come out exact, free of rounding from
        // trigonometric functions.
        const double cosT = turn == 0 ? 1 : turn == 180 ? -1 : 0, sinT = turn == 90 ? 1 : turn == 270 ? -1 : 0;
        double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
        // Turns the four corners and keeps their bounds. A centred string at (50, 60), 40 wide
        // with size 8, covers x 30..70 and y 52..62 unturned; turned by 90 it covers x 48..58 and
        // y 40..80.
        for (const double u : {u0, u0 + along})
            for (const double w : {-double(s->fsize), 0.25 * s->fsize}) {
                const double x = s->x + u * cosT - w * sinT, y = s->y + u * sinT + w * cosT;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        PStyle st;
        // The letters' height lies across the text, so a sideways string scales by sx. The factor
        // converts 96 per inch to points: size 16 at scale 1 gives 12 points, and 1 point is the
        // least.
        st.font.size = std::max(1.0, s->fsize * (sideways ? sx : sy) * 72.0 / 96.0);
        st.hAlign = s->halign == 1 ? HAlign::Left : s->halign == 2 ? HAlign::Right : HAlign::Center;
        st.gapX = st.gapY = 0;
        st.lineSpacing = 0;
        st.wordWrap = false;
        // Back from clockwise to the counter-clockwise angle that styles use: 90 becomes 270.
        st.rotation = (360 - turn) % 360;
        PObject o;
        o.kind = PKind::Text;
        o.style = out.styleIndex(st);
        o.left = box.left + x0 * sx;
        o.top = box.top + y0 * sy;
        o.width = (x1 - x0) * sx;
        o.height = (y1 - y0) * sy;
        o.text = QString::fromUtf8(reinterpret_cast<const char *>(s->text), s->length);
        objs.append(o);
    }
    return {};
}

namespace {

// One run of a cross-tab along one direction: a value of every level (a leaf), the subtotal
// of a group (the values of the levels above it), or the grand total (no values).
using CrossSlot = QStringList;

// The runs in order: each leaf, after the last leaf of a group its subtotal (innermost first),
// and the grand total at the end; totals only when shown.
QVector<CrossSlot> crossSlots(const QVector<QStringList> &leaves, int levels, bool totals)
{
    QVector<CrossSlot> out;
    for (qsizetype i = 0; i < leaves.size(); ++i) {
        out.append(leaves[i]);
        if (!totals)
            continue;
        // Looks ahead one leaf to see which groups end here. With two levels, the leaves A1, A2,
        // B1 give A1, A2, total of A, B1, total of B, grand total. Leaves of a group must be
        // adjacent. With one level the loop does nothing and only the grand total is added.
        for (int k = levels - 1; k >= 1; --k) {
            if (i + 1 < leaves.size() && leaves[i + 1].mid(0, k) == leaves[i].mid(0, k))
                break; // this group goes on, and so do the ones around it
            out.append(leaves[i].mid(0, k));
        }
    }
    if (totals)
        out.append(CrossSlot());
    return out;
}

// A heading over runs [first, first + count) and levels [level, level + depth).
struct CrossHeading {
    qsizetype first, count;
    int level, depth;
    QString text;
};

// The headings of each level, level by level: a value over the runs of its group (its
// subtotal included), "合计" from the level a total belongs to down to the last level.
QVector<CrossHeading> crossHeadings(const QVector<CrossSlot> &runs, int levels)
{
    QVector<CrossHeading> out;
    for (int k = 0; k < levels; ++k)
        for (qsizetype i = 0; i < runs.size();) {
            const CrossSlot &at = runs[i];
            if (at.size() > k) {
                qsizetype e = i + 1;
                // Compares the whole path down to this level, so a value 1 under A does not merge
                // with a 1 under B next to it.
                while (e < runs.size() && runs[e].size() > k && runs[e].mid(0, k + 1) == at.mid(0, k + 1))
                    ++e;
                out.append({i, e - i, k, 1, at[k]});
                i = e;
            } else {
                // A total gets its heading once, at the level equal to its length, and that
                // heading reaches down to the last level. At deeper levels the run is passed over,
                // since it is already covered.
                if (at.size() == k)
                    out.append({i, 1, k, levels - k, QStringLiteral("合计")});
                ++i;
            }
        }
    return out;
}

} // namespace

// Reads the whole dataset, sums it, and lays out the grid. Returns the table's height, and 0 when
// it cannot be built. A null objs only measures, yet the data is still read, as the height depends
// on the number of rows found.
double Engine::State::renderCross(TfrxCrossView *cv, const PObject &box, QVector<PObject> *objs)
{
    TfrxDataSet *ds = cv->dataSet();
    const QStringList rf = cv->rowFields()->names(), cf = cv->columnFields()->names(), vf = cv->cellFields()->names();
    if (!ds || rf.isEmpty() || cf.isEmpty() || vf.isEmpty())
        return 0;
    ensureInit(ds);
    // Stops at the first missing field, so one error line is added for the list, not one for each
    // wrong name.
    auto indices = [&](const QStringList &names, QVector<int> &into) {
        for (const QString &name : names) {
            into.append(ds->fieldIndex(name));
            if (into.last() < 0) {
                const QString who = cv->name().isEmpty() ? cv->className() : cv->name();
                report.addError(QStringLiteral("%1: 字段不存在: %2.\"%3\"").arg(who, ds->userName(), name));
                return false;
            }
        }
        return true;
    };
    QVector<int> ri, ci, vi;
    if (!indices(rf, ri) || !indices(cf, ci) || !indices(vf, vi))
        return 0;
    const int nr = int(ri.size()), nc = int(ci.size()), nv = int(vi.size());
    // Read the rows without disturbing a band that is walking the same dataset. Every row adds
    // to its cell and to each subtotal and total over it: all prefixes of its row values
    // against all prefixes of its column values.
    TfrxDataSet::Mark at;
    const bool marked = ds->mark(at);
    QVector<QStringList> rows, cols;
    QSet<QStringList> rowSeen, colSeen;
    QHash<QString, double> sums;
    const QChar unit(0x1F), part(0x1E);
    // The list sizes are part of the key because joining no values and joining one empty value
    // give the same string. Without them, the grand total would mix with the subtotal of an empty
    // value.
    auto key = [&](const QStringList &r, const QStringList &c, int v) {
        return r.join(unit) + part + QString::number(r.size()) + part + c.join(unit) + part +
               QString::number(c.size()) + part + QString::number(v);
    };
    for (ds->first(); !ds->eof(); ds->next()) {
        QStringList r, c;
        for (int i : ri)
            r.append(ds->displayText(i));
        for (int i : ci)
            c.append(ds->displayText(i));
        // The set answers quickly whether a combination is new; the list keeps the order in which
        // the combinations came.
        if (!rowSeen.contains(r)) {
            rowSeen.insert(r);
            rows.append(r);
        }
        if (!colSeen.contains(c)) {
            colSeen.insert(c);
            cols.append(c);
        }
        for (int v = 0; v < nv; ++v) {
            const double value = Value::fromVariant(ds->value(vi[v])).toDouble();
            // Two row fields and one column field give 3 times 2, so each value is added to 6
            // sums. Full lengths address the cell itself, and a = b = 0 the grand total.
            for (int a = 0; a <= nr; ++a)
                for (int b = 0; b <= nc; ++b)
                    sums[key(r.mid(0, a), c.mid(0, b), v)] += value;
        }
        if (rows.size() > 1000 || cols.size() > 100)
            break; // beyond any page; the table shows what it has
    }
    if (marked)
        ds->restore(at);
    // Headings in the order the report's groups use, level by level: Chinese (PRC) collation,
    // letter case ignored, numbers by value ("9" before "10").
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // The first level that differs decides. Names that compare equal keep their order from the
    // data, because the sorts below are stable.
    auto byLevels = [&](const QStringList &a, const QStringList &b) {
        for (qsizetype k = 0; k < a.size(); ++k)
            if (const int d = collator.compare(a[k], b[k]))
                return d < 0;
        return false;
    };
    std::stable_sort(rows.begin(), rows.end(), byLevels);
    std::stable_sort(cols.begin(), cols.end(), byLevels);
    const bool totals = cv->showTotals();
    // Needs the sorted lists, since crossSlots finds the end of a group by comparing neighbouring
    // leaves.
    const QVector<CrossSlot> rowSlots = crossSlots(rows, nr, totals), colSlots = crossSlots(cols, nc, totals);
    // Above the cells: a line per column level, and the cell fields' names when there are several.
    const int headRows = nc + (nv > 1 ? 1 : 0);
    // Two row fields, three column runs and two cell fields make 2 + 3 * 2 = 8 columns, each 50
    // wide in a box of 400. Row height is fixed, so the box's own height plays no part.
    const int ncols = nr + int(colSlots.size()) * nv;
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
        // Takes grid positions and spans, with height before width, and converts them to page
        // units.
        auto cell = [&](int r, int c, int height, int width, const QString &text, bool number) {
            PObject o;
            o.kind = PKind::Text;
            o.style = number ? numStyle : textStyle;
            o.left = box.left + c * cw;
            o.top = box.top + r * rh;
            o.width = width * cw;
            o.height = height * rh;
            o.text = text;
            objs->append(o);
        };
        cell(0, 0, headRows, nr, QString(), false);
        // A run covers nv grid columns, so both its start and its span are multiplied by nv, after
        // the nr columns of row headings.
        for (const CrossHeading &h : crossHeadings(colSlots, nc))
            cell(h.level, nr + int(h.first) * nv, h.depth, int(h.count) * nv, h.text, false);
        if (nv > 1)
            for (qsizetype s = 0; s < colSlots.size(); ++s)
                for (int v = 0; v < nv; ++v)
                    cell(nc, nr + int(s) * nv + v, 1, 1, vf[v], false);
        const QVector<CrossHeading> rowHeadings = crossHeadings(rowSlots, nr);
        for (qsizetype i = 0; i < rowSlots.size(); ++i) {
            const int y = headRows + int(i);
            for (const CrossHeading &h : rowHeadings)
                if (h.first == i)
                    cell(y, h.level, int(h.count), h.depth, h.text, false);
            for (qsizetype s = 0; s < colSlots.size(); ++s)
                for (int v = 0; v < nv; ++v) {
                    // Runs for subtotals are shorter lists, which match the prefix keys summed
                    // above. A combination with no data stays blank, while a sum of zero is
                    // printed.
                    auto it = sums.constFind(key(rowSlots[i], colSlots[s], v));
                    cell(y, nr + int(s) * nv + v, 1, 1, it == sums.constEnd() ? QString() : Value(*it).toString(),
                         true);
                }
        }
    }
    // Computed the same way with or without drawing, so both passes agree.
    return (headRows + int(rowSlots.size())) * rh;
}

// The value overrides the designed state only when an expression or a field is set. Among strings,
// only "true" in any letter case and "1" count as checked, so "yes" does not; null is unchecked.
void Engine::State::renderCheckBox(TfrxCheckBoxView *cb, const PObject &box, QVector<PObject> &objs)
{
    const Value v = viewValue(cb, QString());
    bool checked = cb->checked();
    if (!cb->expression().trimmed().isEmpty() || (cb->dataSet() && !cb->dataField().isEmpty()))
        checked = v.isString() ? (v.stringValue().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                                  v.stringValue() == QLatin1String("1"))
                               : !v.isNull() && v.toBool();
    checkBoxBoxes(*cb, checked, box, out, objs);
}

// Draws the frame first and the mark over it, as separate boxes.
void checkBoxBoxes(const TfrxCheckBoxView &view, bool checked, const PObject &box, PreparedReport &out,
                   QVector<PObject> &objs)
{
    const TfrxCheckBoxView *cb = &view;
    PObject frame = box;
    frame.kind = PKind::Shape;
    frame.shape = ShapeKind::Rectangle;
    PStyle fs;
    fs.frame = frameOf(cb->frame());
    // A frame without a colour is drawn in black here, so the box keeps its outline.
    if (fs.frame.color == kColorNone)
        fs.frame.color = 0;
    fillOf(cb, fs);
    frame.style = out.styleIndex(fs);
    objs.append(frame);
    // An unchecked box is its frame alone, except for csLineCross, which still gets a stroke.
    if (!checked && cb->checkStyle() != TfrxCheckBoxView::csLineCross)
        return;
    // The mark, inside the box with a margin of a fifth.
    PStyle ms;
    // A tenth of the shorter side, and at least 1: a box of 20 gets strokes 2 wide.
    ms.frame.width = std::max(1.0, std::min(box.width, box.height) / 10);
    ms.frame.color = plainColor(cb->checkColor()) == kColorNone ? 0 : plainColor(cb->checkColor());
    const int markStyle = out.styleIndex(ms);
    // A box 20 wide leaves 4 on each side, so the mark is 12 wide.
    const double mx = box.width / 5, my = box.height / 5;
    const double l = box.left + mx, t = box.top + my, w = box.width - 2 * mx, h = box.height - 2 * my;
    // Takes two end points but stores a start and an extent. A stroke that rises to the right has
    // a negative height, so the sign must be kept.
    auto stroke = [&](double x1, double y1, double x2, double y2) {
        PObject o;
        o.kind = PKind::Line;
        o.style = markStyle;
        o.left = x1;
        o.top = y1;
        o.width = x2 - x1;
        o.height = y2 - y1;
        objs.append(o);
    };
    if (!checked) { // csLineCross unchecked: a single stroke
        stroke(l, t + h / 2, l + w, t + h / 2);
        return;
    }
    switch (cb->checkStyle()) {
    case TfrxCheckBoxView::csCross:
    case TfrxCheckBoxView::csLineCross:
        stroke(l, t, l + w, t + h);
        stroke(l, t + h, l + w, t);
        break;
    case TfrxCheckBoxView::csCheck:
        // In a mark area of 12 by 12 the tick runs from (0, 6.6) down to (4.8, 12) and up to (12,
        // 0). The two strokes share their lower point, so they join.
        stroke(l, t + h * 0.55, l + w * 0.4, t + h);
        stroke(l + w * 0.4, t + h, l + w, t);
        break;
    case TfrxCheckBoxView::csPlus:
        stroke(l + w / 2, t, l + w / 2, t + h);
        stroke(l, t + h / 2, l + w, t + h / 2);
        break;
    }
}

} // namespace mzsf::reporting
