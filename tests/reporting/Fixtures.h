#pragma once

#include "reporting/TfrxReport.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace fixtures {

// A window-like owner with a statistics dataset under the alias "frxDBDataset1".
struct Window {
    std::unique_ptr<mzsf::TComponent> form = std::make_unique<mzsf::TComponent>();
    mzsf::reporting::TfrxReport *report;
    mzsf::reporting::TfrxMemoryDataSet *data;
    QStringList boxes; // error box texts shown

    Window();
    ~Window();
    // Rows of (项目类型, Expr1001); totals as currency.
    void fill(int rows);
    void load(const QString &xml);
};

// A definition file: root attributes, the Datasets entries, and the page content.
QString definition(const QString &pageContent, const QString &rootAttrs = {},
                   const QStringList &datasets = {QStringLiteral("frxDBDataset1")});

// All texts of a prepared page, in order.
QStringList texts(const mzsf::reporting::PreparedReport &r, int page);

} // namespace fixtures
