// The statistics statement against the mdb-export | awk pipeline, side by side.
//
//   bench_statistics [FOLDER]
//
// Writes tb_sf fixtures of 10 000, 100 000 and 1 000 000 rows into FOLDER (a temporary folder
// by default), then times, from opening the file to the last group, our engine (in a fresh
// child process, so its peak memory is its own) and `mdb-export FILE tb_sf | awk` summing per
// item type. Prints rows per second, the ratio and peak memory.
#include "jet/JetDatabase.h"
#include "jet/MdbWriter.h"
#include "jet/SqlEngine.h"

#include "core/Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

using namespace mzsf;
using namespace mzsf::jet;

namespace {

const QString kStatement = QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型\r\n");

// High-water mark of this process's resident memory. Unlike getrusage's maxrss it starts
// afresh at exec, so the parent's fixture-writing does not count.
long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Child mode: runs the statement once, prints seconds, groups, peak memory before and after.
int runChild(const QString &file)
{
    const long before = peakKb();
    QElapsedTimer t;
    t.start();
    auto db = JetDatabase::open(file);
    auto rs = executeStatement(db, kStatement);
    std::vector<Variant> row;
    int groups = 0;
    Currency total{0};
    while (rs->fetch(row)) {
        ++groups;
        if (!row[1].isNull())
            total.units += row[1].currencyValue().units;
    }
    const double secs = t.nsecsElapsed() / 1e9;
    std::printf("%.6f %d %ld %ld %lld\n", secs, groups, before, peakKb(), static_cast<long long>(total.units));
    return 0;
}

void writeFixture(const QString &path, long rows)
{
    static const char *items[] = {"挂号费", "西药费", "中成药费", "中草药费", "检查费", "化验费",
                                  "治疗费", "放射费", "手术费", "材料费", "注射费", "诊查费"};
    std::mt19937 rng(7u);
    MdbWriter w;
    w.addTable(QStringLiteral("tb_sf"),
               {ColumnDef::of(QStringLiteral("编号"), ColumnType::Long), ColumnDef::of(QStringLiteral("日期"), ColumnType::DateTime),
                ColumnDef::text(QStringLiteral("姓名"), 20), ColumnDef::text(QStringLiteral("项目类型"), 20),
                ColumnDef::of(QStringLiteral("单项累计"), ColumnType::Currency)});
    const QString names[] = {QStringLiteral("王伟"), QStringLiteral("李芳"), QStringLiteral("张秀英"), QStringLiteral("刘强")};
    QString types[12];
    for (int i = 0; i < 12; ++i)
        types[i] = QString::fromUtf8(items[i]);
    for (long i = 0; i < rows; ++i) {
        const unsigned r = rng();
        Variant amount = Currency{std::int64_t(r % 500000) * 100};
        if (r % 97 == 0)
            amount = Variant();
        w.addRow({Variant(std::int64_t(i + 1)), Variant::dateTime(45292.0 + double(i % 180)), Variant(names[r % 4]),
                  Variant(types[(r >> 8) % 12]), amount});
    }
    w.save(path);
}

double runPipeline(const QString &file, QString *output)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("mdb-export \"$0\" tb_sf | awk -F, 'NR>1{s[$4]+=$5} END{for(k in s) printf \"%s %.4f\\n\", k, s[k]}'"),
             file});
    p.waitForFinished(-1);
    const double secs = t.nsecsElapsed() / 1e9;
    *output = QString::fromUtf8(p.readAllStandardOutput());
    return secs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--child"))
        return runChild(args[2]);

    QTemporaryDir tmp;
    const QString folder = args.size() > 1 ? args[1] : tmp.path();
    QDir().mkpath(folder);
    std::printf("%10s %8s %12s %12s %10s %8s %12s %12s\n", "rows", "MB", "ours s", "rows/s", "pipeline s", "ratio",
                "peak KB", "start KB");
    for (long rows : {10000L, 100000L, 1000000L}) {
        const QString file = QDir(folder).filePath(QStringLiteral("tb_sf_%1.mdb").arg(rows));
        if (!QFileInfo::exists(file))
            writeFixture(file, rows);
        // Both read from the page cache.
        QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat \"$0\" > /dev/null"), file});

        double best = 1e9;
        long peak = 0, start = 0;
        int groups = 0;
        long long total = 0;
        for (int k = 0; k < 3; ++k) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), file});
            child.waitForFinished(-1);
            const QStringList f = QString::fromLatin1(child.readAllStandardOutput()).split(u' ');
            if (f.size() < 5) {
                std::fprintf(stderr, "child failed: %s\n", child.readAllStandardError().constData());
                return 1;
            }
            best = std::min(best, f[0].toDouble());
            groups = f[1].toInt();
            start = f[2].toLong();
            peak = std::max(peak, f[3].toLong());
            total = f[4].toLongLong();
        }
        QString out;
        const double pipe = runPipeline(file, &out);
        double pipeTotal = 0;
        for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
            pipeTotal += line.section(u' ', -1).toDouble();
        const double mb = QFileInfo(file).size() / 1048576.0;
        std::printf("%10ld %8.1f %12.4f %12.0f %10.3f %8.1f %12ld %12ld\n", rows, mb, best, rows / best, pipe, pipe / best,
                    peak, start);
        std::printf("%10s groups %d, total %.4f (pipeline %.4f)\n", "", groups, double(total) / 10000.0, pipeTotal);
        std::fflush(stdout);
    }
    return 0;
}
