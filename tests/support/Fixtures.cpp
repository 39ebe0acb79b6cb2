/*
 * Builds the windows, data sets and definition texts that report tests run on, and reads texts
 * back from the prepared pages. One window holds its rows in memory and the other goes through a
 * query, but both offer the same alias with the fields 项目类型 and Expr1001, so one definition text
 * suits either. A page such as carriedPage is wrapped by definition and then loaded into a report.
 */
#include "Fixtures.h"

#include "core/Variant.h"

#include <gtest/gtest.h>

namespace fixtures {

using namespace mzsf;
using namespace mzsf::reporting;

ErrorBoxes::ErrorBoxes()
    : m_hook(setErrorBoxHandler, errorBoxHandler, [this](const ReportErrorBox &b) {
          EXPECT_EQ(b.caption, QStringLiteral("错误"));
          texts.append(b.text);
      })
{
}

Window::Window()
{
    form->setName(QStringLiteral("Form1"));
    // The form is passed as owner to the report and the data set; Window itself holds plain
    // pointers and deletes neither.
    report = new TfrxReport(form.get());
    report->setName(QStringLiteral("frxReport1"));
    data = new TfrxMemoryDataSet(form.get());
    data->setName(QStringLiteral("frxDBDataset1"));
    data->setUserName(QStringLiteral("frxDBDataset1"));
    data->setFields({QStringLiteral("项目类型"), QStringLiteral("Expr1001")});
}

void Window::fill(int rows, int digits)
{
    // Clearing first lets a test call fill again without adding to the earlier rows.
    data->clearRows();
    // Row i holds i + 1 units and a half: the first total is 15000, or 1.50, and the second 25000,
    // or 2.50.
    for (int i = 0; i < rows; ++i)
        data->addRow({Variant(QStringLiteral("项目%1").arg(i + 1, digits, 10, QLatin1Char('0'))),
                      Variant(Currency{std::int64_t(i + 1) * 10000 + 5000})});
}

void Window::load(const QString &xml)
{
    report->loadFromText(xml);
}

void StatisticsResult::openCursor(std::vector<db::ColumnDesc> &columns, std::vector<TRecord> &records)
{
    // A failed opening leaves opens and both output lists untouched, so opens counts successful
    // openings only.
    if (!failure.isEmpty())
        throw EDatabaseError(failure);
    ++opens;
    db::ColumnDesc type;
    type.name = QStringLiteral("项目类型");
    type.size = 50;
    db::ColumnDesc total;
    total.name = QStringLiteral("Expr1001");
    total.type = db::FieldType::Currency;
    columns = {type, total};
    records = rows;
}

QueryWindow::QueryWindow()
{
    query->setName(QStringLiteral("ADOQuery1"));
    alias->setName(QStringLiteral("frxDBDataset1"));
    alias->setUserName(QStringLiteral("frxDBDataset1"));
    alias->setDataSet(query);
}

const QString &carriedPage()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QString page = QStringLiteral(
        "<TfrxHeader Name=\"Header1\" Left=\"0\" Top=\"18.89765\" Width=\"718.1107\" Height=\"22.67718\"/>"
        "<TfrxMasterData Name=\"MasterData1\" Top=\"64.25201\" Width=\"718.1107\" Height=\"34.01577\" DataSetName=\"frxDBDataset1\" RowCount=\"0\">"
        "<TfrxMemoView Name=\"Memo1\" Left=\"18.89765\" Top=\"11.33859\" Width=\"94.48825\" Height=\"18.89765\" "
        "DataSetName=\"frxDBDataset1\" DataField=\"项目类型\" Text=\"[frxDBDataset1.&quot;项目类型&quot;]\"/>"
        "<TfrxMemoView Name=\"Memo2\" Left=\"120.94496\" Top=\"11.33859\" Width=\"94.48825\" Height=\"18.89765\" "
        "Text=\"[frxDBDataset1.&quot;Expr1001&quot;]\"/>"
        "</TfrxMasterData>"
        "<TfrxFooter Name=\"Footer1\" Top=\"120.94496\" Width=\"718.1107\" Height=\"22.67718\">"
        "<TfrxMemoView Name=\"Memo4\" Left=\"128.50402\" Top=\"0\" Width=\"94.48825\" Height=\"18.89765\" Text=\"报表结尾\"/>"
        "</TfrxFooter>"
        "<TfrxMemoView Name=\"Memo3\" Left=\"132.28355\" Top=\"15.11812\" Width=\"94.48825\" Height=\"18.89765\" Text=\"报表标题\"/>");
    return page;
}

QString definition(const QString &pageContent, const QString &rootAttrs, const QStringList &datasets)
{
    QString ds;
    for (const QString &d : datasets)
        ds += QStringLiteral("<item DataSet=\"%1\" DataSetName=\"%1\"/>").arg(d);
    // The three texts go in with a single arg call, so a percent sign followed by a digit inside
    // the page content is not taken for a placeholder.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<TfrxReport ScriptLanguage=\"PascalScript\" %1>"
                          "<Datasets>%2</Datasets><Variables/><Style/>"
                          "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                          "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">%3"
                          "</TfrxReportPage></TfrxReport>")
        .arg(rootAttrs, ds, pageContent);
}

QStringList texts(const PreparedReport &r, int page)
{
    // Objects of other kinds are skipped, so indexes here are not object indexes.
    QStringList out;
    for (const PObject &o : r.page(page).objects)
        if (o.kind == PKind::Text)
            out.append(o.text);
    return out;
}

} // namespace fixtures
