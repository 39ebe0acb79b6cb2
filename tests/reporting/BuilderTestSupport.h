// Helpers shared by the page builder's tests (Builder*Tests.cpp).

#pragma once

#include "Fixtures.h"

#include "reporting/DesignPage.h"
#include "reporting/Fr3Format.h"
#include "reporting/TextLayout.h"
#include "reporting/TfrxReport.h"

#include <QRegularExpression>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::definition;
using fixtures::texts;

namespace {

constexpr double mm = kUnitsPerMm;

inline const PObject *find(const PreparedReport &r, int page, const QString &text)
{
    for (const PObject &o : r.page(page).objects)
        if (o.kind == PKind::Text && o.text == text)
            return &o;
    return nullptr;
}

inline QString memo(const QString &name, const QString &text, double left = 0, double top = 0, double width = 200,
                    double height = 18, const QString &extra = {})
{
    return QStringLiteral(
               "<TfrxMemoView Name=\"%1\" Left=\"%3\" Top=\"%4\" Width=\"%5\" Height=\"%6\" Text=\"%2\" %7/>")
        .arg(name, text.toHtmlEscaped())
        .arg(left)
        .arg(top)
        .arg(width)
        .arg(height)
        .arg(extra);
}

} // namespace

namespace {

// Every line of every text box shows whole: its cell, ascent to descent, lies inside the box,
// as the painter lays it out. Returns how many lines were looked at.
inline int expectEveryLineVisible(const PreparedReport &r)
{
    int seen = 0;
    for (int p = 0; p < r.count(); ++p)
        for (const PObject &o : r.page(p).objects) {
            if (o.kind != PKind::Text || o.text.isEmpty())
                continue;
            const PStyle &st = r.style(o.style);
            const TextBlock b = TextLayout::layout(o.text, st, o.width, o.height);
            for (const LaidLine &l : b.lines) {
                const double top = l.baseline - TextLayout::ascent(st.font);
                EXPECT_GE(top, -1e-6) << o.text.toStdString();
                EXPECT_LE(top + TextLayout::lineHeight(st.font), o.height + 1e-6)
                    << o.text.toStdString() << " on page " << p + 1;
                ++seen;
            }
        }
    return seen;
}

} // namespace

namespace {

// A definition on a short page: 80 mm (302.36 units) of room between the margins.
inline QString shortPage(const QString &content, const QStringList &datasets)
{
    QString xml = definition(content, {}, datasets);
    xml.replace(QStringLiteral("PaperHeight=\"297\""), QStringLiteral("PaperHeight=\"100\""));
    return xml;
}

inline TfrxMemoryDataSet *groupedItems(fixtures::Window &w, const QList<std::pair<QString, int>> &groups)
{
    auto *ds = new TfrxMemoryDataSet(w.form.get());
    ds->setName(QStringLiteral("Items"));
    ds->setFields({QStringLiteral("组"), QStringLiteral("值")});
    int value = 1;
    for (const auto &[g, n] : groups)
        for (int i = 0; i < n; ++i)
            ds->addRow({Variant(g), Variant(value++)});
    return ds;
}

// Page and top of the first text box holding `text`.
inline std::pair<int, double> where(const PreparedReport &r, const QString &text)
{
    for (int p = 0; p < r.count(); ++p)
        for (const PObject &o : r.page(p).objects)
            if (o.kind == PKind::Text && o.text == text)
                return {p, o.top};
    return {-1, 0};
}

} // namespace
