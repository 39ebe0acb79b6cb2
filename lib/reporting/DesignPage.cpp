#include "reporting/DesignPage.h"

#include "component/Persistent.h"
#include "reporting/ObjectViews.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxReport.h"
#include "reporting/ViewDrawing.h"
#include "reporting/ViewStyle.h"

#include <optional>

namespace mzsf::reporting {

namespace {

// The value an expression stands for when it is a literal: a quoted string, a number, True or
// False. Anything else needs data the designer does not have.
std::optional<QString> literalOf(QString expr)
{
    expr = expr.trimmed();
    if (expr.startsWith(QLatin1Char('[')) && expr.endsWith(QLatin1Char(']')))
        expr = expr.mid(1, expr.size() - 2).trimmed();
    if (expr.size() >= 2 && expr.startsWith(QLatin1Char('\'')) && expr.endsWith(QLatin1Char('\''))) {
        QString inner = expr.mid(1, expr.size() - 2);
        if (inner.remove(QLatin1String("''")).contains(QLatin1Char('\'')))
            return std::nullopt;
        return expr.mid(1, expr.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    }
    bool number = false;
    expr.toDouble(&number);
    if (number || expr.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
        expr.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return expr;
    return std::nullopt;
}

// What a value view shows on the designer's page: its literal value, else a sample.
QString designValue(const TfrxValueView &view, const QString &text, bool textIsLiteral, const QString &sample)
{
    if ((view.dataSet() || !view.dataSetName().isEmpty()) && !view.dataField().isEmpty())
        return sample;
    if (!view.expression().trimmed().isEmpty())
        return literalOf(view.expression()).value_or(sample);
    return textIsLiteral ? text : sample;
}

// The boxes of a view drawn from its value, as it prints; false when it has none to draw (a
// value its symbology cannot encode), and the page keeps its placeholder.
bool addDrawnView(PreparedReport &out, PPage &page, const TfrxView &view, const PObject &box)
{
    QVector<PObject> objs;
    QString error;
    if (auto *bc = qobject_cast<const TfrxBarCodeView *>(&view)) {
        bool digits = false;
        switch (bc->barType()) {
        case TfrxBarCodeView::bcCode128C:
        case TfrxBarCodeView::bcCodeEAN13:
        case TfrxBarCodeView::bcCodeEAN8:
        case TfrxBarCodeView::bcCodeUPC_A:
        case TfrxBarCodeView::bcCode_2_5_interleaved: digits = true; break;
        default: break;
        }
        const QString sample = digits ? QStringLiteral("12345678") : QStringLiteral("ABC123");
        error = barCodeBoxes(*bc, designValue(*bc, bc->text(), true, sample), box, out, objs);
    } else if (auto *code = qobject_cast<const TfrxBarcode2DView *>(&view)) {
        const QString encoding = code->barProperties()->encoding();
        const bool digits = encoding.endsWith(QLatin1String("Numeric"), Qt::CaseInsensitive) &&
                            !encoding.endsWith(QLatin1String("Alphanumeric"), Qt::CaseInsensitive);
        const QString sample = digits ? QStringLiteral("12345678") : QStringLiteral("ABC123");
        // [expressions] in the text are filled in from data when it prints.
        const QString value = designValue(*code, code->text(), !code->text().contains(QLatin1Char('[')), sample);
        error = barcode2DBoxes(*code, value, box, out, objs);
    } else if (auto *cb = qobject_cast<const TfrxCheckBoxView *>(&view)) {
        const QString value = designValue(*cb, cb->checked() ? QStringLiteral("True") : QStringLiteral("False"), true,
                                          QStringLiteral("True"));
        bool number = false;
        const double n = value.toDouble(&number);
        checkBoxBoxes(*cb, number ? n != 0 : value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0, box, out,
                      objs);
    } else {
        return false;
    }
    if (!error.isEmpty() || objs.isEmpty())
        return false;
    page.objects.append(objs);
    return true;
}

void addView(PreparedReport &out, PPage &page, const TfrxView &view, const QRectF &r)
{
    PObject o;
    o.left = r.left();
    o.top = r.top();
    o.width = r.width();
    o.height = r.height();
    o.source = out.sourceIndex(view.name());
    if (addDrawnView(out, page, view, o))
        return;
    PStyle s;
    s.frame = frameOf(view.frame());
    fillOf(&view, s);
    s.mirror = mirrorOf(&view);
    if (auto *memo = qobject_cast<const TfrxMemoView *>(&view)) {
        // The page shows the memo's text as written, so a display format has nothing to do.
        s = memoLooks(memo);
        s.formatKind = 0;
        s.format.clear();
        o.kind = PKind::Text;
        o.text = memo->text();
    } else if (auto *line = qobject_cast<const TfrxLineView *>(&view)) {
        o.kind = PKind::Line;
        s.fill = kColorNone;
        if (!line->diagonal()) {
            if (std::abs(o.width) >= std::abs(o.height))
                o.height = 0;
            else
                o.width = 0;
        }
    } else if (auto *shape = qobject_cast<const TfrxShapeView *>(&view)) {
        o.kind = PKind::Shape;
        o.shape = ShapeKind(int(shape->shape()));
    } else if (auto *pic = qobject_cast<const TfrxPictureView *>(&view)) {
        o.kind = PKind::Picture;
        o.picture = out.pictureIndex(pic->picture());
        fitPicture(*pic, o);
    } else {
        // A view whose drawing the builder makes from data (a bar code, a check box) shows its
        // frame and fill, and its class in the middle.
        o.kind = PKind::Text;
        QString name = view.className();
        if (name.startsWith(QStringLiteral("Tfrx")))
            name.remove(0, 4);
        if (name.endsWith(QStringLiteral("View")))
            name.chop(4);
        o.text = name;
        s.hAlign = HAlign::Center;
        s.vAlign = VAlign::Center;
        s.font.color = 0x808080;
    }
    // A view of a named style shows the style's looks, as it prints.
    if (const auto *report = qobject_cast<const TfrxReport *>(view.owner()); report && !view.style().isEmpty())
        if (const TfrxStyleItem *style = report->findStyle(view.style())) {
            if (qobject_cast<const TfrxMemoView *>(&view))
                s.font = fontOf(style->font());
            s.frame = frameOf(style->frame());
            if (o.kind != PKind::Line) {
                // A brush of the style's colours, as the builder gives the view.
                const TfrxBrushFill *f = style->fill();
                s.fillStyle = {};
                s.fill = f->style() == TfrxBrushFill::bsClear ? kColorNone : plainColor(style->fillColor());
                if (f->style() > TfrxBrushFill::bsClear) {
                    s.fillStyle.kind = FillKind::Hatch;
                    s.fillStyle.style = std::uint8_t(f->style() - TfrxBrushFill::bsHorizontal);
                    s.fillStyle.color2 = plainColor(f->foreColor());
                }
            }
        }
    o.style = out.styleIndex(s);
    page.objects.push_back(std::move(o));
}

QPointF contentOrigin(const TfrxReportPage &page)
{
    return {page.leftMargin() * kUnitsPerMm, page.topMargin() * kUnitsPerMm};
}

} // namespace

QRectF paperRect(const TfrxReportPage &page, const TfrxComponent &object)
{
    QPointF at = contentOrigin(page);
    for (const TfrxComponent *c = &object; c && c != &page; c = c->parentObject())
        at += QPointF(c->left(), c->top());
    return {at, QSizeF(object.width(), object.height())};
}

PreparedReport designPage(const TfrxReportPage &page, std::vector<DesignBox> *boxes)
{
    PreparedReport out;
    out.addPage(page.paper());
    PPage &target = out.page(0);
    std::vector<DesignBox> views;
    for (TfrxComponent *child : page.objects()) {
        const QRectF r = paperRect(page, *child);
        if (qobject_cast<TfrxBand *>(child)) {
            if (boxes)
                boxes->push_back({child, r});
            for (TfrxComponent *v : child->objects())
                views.push_back({v, paperRect(page, *v)});
        } else {
            views.push_back({child, r});
        }
    }
    for (const DesignBox &b : views) {
        if (auto *view = qobject_cast<TfrxView *>(b.object))
            addView(out, target, *view, b.rect);
        if (boxes)
            boxes->push_back(b);
    }
    return out;
}

} // namespace mzsf::reporting
