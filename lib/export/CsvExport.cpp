// CSV: the report's table as UTF-8 text with a byte-order mark, which spreadsheet programs
// need to read the Chinese text as such; fields quoted where they hold a comma, a quote or
// a line break, lines ended with CR LF.

#include "core/Exceptions.h"
#include "core/OutputFile.h"
#include "export/Filters.h"
#include "export/ReportTable.h"

namespace mzsf::exporting {

using namespace mzsf::reporting;

namespace {

QByteArray field(const QString &text)
{
    QByteArray f = text.toUtf8();
    if (f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r')) {
        f.replace("\"", "\"\"");
        f = '"' + f + '"';
    }
    return f;
}

class CsvFilter : public ExportFilter {
public:
    QString name() const override { return QStringLiteral("csv"); }
    QString caption() const override { return QStringLiteral("CSV 文件"); }
    QString extension() const override { return QStringLiteral(".csv"); }
    void write(const PreparedReport &report, const QString &fileName, const ExportOptions &options) const override
    {
        const QList<int> pages = exportPages(report, options);
        const ReportTable table = buildReportTable(report, pages);
        QVector<QStringList> rows(table.rowCount(), QStringList(table.columnCount(), QString()));
        for (const TableCell &c : table.cells)
            rows[c.row][c.column] = cellText(report, *c.object);

        QByteArray out = "\xEF\xBB\xBF";
        for (const QStringList &row : rows) {
            // Rows that hold nothing are the table's own gaps, not lines of the report.
            if (std::all_of(row.begin(), row.end(), [](const QString &s) { return s.isEmpty(); }))
                continue;
            for (qsizetype i = 0; i < row.size(); ++i) {
                if (i > 0)
                    out += ',';
                out += field(row[i]);
            }
            out += "\r\n";
        }
        pageDone(options, int(pages.size()), int(pages.size()));
        OutputFile file(fileName);
        file.begin();
        file.write(out);
        file.commit();
    }
};

} // namespace

const ExportFilter &csvFilter()
{
    static const CsvFilter filter;
    return filter;
}

} // namespace mzsf::exporting
