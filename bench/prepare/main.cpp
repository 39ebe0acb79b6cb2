// Preparing examples/123.fr3 over 1 000, 10 000 and 100 000 statistics rows, side by side
// with a plain walk of the same data set that formats each row's two values as text.
//
//   bench_prepare [report.fr3]
//
// Prints, per size: the walk's and the preparing's time, their ratio, pages, pages per
// second, the prepared pages' memory per page (counted bytes and resident growth) and the
// bytes per page of the prepared report as a .fp3 file.

#include "Fixtures.h"

#include "core/Variant.h"
#include "db/TDataSet.h"
#include "reporting/TfrxReport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace mzsf;
using namespace mzsf::reporting;

namespace {

long residentBytes()
{
    // The second number in statm counts resident pages, so it is multiplied by the system's page
    // size. A file that cannot be opened or split gives 0.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

double walk(TDataSet &ds)
{
    QElapsedTimer t;
    t.start();
    // Adding up the lengths and testing the sum once the clock has stopped gives the formatted
    // text a use outside the loop.
    qsizetype chars = 0;
    ds.first();
    while (!ds.eof()) {
        chars += ds.field(0)->displayText().size();
        chars += ds.field(1)->displayText().size();
        ds.next();
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (chars == 0)
        std::fputs("", stderr);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the application object, which picks its platform while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(MZSF_EXAMPLE_REPORT);
    QTextStream out(stdout);
    out << "report: " << file << "\n";
    out << qSetFieldWidth(9) << "rows"
        << "walk ms"
        << "prep ms"
        << "ratio"
        << "pages"
        << "pages/s"
        << "B/page"
        << "RSS/page"
        << "fp3/page" << qSetFieldWidth(0) << "\n";
    bool ok = true;
    for (int rows : {1000, 10000, 100000}) {
        // A new window for each size, so no rows or prepared pages carry over from the size
        // before.
        fixtures::QueryWindow w;
        fixtures::StatisticsResult *query = w.query;
        query->rows.reserve(std::size_t(rows));
        // Row 7 is named with 000007, so every name differs. Row 1 gets 1 * 12345 + 5000 = 17345
        // currency units, and the amounts start over at row 997.
        for (int i = 0; i < rows; ++i)
            query->rows.push_back({Variant(QStringLiteral("检查费%1").arg(i, 6, 10, QLatin1Char('0'))),
                                   Variant(Currency{std::int64_t(i % 997) * 12345 + 5000})});
        TfrxReport *report = w.report;
        report->setName(QStringLiteral("frxReport1"));
        query->open();

        const int runs = rows >= 100000 ? 3 : 5;
        double walkMs = 1e300, prepMs = 1e300;
        long rssPerPage = 0;
        for (int i = 0; i < runs; ++i) {
            // The two minimums are kept apart, so the printed ratio is best against best and may
            // pair different runs.
            walkMs = std::min(walkMs, walk(*query));
            report->loadFromFile(file);
            // Loading and clearing come before the memory reading and the clock, so neither counts
            // as preparing.
            report->preparedReport().clear();
            const long before = residentBytes();
            QElapsedTimer t;
            t.start();
            if (!report->prepareReport(true)) {
                out << "errors: " << report->errors().join(QStringLiteral("; ")) << "\n";
                ok = false;
            }
            prepMs = std::min(prepMs, double(t.nsecsElapsed()) / 1e6);
            // Only the first run is measured: later ones can reuse heap memory that earlier pages
            // gave back and would show too little growth. A shrinking process counts as 0, and a
            // report without pages is not divided by.
            if (i == 0 && report->preparedReport().count() > 0)
                rssPerPage = std::max(0L, residentBytes() - before) / report->preparedReport().count();
        }
        const PreparedReport &r = report->preparedReport();
        std::size_t bytes = 0;
        for (int p = 0; p < r.count(); ++p)
            bytes += r.pageFootprint(p);
        const int pages = r.count();
        const qint64 fileBytes = r.toXml().size();
        // prepMs is in milliseconds: 500 pages in 250 ms print as 2000 pages/s. The two integer
        // divisions by the page count need the test for 0.
        out << qSetFieldWidth(9) << rows << QString::number(walkMs, 'f', 1) << QString::number(prepMs, 'f', 1)
            << QString::number(prepMs / walkMs, 'f', 1) << pages << QString::number(pages / (prepMs / 1000), 'f', 0)
            << (pages ? qint64(bytes / std::size_t(pages)) : 0) << qint64(rssPerPage) << (pages ? fileBytes / pages : 0)
            << qSetFieldWidth(0) << "\n";
        out.flush();
    }
    // A failed preparation still gets its row in the table; it shows in the exit code.
    return ok ? 0 : 1;
}
