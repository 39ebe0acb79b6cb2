/*
 * Builds the inputs of report tests: windows with named components and data, definition XML, and
 * two small metafiles assembled byte by byte. The windows give their dataset the alias
 * frxDBDataset1 and the columns 项目类型 and Expr1001, the same names the XML uses, so these strings
 * must change together. A test typically fills the data, wraps page content with definition, loads
 * it, and compares the texts of a prepared page. Both metafile builders write their records first,
 * because the headers carry sizes and counts known only afterwards.
 */
#include "Fixtures.h"

#include "core/Variant.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fixtures {

using namespace mzsf;
using namespace mzsf::reporting;

// The handler captures this, so the object must stay where it was built. texts is declared before
// m_hook and is therefore still alive when the hook is destroyed.
ErrorBoxes::ErrorBoxes()
    : m_hook(setErrorBoxHandler, errorBoxHandler, [this](const ReportErrorBox &b) {
          // A wrong caption marks the running test as failed but does not stop it, and the text is
          // still recorded.
          EXPECT_EQ(b.caption, QStringLiteral("错误"));
          texts.append(b.text);
      })
{
}

// form is initialised before this body runs, so it can be passed as the owner of report and data.
// The error box hook is in place by then too.
Window::Window()
{
    form->setName(QStringLiteral("Form1"));
    report = new TfrxReport(form.get());
    report->setName(QStringLiteral("frxReport1"));
    data = new TfrxMemoryDataSet(form.get());
    data->setName(QStringLiteral("frxDBDataset1"));
    data->setUserName(QStringLiteral("frxDBDataset1"));
    data->setFields({QStringLiteral("项目类型"), QStringLiteral("Expr1001")});
}

void Window::fill(int rows, int digits)
{
    // Old rows go first, so a second call replaces the data instead of adding to it.
    data->clearRows();
    // With 4 digits the first row is "项目0001" with the raw amount 15000, the second "项目0002" with
    // 25000. digits is a minimum width, so row 10000 gets five. The 64-bit cast matters from row
    // 214748, whose 2147485000 exceeds a 32-bit int.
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
    // Thrown before the counter moves, so opens counts only the openings that got past this point
    // and the output arguments stay untouched.
    if (!failure.isEmpty())
        throw EDatabaseError(failure);
    ++opens;
    db::ColumnDesc type;
    type.name = QStringLiteral("项目类型");
    type.size = 50;
    db::ColumnDesc total;
    total.name = QStringLiteral("Expr1001");
    total.type = db::FieldType::Currency;
    // Each record in rows must hold its values in this order. The records are copied, so later
    // changes to rows show only at the next opening.
    columns = {type, total};
    records = rows;
}

QueryWindow::QueryWindow()
{
    query->setName(QStringLiteral("ADOQuery1"));
    alias->setName(QStringLiteral("frxDBDataset1"));
    alias->setUserName(QStringLiteral("frxDBDataset1"));
    // Links the report's name for the data to the query that supplies it.
    alias->setDataSet(query);
}

const QString &carriedPage()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The quotes in field expressions are written as &quot; because they stand inside
    // XML attributes.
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
    // The three-argument arg fills all places in one pass, so a "%1" inside the page content
    // survives; chained calls would replace it. Nothing is escaped here: callers pass ready XML.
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
    QStringList out;
    for (const PObject &o : r.page(page).objects)
        if (o.kind == PKind::Text)
            out.append(o.text);
    return out;
}

namespace {

void put16(QByteArray &out, quint16 v)
{
    // Low byte first, whatever the machine's own byte order: 0x1234 is written as 34 12.
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

} // namespace

QByteArray enhancedMetafile(bool selectsUnmade, int scale)
{
    const quint32 k = quint32(scale);
    constexpr quint32 red = 0x0000FF, blue = 0xFF0000; // COLORREF: 0x00BBGGRR
    QByteArray records;
    int count = 0;
    // A record is its type, its size in bytes including these two fields, then the parameters. One
    // parameter makes 8 + 4 = 12 bytes.
    const auto record = [&](quint32 type, std::initializer_list<quint32> params) {
        put32(records, type);
        put32(records, quint32(8 + 4 * params.size()));
        for (quint32 p : params)
            put32(records, p);
        ++count;
    };
    // Without an outline, only the brushes colour the rectangles.
    record(37, {0x80000008});   // select the stock null pen
    record(39, {1, 0, red, 0}); // a solid brush in handle 1
    record(37, {selectsUnmade ? 1000u : 1u});
    record(43, {0, 0, 50 * k, 50 * k}); // rectangle
    record(39, {2, 0, blue, 0});
    record(37, {2});
    record(43, {50 * k, 0, 100 * k, 50 * k});
    // The last parameter repeats this record's own size, 8 + 3 * 4 = 20.
    record(14, {0, 16, 20}); // end of file
    constexpr int headerSize = 108;
    QByteArray emf;
    put32(emf, 1);
    put32(emf, headerSize);
    // Bounds include their last pixel, hence 99 and 49 at scale 1. scale must be at least 1, since
    // 0 would wrap around.
    for (quint32 v : {0u, 0u, 100 * k - 1, 50 * k - 1}) // bounds, the device's pixels
        put32(emf, v);
    for (quint32 v : {0u, 0u, 2645u, 1322u}) // frame, 0.01 mm
        put32(emf, v);
    put32(emf, 0x464D4520); // " EMF"
    put32(emf, 0x10000);
    put32(emf, quint32(headerSize + records.size()));
    // The header counts as a record itself: 8 + 1 = 9.
    put32(emf, quint32(count + 1));
    put16(emf, 3); // handles, with the unused 0
    put16(emf, 0);
    for (quint32 v : {0u, 0u, 0u}) // no description, no palette
        put32(emf, v);
    // Pixels grow with the scale while millimetres stay, which keeps the frame constant: 100 * 508
    // / 1920 and 200 * 508 / 3840 are both about 26.45 mm.
    for (quint32 v : {1920 * k, 1080 * k, 508u, 286u}) // reference device: pixels, millimetres
        put32(emf, v);
    for (quint32 v : {0u, 0u, 0u, 508000u, 285750u})
        put32(emf, v);
    return emf + records;
}

QByteArray windowsMetafile()
{
    QByteArray records;
    quint32 largest = 0;
    // Here the size comes before the function and counts 16-bit words: two for itself, one for the
    // function, then the parameters. The pen record is the largest, 3 + 5 = 8 words.
    const auto record = [&](quint16 function, std::initializer_list<quint16> params) {
        const quint32 words = quint32(3 + params.size());
        put32(records, words);
        put16(records, function);
        for (quint16 p : params)
            put16(records, p);
        largest = std::max(largest, words);
    };
    record(0x020B, {0, 0});                 // window origin
    record(0x020C, {50, 100});              // window extent: height, width
    record(0x02FA, {5, 0, 0, 0, 0});        // a null pen
    record(0x012D, {0});                    // select object 0
    record(0x02FC, {0, 0x00FF, 0x0000, 0}); // a solid red brush
    record(0x012D, {1});
    record(0x041B, {50, 50, 0, 0});         // rectangle: bottom, right, top, left
    record(0x01F0, {1});                    // delete the brush
    // Takes the slot freed by the deletion, so it is object 1 again and the header's two objects
    // suffice.
    record(0x02FC, {0, 0x0000, 0x00FF, 0}); // a solid blue one
    record(0x012D, {1});
    record(0x041B, {50, 100, 0, 50});
    record(0x0000, {}); // end
    QByteArray wmf;
    // The placeable header: key, no handle, the box in its units, 96 units an inch, checksum.
    const quint16 placeable[] = {0xCDD7, 0x9AC6, 0, 0, 0, 100, 50, 96, 0, 0};
    // The checksum is the XOR of the ten words before it, here 0x5727.
    quint16 sum = 0;
    for (quint16 w : placeable) {
        put16(wmf, w);
        sum ^= w;
    }
    put16(wmf, sum);
    put16(wmf, 1); // in memory
    put16(wmf, 9); // header words
    put16(wmf, 0x0300);
    // Total size in words without the placeable header: 9 for this header and 65 for the records
    // make 74.
    put32(wmf, quint32((18 + records.size()) / 2));
    put16(wmf, 2); // objects
    put32(wmf, largest);
    put16(wmf, 0);
    return wmf + records;
}

} // namespace fixtures
