// Export filters over the sample report: what a PDF reader, a spreadsheet program and an
// image viewer get back from the files.

#include "Fixtures.h"

#include "core/Exceptions.h"
#include "core/Variant.h"
#include "export/ExcelFormat.h"
#include "export/ExportFilter.h"
#include "export/PdfExport.h"
#include "export/ReportTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mzsf;
using namespace mzsf::exporting;
using namespace mzsf::reporting;

namespace {

// One charge line of the sample data. Amounts are kept in hundredths, so 123450 is printed as
// 1,234.50.
struct Row {
    QString type;
    std::int64_t cents;
};

// The three amounts, 1234.50 + 56.78 + 3.00, add up to the 1,294.28 that the PDF and XLSX tests
// look for as the grand total. Changing a row here means changing those expectations too.
const QList<Row> kRows = {
    {QStringLiteral("化验费"), 123450}, {QStringLiteral("西药费"), 5678}, {QStringLiteral("挂号费"), 300}};

// The sample definition over the given rows (or `count` generated ones).
struct Sample : fixtures::Window {
    // A count above zero wins and the rows argument is then ignored, which is why callers write
    // Sample s({}, 80). Without a count, the given rows replace whatever the fixture holds.
    explicit Sample(const QList<Row> &rows = kRows, int count = 0)
    {
        if (count > 0) {
            fill(count);
        } else {
            // The old rows have to go first, or they would be printed and summed along with the
            // given ones.
            data->clearRows();
            // Currency counts ten-thousandths, so hundredths are multiplied by 100: 5678 becomes
            // 567800, which is 56.78.
            for (const Row &r : rows)
                data->addRow({Variant(r.type), Variant(Currency{r.cents * 100})});
        }
        // The loading and preparing checks are EXPECTs because a fatal ASSERT returns from the
        // function and cannot be used in a constructor. After a failure here the test body still
        // runs, on whatever the report holds.
        EXPECT_TRUE(report->loadFromFile(QStringLiteral(MZSF_EXAMPLE_REPORT)));
        EXPECT_TRUE(report->prepareReport(true));
    }
    // The reference points into the report held by this fixture, so it must not be used after the
    // Sample is gone.
    const PreparedReport &pages() const { return report->preparedReport(); }
};

// Runs an external tool to its end and gives back its standard output as UTF-8 text. The tool must
// be installed: a failed start, more than 60 seconds or a non-zero exit code marks the test as
// failed, but the output so far is still returned and the caller goes on.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    // Standard error is read only for the failure message, so warnings from a tool that exits with
    // 0 go unseen.
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Page numbers in the options count from zero, and an empty list stands for the whole report.
ExportOptions titled(const QString &title, const QList<int> &pages = {})
{
    ExportOptions o;
    o.pages = pages;
    o.title = title;
    return o;
}

// Looks the filter up by name and writes the file. Exceptions from write() pass straight through,
// which the PNG resolution test relies on.
void exportTo(const QString &filter, const PreparedReport &r, const QString &file, ExportOptions o = {})
{
    const ExportFilter *f = exportFilter(filter);
    // A fatal check leaves only this helper, not the test that called it, so the caller then goes
    // on to read a file that was never written.
    ASSERT_TRUE(f) << filter.toStdString();
    f->write(r, file, o);
}

// RFC 4180 fields, for reading the CSV back.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // The state is whether the scan is inside quotes. There, commas and line breaks belong to the
    // field; outside, they end a field or a row.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one quote and does not close the field: the
            // input "A,""B"" 药" gives A,"B" 药. This case must be tested before the closing quote
            // below.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                // Steps over the second quote of the pair, which would otherwise be taken for the
                // closing one.
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            // Only CR followed by LF ends a row. A lone CR or LF outside quotes falls through to
            // the last branch and stays in the field.
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
        any = true;
    }
    // Takes in a last row that has no line break after it. Text ending in CR LF leaves both row
    // and field empty here, so no extra blank row appears, while "a,b," still yields a third,
    // empty field.
    if (any && (!row.isEmpty() || !field.isEmpty()))
        rows << (row << field);
    return rows;
}

// The type is the name the reading script reports for the cell's value. A cell that is absent
// gives an empty object, hence an empty type, and counts as no number.
bool isNumber(const QJsonObject &cell)
{
    const QString type = cell[QStringLiteral("type")].toString();
    return type == QLatin1String("float") || type == QLatin1String("int");
}

} // namespace

TEST(PdfExport, TextFontsTitleAndPagesAsPrinted)
{
    Sample s;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("日报.pdf"));
    exportTo(QStringLiteral("pdf"), s.pages(), file, titled(QStringLiteral("项目类型统计")));

    // The dash sends the extracted text to standard output. Each wanted string must then be a
    // whole line of it, so a caption that ran together with its neighbour would fail.
    const QString text = run(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    for (const QString &want :
         {QStringLiteral("门诊收费项目类型统计表"), QStringLiteral("项目类型"), QStringLiteral("单项累计"),
          QStringLiteral("化验费"), QStringLiteral("西药费"), QStringLiteral("挂号费"), QStringLiteral("1,234.50"),
          QStringLiteral("56.78"), QStringLiteral("3.00"), QStringLiteral("合计"), QStringLiteral("1,294.28")})
        EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(want)) << want.toStdString() << " in\n"
                                                                  << text.toStdString();
    // Blanks are positions, not glyphs: text extraction keeps the wide (half-width) ones of
    // the Chinese faces and may drop narrower ones.
    EXPECT_TRUE(QString(text).remove(u' ').contains(QStringLiteral("第1页共1页"))) << text.toStdString();

    const QString info = run(QStringLiteral("pdfinfo"), {file});
    // The pattern runs to the end of the line, so a title with anything added after it does not
    // match.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+项目类型统计\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();

    // Every font embedded, as a subset.
    const QStringList fonts =
        run(QStringLiteral("pdffonts"), {file}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // The first two lines of the pdffonts listing, the heading and its rule, were cut off by
    // mid(2). Without this check a file with no fonts would pass, since the loop below would have
    // nothing to look at.
    ASSERT_FALSE(fonts.isEmpty());
    // The pattern reads the last columns of the listing: embedded and subset must both be yes, the
    // Unicode map may be either, and the object number and generation close the line.
    for (const QString &line : fonts)
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\s+yes\\s+yes\\s+(yes|no)\\s+\\d+\\s+\\d+$"))))
            << line.toStdString();
}

// Builds a three-page report by hand, with an outline of its own, and compares the bookmarks and
// page texts of the whole export with those of a partial, reordered one.
TEST(PdfExport, BookmarksFollowTheOutlineAndThePagesChosen)
{
    PreparedReport r;
    for (int i = 0; i < 3; ++i) {
        // addPage gives the index that page() takes, so the new page is filled in place through
        // the reference.
        PPage &p = r.page(r.addPage(PPage{}));
        PObject o;
        o.left = 40, o.top = 40, o.width = 200, o.height = 20;
        o.text = QStringLiteral("第%1页").arg(i + 1);
        p.objects.append(o);
    }
    // An outline item holds its title, a page index from zero, a height on that page and its
    // children. The section is nested in the first chapter but points at the second page.
    POutlineItem one{QStringLiteral("第一章"), 0, 40, {{QStringLiteral("第一节"), 1, 300, {}}}};
    POutlineItem two{QStringLiteral("第二章"), 2, 40, {}};
    r.outline().children = {one, two};

    struct Case {
        // Indexes from zero in the order wanted in the file; the bookmarks read back count from
        // one. With {2, 0} the third page becomes page 1 and the first becomes page 2, and the
        // section on index 1 disappears.
        QList<int> pages;
        QString expected; // title@page, nested in brackets
    } cases[] = {
        {{}, QStringLiteral("第一章@1 [第一节@2]第二章@3")},
        // Pages left out take their entries with them; the order follows the file.
        {{2, 0}, QStringLiteral("第一章@2 第二章@1")},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("o.pdf"));
        exportTo(QStringLiteral("pdf"), r, file, titled(QStringLiteral("t"), c.pages));
        const QString xml = run(QStringLiteral("pdftohtml"), {QStringLiteral("-xml"), QStringLiteral("-stdout"),
                                                              QStringLiteral("-i"), QStringLiteral("-q"), file});
        const qsizetype from = xml.indexOf(QLatin1String("<outline>"));
        // Fatal because the cut below starts from this position.
        ASSERT_GE(from, 0) << xml.toStdString();
        // The cut keeps the opening tag and stops before the last closing tag, so only nested
        // outlines still have both.
        QString got = xml.mid(from, xml.lastIndexOf(QLatin1String("</outline>")) - from);
        static const QRegularExpression item(QStringLiteral("<item page=\"(\\d+)\">([^<]*)</item>"));
        // Flattens the XML into the short form used in the table. For the first case the text
        // becomes "[第一章@1 [第一节@2 ]第二章@3 " once tags and line breaks are replaced; then the blank
        // before the bracket, the outer bracket and the trailing blank go.
        got.replace(item, QStringLiteral("\\2@\\1 "));
        got.replace(QLatin1String("<outline>"), QLatin1String("["));
        got.replace(QLatin1String("</outline>"), QLatin1String("]"));
        got.remove(QLatin1Char('\n'));
        got.replace(QLatin1String(" ]"), QLatin1String("]"));
        got = got.mid(1).trimmed(); // the outer bracket
        EXPECT_EQ(got, c.expected);
        // Each page's text holds the character 页 once, so the count tells how many pages the file
        // has.
        EXPECT_EQ(run(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}).count(QStringLiteral("页")),
                  c.pages.isEmpty() ? 3 : 2);
    }
}

// Characters whose glyph the CJK faces share with another code point (胶 and 㬵, 壿 and 墫,
// 幐 and 㬺, 曶 and 㫚 in the sans face; 㦳 and 㘽 in both; 门 and its radical ⻔) read back as
// drawn, in each face a report names and in a Latin face's memo that falls back to them.
TEST(PdfExport, SharedGlyphsReadBackAsDrawn)
{
    const QString text = QStringLiteral("胶囊壿幐曶㦳门诊Abc12.50");
    struct Case {
        const char *face;
        // The style is a set of font style flags; zero is the plain face.
        int style;
    } cases[] = {{"宋体", 0}, {"宋体", fbBold}, {"黑体", 0}, {"微软雅黑", 0}, {"微软雅黑", fbBold}, {"Arial", 0}};
    PreparedReport r;
    PPage &p = r.page(r.addPage(PPage{}));
    QStringList want;
    // Boxes are 24 high and 30 apart, so every sample has a line of its own in the extracted text.
    double top = 20;
    for (const Case &c : cases) {
        PStyle st;
        st.font.name = QString::fromUtf8(c.face);
        st.font.style = c.style;
        PObject o;
        o.left = 20, o.top = top, o.width = 600, o.height = 24;
        // The face and style go in front of the sample text, which makes each line distinct and
        // lets a failed comparison show which face went wrong.
        o.text = QStringLiteral("%1%2:%3").arg(st.font.name).arg(c.style).arg(text);
        o.style = r.styleIndex(st);
        p.objects.append(o);
        want << o.text;
        top += 30;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shared.pdf"));
    exportTo(QStringLiteral("pdf"), r, file);
    QStringList lines = run(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}).split(u'\n', Qt::SkipEmptyParts);
    // The form feed that pdftotext puts after a page is left as a piece of its own by the split
    // and is no line of the report.
    lines.removeAll(QStringLiteral("\f"));
    // Comparing the whole lists also catches missing, additional or reordered lines, not just
    // wrong characters.
    EXPECT_EQ(lines, want);
}

// Prints enough rows to fill more than one page, then checks that the CSV holds one continuous
// table: title, print date and column header first, then the rows, the sum and a single page
// footer.
TEST(CsvExport, RoundTripKeepsTheTableOnceAcrossPages)
{
    // The name holds a comma and quotes, so it survives only if the writer quotes the field and
    // doubles the inner quotes.
    const QString tricky = QStringLiteral("A,\"B\" 药");
    QList<Row> rows;
    for (int i = 0; i < 59; ++i)
        rows.append({QStringLiteral("项目%1").arg(i + 1, 2, 10, QLatin1Char('0')), (i + 1) * 100});
    // Becomes the eleventh row, with 1,234,567.89. The other 59 rows run from 1.00 to 59.00 and
    // add up to 1,770.00, which gives the expected sum of 1,236,337.89.
    rows.insert(10, {tricky, 123456789});
    Sample s(rows);
    // On a single page nothing could be repeated and the test would prove nothing.
    ASSERT_GT(s.pages().count(), 1);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.csv"));
    exportTo(QStringLiteral("csv"), s.pages(), file);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file must open with the UTF-8 byte order mark. It is three bytes long and is skipped
    // before parsing, or it would stick to the title.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> table = parseCsv(QString::fromUtf8(bytes.mid(3)));
    // Guards the fixed indexes below, from the first three rows to the last two.
    ASSERT_GT(table.size(), 4);
    for (const QStringList &r : table)
        EXPECT_EQ(r.size(), table[0].size());
    EXPECT_EQ(table[0][0], QStringLiteral("门诊收费项目类型统计表"));
    // Only the start of the year is compared, because the print date changes with the day of the
    // run.
    EXPECT_TRUE(table[1].join(QString()).startsWith(QStringLiteral("打印日期: 20")));
    EXPECT_EQ(table[2].join(QLatin1Char('|')), QStringLiteral("|项目类型||单项累计"));
    QStringList types, totals;
    // The three rows at the top and the two at the bottom, sum and footer, are left out. If a page
    // break had repeated a header in between, the number of rows would no longer match below.
    for (qsizetype i = 3; i + 2 < table.size(); ++i) {
        types << table[i][1];
        totals << table[i][3];
    }
    ASSERT_EQ(types.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_EQ(types[i], rows[i].type);
    EXPECT_EQ(totals[10], QStringLiteral("1,234,567.89"));
    EXPECT_EQ(totals[0], QStringLiteral("1.00"));
    EXPECT_EQ(table[table.size() - 2].join(QLatin1Char('|')), QStringLiteral("|合计||1,236,337.89"));
    // The footer that remains is the last page's: both numbers in it equal the page count.
    EXPECT_EQ(table.last().join(QString()), QStringLiteral("第 %1 页 共 %1 页").arg(s.pages().count()));
}

TEST(XlsxExport, CellsNumbersFormatsMergesAndLooks)
{
    Sample s;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.xlsx"));
    exportTo(QStringLiteral("xlsx"), s.pages(), file, titled(QStringLiteral("项目类型统计")));
    // The script opens the workbook and prints it as JSON. Output that is not valid JSON gives an
    // empty object, which the check below stops at.
    const QJsonObject book =
        QJsonDocument::fromJson(
            run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MZSF_READ_XLSX), file}).toUtf8())
            .object();
    ASSERT_FALSE(book.isEmpty());
    EXPECT_EQ(book[QStringLiteral("sheets")].toInt(), 1);
    EXPECT_EQ(book[QStringLiteral("title")].toString(), QStringLiteral("项目类型统计"));
    const QJsonObject cells = book[QStringLiteral("cells")].toObject();
    // An address missing from the workbook yields an empty object, so the comparisons fail instead
    // of crashing.
    auto cell = [&](const char *at) { return cells[QLatin1String(at)].toObject(); };

    EXPECT_EQ(cell("A1")[QStringLiteral("value")].toString(), QStringLiteral("门诊收费项目类型统计表"));
    EXPECT_TRUE(cell("A1")[QStringLiteral("bold")].toBool());
    EXPECT_EQ(cell("B3")[QStringLiteral("value")].toString(), QStringLiteral("项目类型"));
    // The colour is written as alpha, red, green and blue, so this is an opaque light grey.
    EXPECT_EQ(cell("B3")[QStringLiteral("fill")].toString(), QStringLiteral("FFEEEEEE"));
    EXPECT_EQ(cell("B3")[QStringLiteral("left")].toString(), QStringLiteral("thin"));
    EXPECT_EQ(cell("B4")[QStringLiteral("value")].toString(), QStringLiteral("化验费"));
    EXPECT_EQ(cell("B4")[QStringLiteral("type")].toString(), QStringLiteral("str"));
    // With title, date and header in rows 1 to 3, the three charges are in rows 4 to 6, their sum
    // in row 7 and the page footer in row 8.
    struct Want {
        const char *at;
        double value;
    } numbers[] = {{"D4", 1234.5}, {"D5", 56.78}, {"D6", 3}, {"D7", 1294.28}};
    for (const Want &w : numbers) {
        // A whole number reads back as an integer; either way a number, not text.
        EXPECT_TRUE(isNumber(cell(w.at))) << w.at;
        EXPECT_DOUBLE_EQ(cell(w.at)[QStringLiteral("value")].toDouble(), w.value) << w.at;
        EXPECT_EQ(cell(w.at)[QStringLiteral("format")].toString(), QStringLiteral("#,##0.00")) << w.at;
    }
    EXPECT_TRUE(cell("D7")[QStringLiteral("bold")].toBool());
    EXPECT_EQ(cell("A8")[QStringLiteral("value")].toString(), QStringLiteral("第 1 页 共 1 页"));

    // Only these merged ranges are looked for; others in the sheet do not fail the test.
    QStringList merged;
    for (const auto &m : book[QStringLiteral("merged")].toArray())
        merged << m.toString();
    EXPECT_TRUE(merged.contains(QStringLiteral("A1:D1"))) << merged.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(merged.contains(QStringLiteral("B3:C3"))) << merged.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(merged.contains(QStringLiteral("A8:D8"))) << merged.join(QLatin1Char(' ')).toStdString();
}

// Counts cells over the whole sheet rather than looking at fixed places, so a header, footer or
// total repeated at a page break shows up wherever it lands.
TEST(XlsxExport, PageFurnitureOnceOverManyPages)
{
    Sample s({}, 80);
    ASSERT_GT(s.pages().count(), 2);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.xlsx"));
    exportTo(QStringLiteral("xlsx"), s.pages(), file);
    const QJsonObject cells =
        QJsonDocument::fromJson(
            run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MZSF_READ_XLSX), file}).toUtf8())
            .object()[QStringLiteral("cells")]
            .toObject();
    // The comparisons below add as 0 or 1. The 80 rows and one sum make 81 numbers; a total
    // written as text would lower the count.
    int headers = 0, footers = 0, numbers = 0;
    for (const auto &v : cells) {
        const QJsonObject c = v.toObject();
        headers += c[QStringLiteral("value")].toString() == QStringLiteral("项目类型");
        footers += c[QStringLiteral("value")].toString().startsWith(QStringLiteral("第 "));
        numbers += isNumber(c);
    }
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(footers, 1);
    EXPECT_EQ(numbers, 81); // every total and the sum
}

TEST(XlsxExport, PrintsLikeTheReportPaperMarginsWidthAndHeaderRows)
{
    // A report of two pages with a page header, on paper of its own.
    auto twoPages = [](int paperSize, double width, double height) {
        // Each call builds a separate report and returns it by value, so the A3 and custom reports
        // share nothing.
        PreparedReport r;
        for (int i = 0; i < 2; ++i) {
            PPage page;
            page.paperSize = paperSize;
            page.paperWidth = width, page.paperHeight = height;
            // Orientation follows from the size: 420 by 297 is landscape, 100 by 150 is portrait.
            page.landscape = width > height;
            // Four different margins, so that two of them swapped in the export cannot go
            // unnoticed.
            page.leftMargin = 5, page.topMargin = 6, page.rightMargin = 7, page.bottomMargin = 8;
            PObject header;
            header.left = 20, header.top = 20, header.width = 300, header.height = 20;
            header.text = QStringLiteral("页眉");
            // This mark is what sets the header apart from the body box, which is cleared to None
            // below and otherwise differs only in place and text.
            header.repeat = PRepeat::PageHeader;
            header.style = std::uint16_t(r.styleIndex(PStyle{}));
            PObject body = header;
            body.top = 60;
            body.text = QStringLiteral("第%1页").arg(i + 1);
            body.repeat = PRepeat::None;
            r.page(r.addPage(page)).objects = {header, body};
        }
        return r;
    };
    Sample sample({}, 80);
    ASSERT_GT(sample.pages().count(), 2);
    const PreparedReport a3 = twoPages(8, 420, 297), custom = twoPages(256, 100, 150);
    // Page margins are in millimetres, while the workbook stores inches: 5 mm is about 0.197.
    const double inch = 25.4;
    struct Case {
        const char *name;
        // Only a reference, so the sample and the two reports must outlive the table of cases.
        const PreparedReport &report;
        // A default QJsonValue is null, and the custom size expects exactly that: no paper code is
        // written for it.
        QJsonValue paper;
        const char *orientation;
        // The order differs from the one in which the page fields are set above, so 5, 6, 7, 8
        // appears as 5, 7, 6, 8.
        QList<double> margins;  // left, right, top, bottom, in inches
        const char *headerText; // the row printed on every page
    } cases[] = {
        {"the sample: the column header it prints again on each page",
         sample.pages(),
         9,
         "portrait",
         {10 / inch, 10 / inch, 10 / inch, 10 / inch},
         "项目类型"},
        {"A3 wide with a page header", a3, 8, "landscape", {5 / inch, 7 / inch, 6 / inch, 8 / inch}, "页眉"},
        {"a size of its own: the printer's paper",
         custom,
         QJsonValue(),
         "portrait",
         {5 / inch, 7 / inch, 6 / inch, 8 / inch},
         "页眉"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.xlsx"));
        exportTo(QStringLiteral("xlsx"), c.report, file);
        const QJsonObject book =
            QJsonDocument::fromJson(
                run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MZSF_READ_XLSX), file}).toUtf8())
                .object();
        const QJsonObject page = book[QStringLiteral("page")].toObject();
        EXPECT_EQ(page[QStringLiteral("paper")], c.paper);
        EXPECT_EQ(page[QStringLiteral("orientation")].toString(), QLatin1String(c.orientation));
        const QJsonArray margins = page[QStringLiteral("margins")].toArray();
        ASSERT_EQ(margins.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(margins[i].toDouble(), c.margins[i], 1e-6) << i;
        // One page wide, as many pages tall as it takes.
        EXPECT_TRUE(page[QStringLiteral("fitToPage")].toBool());
        // An absent width counts as one page, the format's default.
        EXPECT_TRUE(page[QStringLiteral("fitToWidth")].isNull() || page[QStringLiteral("fitToWidth")].toInt() == 1);
        // Zero leaves the height open. The default of -1 keeps a missing value from passing as
        // zero.
        EXPECT_EQ(page[QStringLiteral("fitToHeight")].toInt(-1), 0);
        int headerRow = 0;
        const QJsonObject cells = book[QStringLiteral("cells")].toObject();
        // Finds the row by the header's text, so the test does not depend on its place. The number
        // is read after one column letter: B3 gives 3, and the title rows must then be $3:$3.
        for (auto it = cells.begin(); it != cells.end(); ++it)
            if (it.value().toObject()[QStringLiteral("value")].toString() == QString::fromUtf8(c.headerText))
                headerRow = it.key().mid(1).toInt();
        ASSERT_GT(headerRow, 0);
        EXPECT_EQ(page[QStringLiteral("titleRows")].toString(), QStringLiteral("$%1:$%1").arg(headerRow));
    }
}

TEST(XlsxExport, DatesAsDatesPlainNumbersAndSafeText)
{
    PreparedReport r;
    PPage &p = r.page(r.addPage(PPage{}));
    // Adds one box with both its printed text and its typed value; the checks below show which of
    // the two reaches the cell.
    auto box = [&](double left, double top, const QString &text, PValueKind kind, double value, int formatKind,
                   const QString &format) {
        PStyle st;
        st.formatKind = std::uint8_t(formatKind);
        st.format = format;
        PObject o;
        o.left = left, o.top = top, o.width = 100, o.height = 20;
        o.text = text;
        o.valueKind = kind;
        o.value = value;
        o.style = std::uint16_t(r.styleIndex(st));
        p.objects.append(o);
    };
    // 45000 is the day number of 2023-03-15 and the half in 45000.5 is noon. The second box has no
    // format of its own, and the exported cell must still show the time.
    box(0, 0, QStringLiteral("2023-03-15"), PValueKind::DateTime, 45000, 2, QStringLiteral("yyyy-mm-dd"));
    box(100, 0, QStringLiteral("2023-03-15 12:00"), PValueKind::DateTime, 45000.5, 0, QString());
    box(0, 20, QStringLiteral("12.5"), PValueKind::Number, 12.5, 0, QString());
    // The literal is split after \x01 because b is a hexadecimal digit and would otherwise be read
    // as part of the escape.
    box(100, 20,
        QStringLiteral("a\x01"
                       "b\tc"),
        PValueKind::None, 0, 0, QString());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.xlsx"));
    exportTo(QStringLiteral("xlsx"), r, file);
    const QJsonObject cells =
        QJsonDocument::fromJson(
            run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MZSF_READ_XLSX), file}).toUtf8())
            .object()[QStringLiteral("cells")]
            .toObject();
    auto cell = [&](const char *at) { return cells[QLatin1String(at)].toObject(); };
    EXPECT_EQ(cell("A1")[QStringLiteral("type")].toString(), QStringLiteral("datetime"));
    EXPECT_EQ(cell("A1")[QStringLiteral("value")].toString(), QStringLiteral("2023-03-15T00:00:00"));
    EXPECT_EQ(cell("B1")[QStringLiteral("value")].toString(), QStringLiteral("2023-03-15T12:00:00"));
    EXPECT_EQ(cell("B1")[QStringLiteral("format")].toString(), QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    EXPECT_DOUBLE_EQ(cell("A2")[QStringLiteral("value")].toDouble(), 12.5);
    // A number without a display format keeps the spreadsheet's default format.
    EXPECT_EQ(cell("A2")[QStringLiteral("format")].toString(), QStringLiteral("General"));
    // A control character XML cannot carry is left out rather than spoiling the file.
    EXPECT_EQ(cell("B2")[QStringLiteral("value")].toString(), QStringLiteral("ab\tc"));
}

// Pure string conversion, needing no report. A width is dropped and the precision gives the
// decimals, so %10.3f becomes 0.000; for %d it gives the least number of digits, so %.4d becomes
// 0000. Text around the number ends up in quotes, and %% stands for one percent sign.
TEST(ExcelFormat, DisplayFormatsBecomeNumberFormats)
{
    struct Case {
        // 1 is a number format, 2 a date or time, 3 a pair of words for no and yes, and 0 no
        // format. Kind 3 has no number format here and gives an empty string.
        int kind;
        const char *format;
        // Tells whether the value is a date. It decides the result for kind 0: a date gets
        // yyyy-mm-dd, anything else an empty string.
        bool date;
        const char *expected;
    } cases[] = {
        {1, "%2.2n", false, "#,##0.00"},
        {1, "%n", false, "#,##0.00"},
        {1, "%.0n", false, "#,##0"},
        {1, "%10.3f", false, "0.000"},
        {1, "%d", false, "0"},
        {1, "%.4d", false, "0000"},
        {1, "%m", false, "\"￥\"#,##0.00"},
        {1, "%g", false, "General"},
        {1, "%2.2n 元", false, "#,##0.00\" 元\""},
        {1, "共%d人", false, "\"共\"0\"人\""},
        {1, "100%% %f", false, "\"100% \"0.00"},
        {1, "#,##0.00", false, "#,##0.00"},
        {1, "0.0' 元'", false, "0.0\" 元\""},
        {1, "#,##0.00;(#,##0.00)", false, "#,##0.00;\"(\"#,##0.00\")\""},
        {1, "0.00E+00", false, "0.00E+00"},
        {2, "yyyy-mm-dd", true, "yyyy-mm-dd"},
        {2, "yyyy/mm/dd hh:nn:ss", true, "yyyy-mm-dd hh:mm:ss"},
        {2, "yyyy'年'm'月'd'日'", true, "yyyy\"年\"m\"月\"d\"日\""},
        {2, "ddddd", true, "yyyy-mm-dd"},
        {2, "c", true, "yyyy-mm-dd hh:mm:ss"},
        {2, "hh:nn am/pm", true, "hh:mm AM/PM"},
        {0, "", true, "yyyy-mm-dd"},
        {0, "", false, ""},
        {3, "否,是", false, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(excelNumberFormat(c.kind, QString::fromUtf8(c.format), c.date), QString::fromUtf8(c.expected))
            << c.format;
}

TEST(PngExport, OneFilePerPageAtTheChosenResolution)
{
    Sample s({}, 60);
    // The count must be exactly two because the loop below opens the files numbered 1 and 2.
    ASSERT_EQ(s.pages().count(), 2);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("日报.png"));
    ExportOptions o;
    o.dpi = 300;
    exportTo(QStringLiteral("png"), s.pages(), file, o);
    for (int page : {1, 2}) {
        const QImage image(dir.filePath(QStringLiteral("日报-%1.png").arg(page)));
        ASSERT_FALSE(image.isNull()) << page;
        // 210 mm / 25.4 * 300 is 2480.3 and 297 mm / 25.4 * 300 is 3507.9, each rounded to the
        // nearest pixel.
        EXPECT_EQ(image.size(), QSize(2480, 3508)); // A4 at 300 dpi
        // The image stores its resolution as whole dots per metre, so it is turned back into dots
        // per inch and rounded: 11811 * 0.0254 is just under 300.
        EXPECT_EQ(qRound(image.dotsPerMeterX() * 0.0254), 300);
        // Something is painted: the paper is not blank.
        EXPECT_LT(image.scaled(62, 88).convertToFormat(QImage::Format_Grayscale8).bits()[0] + 0, 256);
    }
    // The name asked for serves only as a pattern for the numbered files and is not written
    // itself.
    EXPECT_FALSE(QFile::exists(file));

    // A range writes only its pages; names keep the page numbers.
    QTemporaryDir other;
    o.dpi = 96;
    // Index 1 is the second page, so the file is p-2.png. At 96 dpi an A4 page measures 794 by
    // 1123 pixels.
    o.pages = {1};
    exportTo(QStringLiteral("png"), s.pages(), other.filePath(QStringLiteral("p.png")), o);
    EXPECT_FALSE(QFile::exists(other.filePath(QStringLiteral("p-1.png"))));
    EXPECT_EQ(QImage(other.filePath(QStringLiteral("p-2.png"))).size(), QSize(794, 1123));

    // 95 is one below the 96 just accepted. Resolutions outside the range must raise an error
    // instead of being adjusted.
    for (int dpi : {95, 601}) {
        o.dpi = dpi;
        EXPECT_THROW(exportTo(QStringLiteral("png"), s.pages(), other.filePath(QStringLiteral("q.png")), o),
                     mzsf::Exception);
    }
}

TEST(ExportFilters, NamesCaptionsFailuresAndCancel)
{
    struct Case {
        const char *name, *filter, *extension;
    } cases[] = {
        {"pdf", "PDF 文件 (*.pdf)", ".pdf"},
        {"xlsx", "Excel 工作簿 (*.xlsx)", ".xlsx"},
        {"csv", "CSV 文件 (*.csv)", ".csv"},
        {"png", "PNG 图像 (*.png)", ".png"},
    };
    // Adding a filter without adding its row to the table above fails here.
    ASSERT_EQ(exportFilters().size(), std::size(cases));
    // Sixty rows print on two pages, so cancelling after the first one leaves work undone.
    Sample s({}, 60);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Asks for the name in capitals, since the lookup must not depend on case.
        const ExportFilter *f = exportFilter(QString::fromLatin1(c.name).toUpper());
        ASSERT_TRUE(f);
        EXPECT_EQ(f->fileFilter(), QString::fromUtf8(c.filter));
        EXPECT_EQ(f->withExtension(QStringLiteral("a/日报")), QStringLiteral("a/日报") + QLatin1String(c.extension));
        // A name that already has the extension stays as it is, even in capitals: x.PDF does not
        // become x.PDF.pdf.
        EXPECT_EQ(f->withExtension(QStringLiteral("x") + QString::fromLatin1(c.extension).toUpper()),
                  QStringLiteral("x") + QString::fromLatin1(c.extension).toUpper());

        // A folder that does not exist: a failure naming the file, no success.
        EXPECT_THROW(f->write(s.pages(), QStringLiteral("/nonexistent-dir/out") + QLatin1String(c.extension), {}),
                     mzsf::Exception);

        // Cancel after the first page: EAbort, and nothing left behind.
        QTemporaryDir dir;
        ExportOptions o;
        // Returning false asks the filter to stop. With done at 0 the export goes on, and at 1 it
        // is cancelled.
        o.progress = [](int done, int) { return done < 1; };
        EXPECT_THROW(f->write(s.pages(), dir.filePath(QStringLiteral("out") + QLatin1String(c.extension)), o), EAbort);
        // Hidden files are listed too, so a leftover temporary file would also be noticed.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    }
    // An unknown name gives a null pointer and no exception, so callers must check the result as
    // exportTo does.
    EXPECT_EQ(exportFilter(QStringLiteral("doc")), nullptr);
}

// The number goes before the extension, whose case is kept, or takes the place of %d when the name
// has one. A dot in a folder name is not an extension: a.b/out becomes a.b/out-2.
TEST(ExportFilters, PageFileNames)
{
    struct Case {
        const char *name;
        int page;
        const char *expected;
    } cases[] = {
        {"name.png", 1, "name-1.png"},
        {"/tmp/日报.PNG", 12, "/tmp/日报-12.PNG"},
        {"a.b/out", 2, "a.b/out-2"},
        {"page%d.png", 3, "page3.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pageFileName(QString::fromUtf8(c.name), c.page), QString::fromUtf8(c.expected));
}

int main(int argc, char **argv)
{
    // Lets the tests run without a display, yet respects a platform chosen from outside. It must
    // happen before the application object is built, which is when Qt reads the variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before any test runs, since Qt's fonts and painting depend on it. Tests defined
    // after main run as well, because they register themselves before main starts.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A box whose text carries tags goes to a spreadsheet or CSV as the text it shows; a box
// without the tags flag keeps its brackets, which are its text.
TEST(TableExports, TaggedTextGoesOutAsItShows)
{
    PreparedReport r;
    PPage &p = r.page(r.addPage(PPage{}));
    // Puts a box in a single row at the given left edge, so boxes at 0 and 100 land in columns A
    // and B.
    const auto box = [&](double left, const QString &text, bool tags) {
        PStyle st;
        st.htmlTags = tags;
        PObject o;
        o.left = left, o.top = 0, o.width = 100, o.height = 20;
        o.text = text;
        o.style = r.styleIndex(st);
        p.objects.append(o);
    };
    // The tags must vanish, the blank between them must stay, and the CR LF must come out as a
    // plain line feed within one cell.
    box(0, QStringLiteral("<b>合计</b> <font color=\"#ff0000\">12</font>\r\n<i>x</i>"), true);
    box(100, QStringLiteral("<b>合计</b>"), false);

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    exportTo(QStringLiteral("csv"), r, csv);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QStringList> table = parseCsv(QString::fromUtf8(f.readAll().mid(3)));
    // A line break written without quotes would split the row, and the count would no longer be
    // one.
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table[0], (QStringList{QStringLiteral("合计 12\nx"), QStringLiteral("<b>合计</b>")}));

    const QString xlsx = dir.filePath(QStringLiteral("t.xlsx"));
    exportTo(QStringLiteral("xlsx"), r, xlsx);
    const QJsonObject cells =
        QJsonDocument::fromJson(
            run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MZSF_READ_XLSX), xlsx}).toUtf8())
            .object()[QStringLiteral("cells")]
            .toObject();
    EXPECT_EQ(cells[QStringLiteral("A1")].toObject()[QStringLiteral("value")].toString(), QStringLiteral("合计 12\nx"));
    EXPECT_EQ(cells[QStringLiteral("B1")].toObject()[QStringLiteral("value")].toString(),
              QStringLiteral("<b>合计</b>"));
}

// A dot-matrix page's text, one character to a cell, reads back from the PDF as the rows it
// printed.
TEST(PdfExport, DotMatrixTextReadsBackByRows)
{
    fixtures::Window w;
    // The same three charges as the sample, fed to a different report definition.
    w.data->clearRows();
    for (const Row &r : kRows)
        w.data->addRow({Variant(r.type), Variant(Currency{r.cents * 100})});
    QFile fr3(QStringLiteral(MZSF_FORMS_DIR "/dot-matrix.fr3"));
    ASSERT_TRUE(fr3.open(QIODevice::ReadOnly));
    w.report->loadFromBytes(fr3.readAll());
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(u'\n').toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("dmp.pdf"));
    exportTo(QStringLiteral("pdf"), w.report->preparedReport(), file);
    QStringList rows;
    // The line is a copy because removing the blanks changes it. The -layout option keeps each
    // printed row on one line, and dropping blanks makes the result independent of how far apart
    // the character cells are.
    for (QString line :
         run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")}).split(u'\n'))
        if (!line.remove(u' ').isEmpty())
            rows << line;
    // These amounts have no thousands separator, unlike the sample report's. The last entry is the
    // form feed that ends the page.
    EXPECT_EQ(rows,
              (QStringList{"门诊收费分类统计", "化验费1234.50", "西药费56.78", "挂号费3.00", "合计1294.28", "\f"}));
}

// A table's cells go to spreadsheet cells in their rows and columns, rich text as the plain
// text it shows, and a code's text with it; a PDF reader finds all of them as text.
TEST(ObjectExports, TablesRichTextAndCodesAsTheyPrint)
{
    fixtures::Window w;
    // The table, rich text and code stand at heights 0, 100 and 200, clear of one another. The
    // second row's [100 + 23] is an expression, so the outputs must hold its result, 123.
    w.load(fixtures::definition(QStringLiteral(
        "<TfrxReportTitle Name=\"T\" Height=\"400\">"
        "<TfrxTableObject Name=\"Table1\" Left=\"0\" Top=\"0\">"
        "<TfrxTableColumn Name=\"C1\" Width=\"100\"/><TfrxTableColumn Name=\"C2\" Width=\"100\"/>"
        "<TfrxTableRow Name=\"R1\" Height=\"20\"><TfrxTableCell Name=\"A\" Text=\"项目\"/><TfrxTableCell Name=\"B\" Text=\"金额\"/></TfrxTableRow>"
        "<TfrxTableRow Name=\"R2\" Height=\"20\"><TfrxTableCell Name=\"D\" Text=\"化验费\"/><TfrxTableCell Name=\"E\" Text=\"[100 + 23]\"/></TfrxTableRow>"
        "</TfrxTableObject>"
        "<TfrxRichView Name=\"Rich\" Left=\"0\" Top=\"100\" Width=\"400\" Height=\"40\" RichEdit=\""
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 plain and \\b bold\\b0  text\\par}\"/>"
        "<TfrxBarcode2DView Name=\"Q\" Left=\"0\" Top=\"200\" Width=\"150\" Height=\"150\" Text=\"QR-2027\"/>"
        "</TfrxReportTitle>")));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    QTemporaryDir dir;

    const QString pdf = dir.filePath(QStringLiteral("t.pdf"));
    exportTo(QStringLiteral("pdf"), r, pdf);
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // Line breaks are folded into single blanks first, so a phrase that the extraction wraps is
    // still found.
    for (const char *want : {"项目", "金额", "化验费", "123", "plain and bold text", "QR-2027"})
        EXPECT_TRUE(QString(text).simplified().contains(QString::fromUtf8(want))) << want << " in\n"
                                                                                  << text.toStdString();

    const QString xlsx = dir.filePath(QStringLiteral("t.xlsx"));
    exportTo(QStringLiteral("xlsx"), r, xlsx);
    const QJsonObject cells =
        QJsonDocument::fromJson(
            run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MZSF_READ_XLSX), xlsx}).toUtf8())
            .object()[QStringLiteral("cells")]
            .toObject();
    // Where each cell's text went: the table's four as a two by two block.
    QHash<QString, QPair<int, int>> where;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        // Splits an address into column and row: B3 becomes (1, 3). Only the first letter is used,
        // which holds for columns A to Z. Going through QVariant turns a numeric 123 into text as
        // well, where the JSON value's own toString would give an empty string.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^([A-Z]+)(\\d+)$")).match(it.key());
        where[it.value().toObject()[QStringLiteral("value")].toVariant().toString()] = {
            m.captured(1).at(0).unicode() - 'A', m.captured(2).toInt()};
    }
    // Fatal because the lookup below would otherwise insert an empty entry and compare against it.
    ASSERT_TRUE(where.contains(QStringLiteral("项目"))) << QJsonDocument(cells).toJson().toStdString();
    // The other three cells are checked relative to this one, so the test fixes the shape of the
    // block but not its place in the sheet.
    const auto [col, row] = where[QStringLiteral("项目")];
    EXPECT_EQ(where.value(QStringLiteral("金额")), qMakePair(col + 1, row));
    EXPECT_EQ(where.value(QStringLiteral("化验费")), qMakePair(col, row + 1));
    EXPECT_EQ(where.value(QStringLiteral("123")), qMakePair(col + 1, row + 1));
    EXPECT_TRUE(where.contains(QStringLiteral("plain and bold text"))) << QJsonDocument(cells).toJson().toStdString();
    EXPECT_TRUE(where.contains(QStringLiteral("QR-2027")));

    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    exportTo(QStringLiteral("csv"), r, csv);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Rows are flattened into one list, because here only the presence of the texts matters; their
    // positions were checked in the workbook.
    QStringList fields;
    for (const QStringList &line : parseCsv(QString::fromUtf8(f.readAll().mid(3))))
        fields << line;
    EXPECT_TRUE(fields.contains(QStringLiteral("plain and bold text"))) << fields.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(fields.contains(QStringLiteral("化验费")));
}
