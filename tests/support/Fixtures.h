#pragma once

// Report fixtures shared by the tests and benchmarks of the report layers.

#include "ScopedHook.h"

#include "db/TDataSet.h"
#include "reporting/TfrxReport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace fixtures {

// Takes the report error boxes shown while it lives, each with the caption 错误.
struct ErrorBoxes {
    QStringList texts;
    ErrorBoxes();

private:
    ScopedHook<mzsf::reporting::ErrorBoxHandler> m_hook;
};

// A window-like owner with a statistics dataset under the alias "frxDBDataset1".
struct Window {
    std::unique_ptr<mzsf::TComponent> form = std::make_unique<mzsf::TComponent>();
    mzsf::reporting::TfrxReport *report;
    mzsf::reporting::TfrxMemoryDataSet *data;
    ErrorBoxes shown;
    QStringList &boxes = shown.texts; // error box texts shown

    Window();
    // Rows of (项目类型, Expr1001): "项目0001" with `digits` digits, totals as currency.
    void fill(int rows, int digits = 4);
    void load(const QString &xml);
};

// The statistics statement's result as a data set: 项目类型 and its total Expr1001.
class StatisticsResult : public mzsf::TDataSet {
public:
    using TDataSet::TDataSet;
    std::vector<mzsf::TRecord> rows;
    QString failure; // opening raises EDatabaseError with it
    int opens = 0;

protected:
    void openCursor(std::vector<mzsf::db::ColumnDesc> &columns, std::vector<mzsf::TRecord> &records) override;
};

// A window with the statistics query ADOQuery1 under the report alias frxDBDataset1.
struct QueryWindow {
    mzsf::TComponent form;
    StatisticsResult *query = new StatisticsResult(&form);
    mzsf::reporting::TfrxDBDataset *alias = new mzsf::reporting::TfrxDBDataset(&form);
    mzsf::reporting::TfrxReport *report = new mzsf::reporting::TfrxReport(&form);
    QueryWindow();
};

// A definition file: root attributes, the Datasets entries, and the page content.
QString definition(const QString &pageContent, const QString &rootAttrs = {},
                   const QStringList &datasets = {QStringLiteral("frxDBDataset1")});

// The page layout of the definition the window carries: header, master data with the two
// field memos, footer, and a title memo.
const QString &carriedPage();

// All texts of a prepared page, in order.
QStringList texts(const mzsf::reporting::PreparedReport &r, int page);

// Metafiles of 100 x 50 pixels, the left half red, the right half blue, as a drawing program
// writes them: an enhanced one (EMF), and a placeable Windows one (WMF) at 96 pixels an inch.
// With `selectsUnmade`, the enhanced one selects an object it never made, which the converter
// refuses; with `scale`, it was recorded on a device of that many times the screen's pixels
// (a printer), its bounds and drawing in those pixels, its frame the same.
QByteArray enhancedMetafile(bool selectsUnmade = false, int scale = 1);
QByteArray windowsMetafile();

} // namespace fixtures
