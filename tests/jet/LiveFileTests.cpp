#include "JetTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

using namespace jettest;

namespace {

const QString kTotals = QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型");

// tb_sf of n rows, alternately A and B, each 1.0000.
void writeAb(const QString &path, int n, bool otherTable = false)
{
    MdbWriter w;
    w.addTable(QStringLiteral("tb_sf"), {ColumnDef::text(QStringLiteral("项目类型"), 20),
                                         ColumnDef::of(QStringLiteral("单项累计"), ColumnType::Currency)});
    for (int i = 0; i < n; ++i)
        w.addRow({Variant(i % 2 ? QStringLiteral("B") : QStringLiteral("A")), Variant(Currency{10000})});
    if (otherTable) {
        w.addTable(QStringLiteral("新表"), {ColumnDef::of(QStringLiteral("x"), ColumnType::Long)});
        w.addRow(QStringLiteral("新表"), {Variant(7)});
    }
    w.save(path);
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Writes bytes over the file in place: same file, no truncation first.
void overwriteInPlace(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // ReadWrite keeps the contents at open, where WriteOnly alone would empty the file. It also
    // creates a file that does not exist yet, which the callers use for a fresh or deleted path.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(bytes);
    // Cuts off the tail of a longer predecessor, as when the 40-row file replaces the one with
    // 20000 rows.
    f.resize(bytes.size());
}

QString totals(const std::shared_ptr<JetDatabase> &db, const QString &sql = kTotals)
{
    // A provider error becomes text so that callers can check it like an answer; an exception of
    // another type still passes through and fails the test.
    try {
        const Result r = run(db, sql);
        QStringList parts;
        for (const auto &row : r.rows)
            parts << row.join(u'=');
        return parts.join(u' ');
    } catch (const db::ProviderError &e) {
        return QStringLiteral("error: ") + e.message();
    }
}

struct Change {
    const char *name;
    std::function<void(const QString &path)> change;
    const char *expected; // totals, or the start of an error
    // Null stands for kTotals. The case with a new table brings its own query, because the totals
    // of tb_sf would still be A=5 B=5 and show nothing of the change.
    const char *sql = nullptr;
};

} // namespace

// What the next press on the open connection sees after the file changed under it.
TEST(LiveFile, EachStatementReadsTheFileAsItIsNow)
{
    const QString dir = tempFile(QStringLiteral("live"));
    QDir().mkpath(dir);
    const std::vector<Change> cases = {
        {"rows added inside existing pages", [](const QString &p) { writeAb(p, 14); }, "A=7 B=7"},
        {"new data pages", [](const QString &p) { writeAb(p, 20000); }, "A=10000 B=10000"},
        {"a new table", [](const QString &p) { writeAb(p, 10, true); }, "7", "select sum(x) from 新表"},
        {"renamed over by another database",
         [&](const QString &p) {
             const QString other = dir + QStringLiteral("/other.mdb");
             writeAb(other, 30);
             ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()), 0);
         },
         "A=15 B=15"},
        {"overwritten in place by a larger database",
         [&](const QString &p) {
             const QString other = dir + QStringLiteral("/larger.mdb");
             writeAb(other, 3000, true);
             overwriteInPlace(p, bytesOf(other));
         },
         "A=1500 B=1500"},
        {"overwritten in place by a Jet 3 database",
         [&](const QString &p) {
             const QString other = dir + QStringLiteral("/jet3.mdb");
             MdbWriter w(MdbWriter::Format::Jet3, 936);
             w.addTable(QStringLiteral("tb_sf"), {ColumnDef::text(QStringLiteral("项目类型"), 20),
                                                  ColumnDef::of(QStringLiteral("单项累计"), ColumnType::Currency)});
             w.addRow({Variant(QStringLiteral("挂号费")), Variant(Currency{25000})});
             w.save(other);
             overwriteInPlace(p, bytesOf(other));
         },
         "挂号费=2.5"},
        {"renamed over by a file that is no database",
         [&](const QString &p) {
             const QString other = dir + QStringLiteral("/text.mdb");
             QFile f(other);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray("no database here\n").repeated(1000));
             f.close();
             ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()), 0);
         },
         "error: 不可识别的数据库格式 '"},
        {"truncated to its first pages", [](const QString &p) { ASSERT_TRUE(QFile::resize(p, 4096 * 4)); },
         "error: 数据库 '"},
        {"cut inside a page", [](const QString &p) { ASSERT_TRUE(QFile::resize(p, 4096 * 5 + 100)); },
         "error: 数据库 '"},
        {"deleted", [](const QString &p) { ASSERT_TRUE(QFile::remove(p)); }, "error: 找不到文件 '"},
        {"type byte of a data page flipped",
         [](const QString &p) {
             QByteArray b = bytesOf(p);
             for (int pg = 3; pg * 4096 < b.size(); ++pg)
                 if (b[pg * 4096] == 0x01 && b[pg * 4096 + 4] != 2) { // a data page of tb_sf
                     b[pg * 4096] = 0x04;
                     break;
                 }
             overwriteInPlace(p, b);
         },
         "error: 数据库 '"},
    };
    for (const Change &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/mzsf.mdb");
        writeAb(path, 10);
        auto db = JetDatabase::open(path);
        EXPECT_EQ(totals(db), QStringLiteral("A=5 B=5"));
        c.change(path);
        const QString got = totals(db, c.sql ? QString::fromUtf8(c.sql) : kTotals);
        EXPECT_TRUE(got.startsWith(QString::fromUtf8(c.expected))) << got.toStdString();
        if (got.startsWith(QLatin1String("error"))) {
            EXPECT_TRUE(got.contains(QDir::toNativeSeparators(path))) << got.toStdString();
        }
        // The connection goes on: once the file is sound again, the next press reads it.
        const QString sound = dir + QStringLiteral("/sound.mdb");
        writeAb(sound, 40);
        overwriteInPlace(path, bytesOf(sound));
        EXPECT_EQ(totals(db), QStringLiteral("A=20 B=20"));
    }
}

// A writer keeps growing the file while statements run on one open connection: each answer is
// the totals of a state the file was in, or the error for data another user is changing.
TEST(LiveFile, StatementsWhileAnotherProgramWrites)
{
    const QString dir = tempFile(QStringLiteral("writer"));
    QDir().mkpath(dir);
    std::vector<QByteArray> versions;
    std::set<QString> states;
    // Version k has 400k rows and therefore totals of 200k: k = 1 gives A=200 B=200 and k = 24
    // gives A=4800 B=4800. An answer outside this set mixes pages of different versions.
    for (int k = 1; k <= 24; ++k) {
        const QString p = dir + QStringLiteral("/v%1.mdb").arg(k);
        writeAb(p, 400 * k);
        versions.push_back(bytesOf(p));
        // The writer thread below does not shorten the file, so a version smaller than the first
        // would leave old pages behind its end.
        ASSERT_GE(versions.back().size(), versions.front().size());
        states.insert(QStringLiteral("A=%1 B=%1").arg(200 * k));
    }
    const QString path = dir + QStringLiteral("/mzsf.mdb");
    overwriteInPlace(path, versions[0]);
    auto db = JetDatabase::open(path);

    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread writer([&] {
        for (size_t k = 1; k < versions.size(); ++k) {
            // Page by page, the way an engine writes: the file passes through mixed states.
            QFile f(path);
            if (!f.open(QIODevice::ReadWrite))
                break;
            for (qsizetype at = 0; at < versions[k].size(); at += 4096) {
                f.seek(at);
                f.write(versions[k].constData() + at, std::min<qsizetype>(4096, versions[k].size() - at));
                // Hands the page to the system at once; left in QFile's buffer, several pages
                // could arrive together and fewer mixed states would be visible to the reader.
                f.flush();
                if (at % (4096 * 8) == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            f.close();
            std::this_thread::sleep_for(std::chrono::milliseconds(k % 3 ? 5 : 100));
            // Now and then the file holds still until a statement has read it, so that the
            // answers span several states however the threads are scheduled.
            if (k % 3 == 0) {
                // Waits until the count of answers moves. The limit of 2000 turns of 5 ms, about
                // ten seconds, keeps a reader that gets nothing but refusals from hanging the
                // test.
                const int before = answered;
                for (int wait = 0; wait < 2000 && answered == before; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        done = true;
    });
    int answers = 0, refused = 0;
    std::set<QString> seen;
    while (!done) {
        const QString got = totals(db);
        if (got.startsWith(QLatin1String("error: "))) {
            EXPECT_TRUE(got.contains(QStringLiteral("其他用户正在试图同时更改同一数据"))) << got.toStdString();
            ++refused;
        } else {
            EXPECT_TRUE(states.count(got)) << "totals of no state of the file: " << got.toStdString();
            seen.insert(got);
            ++answers;
            ++answered;
        }
    }
    // The last version is complete only after the join, so the refusal accepted during the loop is
    // no longer allowed here: 9600 rows must give 4800 for A and B.
    writer.join();
    EXPECT_EQ(totals(db), QStringLiteral("A=4800 B=4800"));
    EXPECT_GT(seen.size(), 1u) << answers << " answers, " << refused << " refused";
}

// Fresh processes open the file while another program appends to it half a page at a time,
// pausing in the middle of a page: each gives a count of a state the file was in, or the
// error for data another user is changing, never the damage error.
TEST(LiveFile, FreshOpensWhileAnotherProgramAppends)
{
    const QString dir = tempFile(QStringLiteral("appender"));
    QDir().mkpath(dir);
    std::vector<QByteArray> versions;
    std::set<QString> counts;
    for (int k = 1; k <= 40; ++k) {
        const QString p = dir + QStringLiteral("/v%1.mdb").arg(k);
        writeAb(p, 250 * k);
        versions.push_back(bytesOf(p));
        counts.insert(QString::number(250 * k));
    }
    const QString path = dir + QStringLiteral("/mzsf.mdb");
    overwriteInPlace(path, versions[0]);

    // Grows the file from one version to the next as an engine does: the changed pages in
    // place, the new ones appended half a page at a time with a pause in the middle of each
    // page, then holds it still a while, as between two rows entered at the desk.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const qsizetype half = 2048;
        for (size_t k = 1; !stop; k = k % (versions.size() - 1) + 1) {
            QFile f(path);
            if (!f.open(QIODevice::ReadWrite))
                break;
            const QByteArray now = f.readAll();
            const QByteArray &next = versions[k];
            if (next.size() < now.size()) { // round again from the smallest
                f.resize(next.size());
                f.seek(0);
                f.write(next);
            }
            for (qsizetype at = 0; at < next.size() && !stop; at += half) {
                if (at < now.size() && std::memcmp(next.constData() + at, now.constData() + at, size_t(half)) == 0)
                    continue;
                f.seek(at);
                f.write(next.constData() + at, half);
                f.flush();
                // Longer than a fresh change takes to settle, shorter than damage must last.
                if (at >= now.size() && at % 4096 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
            f.close();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    });

    const QString statement = QStringLiteral("select count(*) from tb_sf");
    int answers = 0, changing = 0;
    QStringList damaged, other;
    constexpr int kOpens = 240, kAtOnce = 4;
    std::vector<std::unique_ptr<QProcess>> running;
    auto collect = [&](QProcess &p) {
        p.waitForFinished(60000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        if (p.exitCode() == 0 && lines.size() == 2 && counts.count(lines[1]))
            ++answers;
        else if (err.contains(QStringLiteral("其他用户正在试图同时更改同一数据")) &&
                 err.contains(QStringLiteral("再运行一次")))
            ++changing;
        else if (err.contains(QStringLiteral("已损坏")))
            damaged << err;
        else
            other << out + err;
    };
    for (int i = 0; i < kOpens; ++i) {
        if (running.size() == kAtOnce) {
            collect(*running.front());
            running.erase(running.begin());
        }
        // Spread over a few seconds, so that the opens meet every phase of the writer's.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 + i % 11));
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(MZSF_MDBQUERY), {path, statement});
        ASSERT_TRUE(p->waitForStarted());
        running.push_back(std::move(p));
    }
    for (auto &p : running)
        collect(*p);
    stop = true;
    writer.join();
    EXPECT_TRUE(damaged.isEmpty()) << damaged.size() << " of " << kOpens << " opens gave the damage error, e.g. "
                                   << damaged.value(0).toStdString();
    EXPECT_TRUE(other.isEmpty()) << other.value(0).toStdString();
    EXPECT_GT(answers, kOpens / 4) << answers << " answers, " << changing << " changing";
}
