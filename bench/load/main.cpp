// Loading report definitions: generated ones whose one huge attribute is a memo's text or a
// picture's data, of 100 MB and 250 MB, one of 3 MB of small memos, the same with the memos'
// font named in code page 936 (a file in two encodings), and examples/123.fr3.
//
//   bench_load                          every case, one after the other in this process
//   bench_load --generate FILE KIND MB  writes a definition of about MB megabytes: one huge
//                                       attribute of KIND text or picture, or KIND objects,
//                                       as many small memos as make the size (KIND mixed: with
//                                       their font in code page 936)
//   bench_load --load FILE              loads FILE once and ends (for measuring the whole
//                                       process from outside, with /usr/bin/time -v)
//
// Prints, per case: the file's size, the time to load it, the peak resident memory over what
// the process held just before (and that as a multiple of the file's size), and what the
// loaded definition still holds afterwards.

#include "reporting/TfrxReport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

using namespace mzsf;
using namespace mzsf::reporting;

namespace {

constexpr qint64 MB = 1000 * 1000;

// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
qint64 statusBytes(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Starts the peak resident size over from the present one.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// A 24-bit bitmap of about `bytes` bytes, in stripes.
QByteArray bitmap(qint64 bytes)
{
    const int width = 4096, row = width * 3;
    const int height = int(std::max<qint64>(1, bytes / row));
    const quint32 size = 54 + quint32(row) * quint32(height);
    QByteArray b(qsizetype(size), Qt::Uninitialized);
    auto put = [&b](int at, quint32 v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    std::fill(b.begin(), b.begin() + 54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, quint32(width), 4);
    put(22, quint32(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < height; ++y)
        std::fill(b.begin() + 54 + qsizetype(y) * row, b.begin() + 54 + qsizetype(y + 1) * row, char(y * 7));
    return b;
}

// Writes a definition of one page with one memo and, for `picture`, one picture; its one
// huge attribute makes it about `megabytes` large; for `objects`, as many memos as make that.
// Written a piece at a time.
bool generate(const QString &fileName, const QString &kind, qint64 megabytes)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"
            "  <Datasets/>\n  <Variables/>\n  <Style/>\n"
            "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\">\n"
            "    <TfrxReportTitle Name=\"ReportTitle1\" Height=\"200\" Width=\"718\">\n"
            "      <TfrxMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"");
    const qint64 huge = megabytes * MB;
    if (kind == QLatin1String("objects") || kind == QLatin1String("mixed")) {
        f.write("标题\"/>\n");
        const QByteArray font = kind == QLatin1String("mixed") ? QByteArray("\xCB\xCE\xCC\xE5") : QByteArray("Arial");
        for (int i = 2; f.size() < huge; ++i)
            f.write(QStringLiteral("      <TfrxMemoView Name=\"Memo%1\" Left=\"%2\" Top=\"%3\" Width=\"90\" "
                                   "Height=\"18\" Font.Name=\"%4\" HAlign=\"haRight\" Text=\"项目 %1\"/>\n")
                        .arg(i)
                        .arg(i % 600)
                        .arg(i % 180)
                        .toUtf8()
                        .replace("%4", font));
        f.write("    </TfrxReportTitle>\n  </TfrxReportPage>\n</TfrxReport>\n");
        return f.error() == QFileDevice::NoError;
    }
    if (kind == QLatin1String("picture")) {
        f.write("标题\"/>\n      <TfrxPictureView Name=\"Picture1\" Left=\"0\" Top=\"30\" Width=\"300\" "
                "Height=\"150\" Picture.PropData=\"");
        QByteArray data = bitmap(huge / 2 - 16);
        const QByteArray cls = "TBitmap";
        QByteArray head;
        head += char(cls.size());
        head += cls;
        const quint32 n = quint32(data.size());
        for (int i = 0; i < 4; ++i)
            head += char((n >> (8 * i)) & 0xFF);
        f.write(head.toHex(' ').toUpper().replace(' ', ""));
        for (qsizetype at = 0; at < data.size(); at += 1 << 20)
            f.write(data.mid(at, 1 << 20).toHex().toUpper());
    } else {
        QByteArray piece;
        for (int i = 0; piece.size() < (1 << 20); ++i)
            piece += "Line " + QByteArray::number(i) + " of a very long memo text. ";
        for (qint64 written = 0; written < huge; written += piece.size())
            f.write(piece.left(qsizetype(std::min<qint64>(piece.size(), huge - written))));
    }
    f.write("\"/>\n    </TfrxReportTitle>\n  </TfrxReportPage>\n</TfrxReport>\n");
    return f.error() == QFileDevice::NoError;
}

struct Figures {
    double ms = 0;
    qint64 peak = 0, held = 0;
    bool ok = true;
};

Figures measureLoad(TfrxReport &report, const QString &file, int runs)
{
    Figures best;
    best.ms = 1e300;
    for (int i = 0; i < runs; ++i) {
        report.clear();
        malloc_trim(0);
        resetPeak();
        const qint64 before = statusBytes("VmRSS:");
        QElapsedTimer t;
        t.start();
        try {
            report.loadFromFile(file, true);
        } catch (const std::exception &) {
            best.ok = false;
        }
        best.ms = std::min(best.ms, double(t.nsecsElapsed()) / 1e6);
        if (i == 0) {
            best.peak = statusBytes("VmHWM:") - before;
            best.held = statusBytes("VmRSS:") - before;
        }
    }
    report.clear();
    malloc_trim(0);
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() == 5 && args[1] == QLatin1String("--generate"))
        return generate(args[2], args[3], args[4].toLongLong()) ? 0 : 1;
    TComponent form;
    auto *report = new TfrxReport(&form);
    report->setName(QStringLiteral("frxReport1"));
    report->engineOptions()->setSilentMode(true);
    if (args.size() == 3 && args[1] == QLatin1String("--load")) {
        QElapsedTimer t;
        t.start();
        report->loadFromFile(args[2], true);
        out << "loaded in " << QString::number(double(t.nsecsElapsed()) / 1e6, 'f', 0) << " ms, "
            << report->pages().size() << " page(s)\n";
        return 0;
    }

    QTemporaryDir dir;
    struct Case {
        QString name;
        QString file;
        int runs;
    };
    std::vector<Case> cases = {{QStringLiteral("123.fr3"), QStringLiteral(MZSF_EXAMPLE_REPORT), 200}};
    for (const char *kind : {"text", "picture"})
        for (qint64 mb : {100, 250}) {
            const QString file = dir.filePath(QStringLiteral("%1-%2.fr3").arg(QLatin1String(kind)).arg(mb));
            if (!generate(file, QLatin1String(kind), mb)) {
                out << "cannot write " << file << "\n";
                return 1;
            }
            cases.push_back({QStringLiteral("%1 %2 MB").arg(QLatin1String(kind)).arg(mb), file, 1});
        }
    // Last: the many small objects leave the heap less tidy than they found it.
    const QString objects = dir.filePath(QStringLiteral("objects.fr3"));
    if (!generate(objects, QStringLiteral("objects"), 3)) {
        out << "cannot write " << objects << "\n";
        return 1;
    }
    cases.push_back({QStringLiteral("memos 3 MB"), objects, 3});
    const QString mixed = dir.filePath(QStringLiteral("mixed.fr3"));
    if (!generate(mixed, QStringLiteral("mixed"), 3)) {
        out << "cannot write " << mixed << "\n";
        return 1;
    }
    cases.push_back({QStringLiteral("mixed 3 MB"), mixed, 3});
    out << qSetFieldWidth(16) << "case" << qSetFieldWidth(10) << "file MB"
        << "ms"
        << "peak MB"
        << "x file"
        << "held MB" << qSetFieldWidth(0) << "\n";
    bool ok = true;
    for (const Case &c : cases) {
        const qint64 size = QFileInfo(c.file).size();
        const Figures f = measureLoad(*report, c.file, c.runs);
        ok = ok && f.ok;
        out << qSetFieldWidth(16) << c.name << qSetFieldWidth(10) << QString::number(double(size) / MB, 'f', 3)
            << QString::number(f.ms, 'f', 1) << QString::number(double(f.peak) / MB, 'f', 1)
            << QString::number(double(f.peak) / double(size), 'f', 2) << QString::number(double(f.held) / MB, 'f', 1)
            << qSetFieldWidth(0) << (f.ok ? "" : "  (failed)") << "\n";
        out.flush();
    }
    return ok ? 0 : 1;
}
