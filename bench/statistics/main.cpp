// The statistics statement beside `cat FILE > /dev/null` and `mdb-export FILE tb_sf | awk`,
// on every processor and on two.
//
//   bench_statistics [FOLDER]
//
// Writes tb_sf files of the shapes below into FOLDER (a temporary folder by default; files
// already there are reused), reads each once so that the page cache is warm, then runs each
// contender in a fresh process: our engine (this program with --child, timed from opening
// the file to the last group, and as a whole process), cat, and the mdb-export pipeline.
// Prints the medians, rows per second, the ratios, the peak memory and the target.
#include "jet/JetDatabase.h"
#include "jet/MdbWriter.h"
#include "jet/SqlEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace mzsf;
using namespace mzsf::jet;

namespace {

const QString kStatement = QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型\r\n");

struct Shape {
    long rows;
    long types;
    bool pipeline;         // the mdb-export pipeline is a baseline of this row
    double targetCat;      // at most this many times cat; 0: none
    double targetPipeline; // at least this many times faster than the pipeline; 0: none
    double targetSeconds;  // 0: none
    long targetMb;         // peak memory; 0: none
};

const Shape kShapes[] = {
    {1000000, 12, false, 4, 0, 0, 0},    {4000000, 12, true, 4, 100, 0, 0},         {100000, 20000, true, 0, 20, 0, 0},
    {1000000, 20000, true, 0, 30, 0, 0}, {1000000, 1000000, false, 0, 0, 1.5, 300},
};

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

// Child mode: runs the statement once, prints seconds, groups, peak memory and the total.
int runChild(const char *file)
{
    QElapsedTimer t;
    t.start();
    auto db = JetDatabase::open(QString::fromLocal8Bit(file));
    auto rs = executeStatement(db, kStatement);
    std::vector<Variant> row;
    long groups = 0;
    __int128 total = 0;
    while (rs->fetch(row)) {
        ++groups;
        if (!row[1].isNull())
            total += row[1].currencyValue().units;
    }
    const double secs = double(t.nsecsElapsed()) / 1e9;
    std::printf("%.6f %ld %ld %lld\n", secs, groups, peakKb(), static_cast<long long>(total));
    return 0;
}

QString typeName(long k, long types)
{
    static const char *items[] = {"挂号费", "西药费", "中成药费", "中草药费", "检查费", "化验费",
                                  "治疗费", "放射费", "手术费",   "材料费",   "注射费", "诊查费"};
    const QString base = QString::fromUtf8(items[k % 12]);
    return types <= 12 ? base : base + QString::number(k / 12);
}

void writeFixture(const QString &path, const Shape &s, std::uint32_t encodingKey = 0)
{
    std::mt19937 rng(7u);
    MdbWriter w;
    w.setEncodingKey(encodingKey);
    w.addTable(QStringLiteral("tb_sf"),
               {ColumnDef::of(QStringLiteral("编号"), ColumnType::Long),
                ColumnDef::of(QStringLiteral("日期"), ColumnType::DateTime),
                ColumnDef::text(QStringLiteral("姓名"), 20), ColumnDef::text(QStringLiteral("项目类型"), 20),
                ColumnDef::of(QStringLiteral("单项累计"), ColumnType::Currency)});
    const QString names[] = {QStringLiteral("王伟"), QStringLiteral("李芳"), QStringLiteral("张秀英"),
                             QStringLiteral("刘强")};
    std::vector<QString> types;
    if (s.types < s.rows)
        for (long k = 0; k < s.types; ++k)
            types.push_back(typeName(k, s.types));
    for (long i = 0; i < s.rows; ++i) {
        const unsigned r = rng();
        Variant amount = Currency{std::int64_t(r % 500000) * 100};
        if (r % 97 == 0)
            amount = Variant();
        // As many types as rows: every row its own, in an order unlike the sorted one.
        const QString type = types.empty() ? typeName((i * 7919) % s.rows, s.types) : types[(r >> 8) % types.size()];
        w.addRow({Variant(std::int64_t(i + 1)), Variant::dateTime(45292.0 + double(i % 180)), Variant(names[r % 4]),
                  Variant(type), amount});
    }
    w.save(path);
}

struct Run {
    double seconds = 0; // wall time of the whole process
    QByteArray out;
};

Run runProcess(const QString &program, const QStringList &args, bool discardOutput = false)
{
    QProcess p;
    if (discardOutput)
        p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    Run r;
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        std::exit(1);
    }
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("NOT met");
}

// Presses on one open connection: the statement run again and again on the unchanged file,
// as each press of the button does. Prints the fastest and the median press in seconds, and
// the median cost of taking the file as it is now (part of every press). Run
// it beside a build from before a change (farm-bench --vs) to see what the change costs.
int runPresses(const char *file, int presses)
{
    auto db = JetDatabase::open(QString::fromLocal8Bit(file));
    std::vector<double> times;
    long long check = 0;
    for (int i = 0; i < presses; ++i) {
        QElapsedTimer t;
        t.start();
        auto rs = executeStatement(db, kStatement);
        std::vector<Variant> row;
        while (rs->fetch(row))
            if (!row[1].isNull())
                check += row[1].currencyValue().units;
        times.push_back(t.nsecsElapsed() / 1e9);
    }
    std::sort(times.begin(), times.end());
    // What a press adds for following the file: taking it as it is now, and the check after.
    std::vector<double> follow;
    for (int i = 0; i < presses; ++i) {
        QElapsedTimer t;
        t.start();
        db->refresh();
        if (db->changedSinceRefresh())
            return 1;
        follow.push_back(t.nsecsElapsed() / 1e9);
    }
    std::sort(follow.begin(), follow.end());
    std::printf("press fastest %.6f median %.6f s; following the file median %.6f s; total %lld\n", times.front(),
                times[times.size() / 2], follow[follow.size() / 2], check);
    return 0;
}

struct Measured {
    double seconds = 0;
    double peakMb = 0;
};

// One whole process with its output thrown away: wall time and the kernel's peak resident size.
Measured measureProcess(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Measured m{double(t.nsecsElapsed()) / 1e9, double(usage.ru_maxrss) / 1024.0};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", args[0], status);
        std::exit(1);
    }
    return m;
}

// The command-line statistics beside the query tool running the same statement on the same
// file, in turn, pair by pair: the ratio of each pair, then their medians.
int runVersus(const char *report, const char *query, const char *file, int pairs)
{
    const std::vector<std::string> a = {report, "--statistics", "--db", file};
    const std::vector<std::string> b = {query, file, kStatement.trimmed().toStdString()};
    measureProcess(a);
    measureProcess(b);
    std::vector<double> time, memory, ta, tb, ma, mb;
    for (int i = 0; i < pairs; ++i) {
        const Measured x = measureProcess(a), y = measureProcess(b);
        ta.push_back(x.seconds);
        tb.push_back(y.seconds);
        ma.push_back(x.peakMb);
        mb.push_back(y.peakMb);
        time.push_back(x.seconds / y.seconds);
        memory.push_back(x.peakMb / y.peakMb);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("cores %d; %d pairs, medians\n", CPU_COUNT(&cpus), pairs);
    std::printf("--statistics %.3f s %.1f MB | query tool %.3f s %.1f MB | ×time %.3f ×memory %.3f | target ≤ 1.2 "
                "both %s\n",
                median(ta), median(ma), median(tb), median(mb), median(time), median(memory),
                qPrintable(verdict(median(time) <= 1.2 && median(memory) <= 1.2)));
    return 0;
}

// The first shape once more as an encrypted database (every page after the header decoded as
// it is read), beside the plain file: runs alternate between the two, and the ratio of each
// pair is taken, so that a machine loaded by others weighs on both alike.
bool compareEncrypted(const QString &folder, int runs)
{
    const Shape &s = kShapes[0];
    const QString plain = QDir(folder).filePath(QStringLiteral("tb_sf_%1_%2.mdb").arg(s.rows).arg(s.types));
    const QString encrypted =
        QDir(folder).filePath(QStringLiteral("tb_sf_%1_%2_encrypted.mdb").arg(s.rows).arg(s.types));
    if (!QFileInfo::exists(plain))
        writeFixture(plain, s);
    if (!QFileInfo::exists(encrypted))
        writeFixture(encrypted, s, 0x5A17C3E9u);
    runProcess(QStringLiteral("cat"), {encrypted}, true);
    auto child = [](const QString &file) {
        const Run r = runProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), file});
        return r.out.trimmed().split(' ');
    };
    std::vector<double> p, e, ratio;
    for (int k = 0; k < runs; ++k) {
        const QList<QByteArray> a = child(plain), b = child(encrypted);
        if (a.size() < 4 || b.size() < 4 || a[3] != b[3]) {
            std::fprintf(stderr, "the encrypted file gave other totals than the plain one\n");
            return false;
        }
        p.push_back(a[0].toDouble());
        e.push_back(b[0].toDouble());
        ratio.push_back(e.back() / p.back());
    }
    std::printf("\nencrypted, %ld rows, %ld types, fresh process: plain %.4f s, encrypted %.4f s, encrypted/plain %.2f "
                "(median of %d pairs)\n",
                s.rows, s.types, median(p), median(e), median(ratio), runs);
    // Later presses on one open connection, the window's case: the median press of each.
    auto presses = [](const QString &file) {
        const Run r = runProcess(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--presses"), file, QStringLiteral("7")});
        return r.out.trimmed().split(' ');
    };
    std::vector<double> pp, ep, pressRatio;
    for (int k = 0; k < runs; ++k) {
        const QList<QByteArray> a = presses(plain), b = presses(encrypted);
        if (a.size() < 11 || a.back() != b.back()) {
            std::fprintf(stderr, "the encrypted file gave other totals than the plain one\n");
            return false;
        }
        pp.push_back(a[4].toDouble());
        ep.push_back(b[4].toDouble());
        pressRatio.push_back(ep.back() / pp.back());
    }
    std::printf("encrypted, median press on an open connection: plain %.4f s, encrypted %.4f s, encrypted/plain %.2f "
                "(median of %d pairs)\n",
                median(pp), median(ep), median(pressRatio), runs);
    return true;
}

// The statistics of the first two shapes (12 item types) on two processors, as 统计 runs on
// a small cash-desk machine: the whole process of the statement (this program with --child:
// start, open, statement, exit) beside `cat FILE > /dev/null`, in turn, pair by pair, both
// held to the first two processors this program may use. Prints the medians and the median
// of the pairs' ratios. With shared, another process keeps the second processor busy half
// the time (4 ms on, 4 ms off), as other work on a cash-desk machine does now and then.
bool compareOnTwoCores(const QString &folder, int pairs, bool shared = false)
{
    cpu_set_t all, two;
    CPU_ZERO(&two);
    if (sched_getaffinity(0, sizeof all, &all) != 0)
        return false;
    int cpus = 0;
    for (int c = 0; c < CPU_SETSIZE && cpus < 2; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &two);
            ++cpus;
        }
    if (cpus < 2) {
        std::printf("\ntwo processors: this program may use only one; not measured\n");
        return true;
    }
    if (sched_setaffinity(0, sizeof two, &two) != 0)
        return false;
    struct Restore {
        cpu_set_t &set;
        ~Restore() { sched_setaffinity(0, sizeof set, &set); }
    } restore{all};
    pid_t busy = -1;
    if (shared) {
        int second = -1;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &two))
                second = c;
        busy = fork();
        if (busy == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(second, &one);
            sched_setaffinity(0, sizeof one, &one);
            for (;;) {
                QElapsedTimer on;
                on.start();
                while (on.nsecsElapsed() < 4000000) {}
                usleep(4000);
            }
        }
    }
    struct Stop {
        pid_t pid;
        ~Stop()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } stopBusy{busy};
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::printf("\ntwo processors%s; whole processes in turn, %d pairs, medians\n",
                shared ? ", the second one busy half the time" : "", pairs);
    for (const Shape &s : {kShapes[0], kShapes[1]}) {
        const QString path = QDir(folder).filePath(QStringLiteral("tb_sf_%1_%2.mdb").arg(s.rows).arg(s.types));
        if (!QFileInfo::exists(path))
            writeFixture(path, s);
        const std::vector<std::string> ours = {self, "--child", path.toStdString()};
        const std::vector<std::string> cat = {"/bin/cat", path.toStdString()};
        measureProcess(ours);
        measureProcess(cat);
        std::vector<double> a, b, ratio;
        for (int i = 0; i < pairs; ++i) {
            const Measured x = measureProcess(ours), y = measureProcess(cat);
            a.push_back(x.seconds);
            b.push_back(y.seconds);
            ratio.push_back(x.seconds / y.seconds);
        }
        std::printf("%9ld rows %3ld types: statistics %.4f s | cat %.4f s | ×cat %.2f | target ≤ 2 %s\n", s.rows,
                    s.types, median(a), median(b), median(ratio), qPrintable(verdict(median(ratio) <= 2)));
        std::fflush(stdout);
    }
    return true;
}

} // namespace

//   bench_statistics --two-cores [FOLDER]    the 12-type shapes on two processors beside cat,
//                                            alone
//   bench_statistics --two-cores-shared [FOLDER]   the same while another process keeps the
//                                            second processor busy half the time
//   bench_statistics --versus MZSF-REPORT MDBQUERY FILE [PAIRS]
//                                       mzsf-report --statistics beside mdbquery, whole processes
//   bench_statistics --presses FILE N   N presses on one open connection: fastest, median
//   bench_statistics --write FILE [ROWS TYPES]   writes a file of that shape (default the
//                                                1 000 000-row, 12-type one)
//   bench_statistics --write-encrypted FILE   the 1 000 000-row, 12-type file, encrypted
//   bench_statistics --encrypted [FOLDER]     that file beside the plain one, alone
int main(int argc, char **argv)
{
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--versus") == 0)
        return runVersus(argv[2], argv[3], argv[4], argc == 6 ? std::max(1, std::atoi(argv[5])) : 9);
    if (argc == 5 && std::strcmp(argv[1], "--write") == 0) {
        writeFixture(QString::fromLocal8Bit(argv[2]), {std::atol(argv[3]), std::atol(argv[4]), false, 0, 0, 0, 0});
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--presses") == 0)
        return runPresses(argv[2], std::max(1, std::atoi(argv[3])));
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        writeFixture(QString::fromLocal8Bit(argv[2]), kShapes[0]);
        return 0;
    }
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--encrypted") == 0) {
        QCoreApplication app(argc, argv);
        QTemporaryDir tmp;
        const QString folder = argc == 3 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
        QDir().mkpath(folder);
        return compareEncrypted(folder, 11) ? 0 : 1;
    }
    if ((argc == 2 || argc == 3) &&
        (std::strcmp(argv[1], "--two-cores") == 0 || std::strcmp(argv[1], "--two-cores-shared") == 0)) {
        QCoreApplication app(argc, argv);
        QTemporaryDir tmp;
        const QString folder = argc == 3 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
        QDir().mkpath(folder);
        return compareOnTwoCores(folder, 21, std::strcmp(argv[1], "--two-cores-shared") == 0) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-encrypted") == 0) {
        writeFixture(QString::fromLocal8Bit(argv[2]), kShapes[0], 0x5A17C3E9u);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir tmp;
    const QString folder = args.size() > 1 ? args[1] : tmp.path();
    QDir().mkpath(folder);
    const int runs = 5;
    std::printf("cores %u; medians of %d runs (the pipeline runs once); page cache warm\n",
                std::thread::hardware_concurrency(), runs);
    std::printf("%9s %8s %6s | %8s %8s %10s %7s | %7s %7s %7s | %9s %8s | %s\n", "rows", "types", "MB", "ours s",
                "proc s", "rows/s", "peak MB", "cat s", "×cat", "proc×cat", "mdb|awk s", "×faster", "target");
    for (const Shape &s : kShapes) {
        const QString file = QDir(folder).filePath(QStringLiteral("tb_sf_%1_%2.mdb").arg(s.rows).arg(s.types));
        if (!QFileInfo::exists(file))
            writeFixture(file, s);
        runProcess(QStringLiteral("cat"), {file}, true);

        std::vector<double> ours, whole, cat;
        long groups = 0, peak = 0;
        long long total = 0;
        for (int k = 0; k < runs; ++k) {
            const Run r = runProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), file});
            const QList<QByteArray> f = r.out.trimmed().split(' ');
            if (f.size() < 4) {
                std::fprintf(stderr, "child gave no figures\n");
                return 1;
            }
            ours.push_back(f[0].toDouble());
            whole.push_back(r.seconds);
            groups = f[1].toLong();
            peak = std::max(peak, f[2].toLong());
            total = f[3].toLongLong();
            cat.push_back(runProcess(QStringLiteral("cat"), {file}, true).seconds);
        }
        const double o = median(ours), w = median(whole), c = median(cat);
        double pipe = 0;
        QString check;
        if (s.pipeline) {
            const Run p = runProcess(
                QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "mdb-export \"$0\" tb_sf | awk -F, 'NR>1{s[$4]+=$5} END{for(k in s) printf \"%s %.4f\\n\", k, s[k]}'"),
                 file});
            pipe = p.seconds;
            long pipeGroups = 0;
            double pipeTotal = 0;
            for (const QByteArray &line : p.out.split('\n'))
                if (!line.isEmpty()) {
                    ++pipeGroups;
                    pipeTotal += line.mid(line.lastIndexOf(' ') + 1).toDouble();
                }
            check = QStringLiteral(", pipeline %1 groups, total %2").arg(pipeGroups).arg(pipeTotal, 0, 'f', 2);
        }
        QStringList targets;
        if (s.targetCat)
            targets << QStringLiteral("≤ %1×cat %2").arg(s.targetCat).arg(verdict(o <= s.targetCat * c));
        if (s.targetPipeline)
            targets
                << QStringLiteral("≥ %1× faster %2").arg(s.targetPipeline).arg(verdict(pipe >= s.targetPipeline * o));
        if (s.targetSeconds)
            targets << QStringLiteral("≤ %1 s %2").arg(s.targetSeconds).arg(verdict(o <= s.targetSeconds));
        if (s.targetMb)
            targets << QStringLiteral("≤ %1 MB %2").arg(s.targetMb).arg(verdict(peak / 1024.0 <= s.targetMb));
        const double mb = double(QFileInfo(file).size()) / 1048576.0;
        std::printf("%9ld %8ld %6.1f | %8.4f %8.4f %10.0f %7.1f | %7.4f %7.1f %7.1f | %9s %8s | %s\n", s.rows, s.types,
                    mb, o, w, double(s.rows) / o, double(peak) / 1024.0, c, o / c, w / c,
                    s.pipeline ? qPrintable(QString::number(pipe, 'f', 3)) : "-",
                    s.pipeline ? qPrintable(QString::number(pipe / o, 'f', 1)) : "-", qPrintable(targets.join(u", ")));
        std::printf("%9s groups %ld, total %.4f%s\n", "", groups, double(total) / 10000.0, qPrintable(check));
        std::fflush(stdout);
    }
    return compareOnTwoCores(folder, 21) && compareEncrypted(folder, runs * 2) ? 0 : 1;
}
