/*
 * Drives OutputFile against real files and checks that the target changes only when commit()
 * succeeds. For a regular file, data written after begin() goes to a temporary beside the target;
 * a failure, or destruction without commit(), removes it and leaves the old content. Each test
 * works in its own temporary folder and compares the folder's listing, hidden files included, to
 * find leftovers.
 */
#include "core/OutputFile.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace mzsf;

namespace {

// A file that cannot be opened gives "<missing>", so it cannot be taken for an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Temporaries are hidden files: a listing that would miss them misses what is left behind.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Returns the message as text, so that a missing exception shows up as a mismatch. Exceptions
// outside the Exception family pass through to the test runner.
QString failure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

TEST(OutputFile, ReplacesTheTargetOnlyOnCommitKeepingItsModeAndLink)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("报表.pdf"));
    writeFile(target, "old");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    {
        // The scope ends without commit(), so the destructor must drop the temporary.
        OutputFile out(target);
        out.begin();
        out.write(QByteArray(200000, 'x'));
        EXPECT_EQ(readAll(target), QByteArray("old"));
        EXPECT_EQ(entries(dir.path()).size(), 2); // the target and the temporary beside it
    }
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("报表.pdf")});

    const QString link = dir.filePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(target, link));
    // Written through the link, the new content must land in the file it points to; replacing the
    // link itself would leave the target old.
    OutputFile out(link);
    out.begin();
    out.write(QByteArray(200000, 'y'));
    out.commit();
    EXPECT_EQ(readAll(target), QByteArray(200000, 'y'));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask drops the file type bits; 0640 was set on the old file and must survive the
    // replacement.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("link.pdf"), QStringLiteral("报表.pdf")}));
}

TEST(OutputFile, FailuresNameTheFileAndTheReasonAndLeaveNothing)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("kept.csv"));
    writeFile(existing, "kept");
    struct Case {
        const char *name;
        QString target;
        qsizetype bytes;
        const char *text;
    } cases[] = {
        {"a folder", dir.path(), 10, "无法创建文件 \"%1\": 这是一个文件夹"},
        {"a missing folder", dir.filePath(QStringLiteral("nowhere/x.csv")), 10, "无法创建文件 \"%1\": 文件夹不存在"},
        {"a full device, written as a stream", QStringLiteral("/dev/full"), 10, "无法写入文件 \"%1\": 磁盘空间不足"},
        {"a full device, more than a buffer", QStringLiteral("/dev/full"), 1 << 20,
         "无法写入文件 \"%1\": 磁盘空间不足"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A full device may report its error at write() or only when buffers are flushed in
        // commit(), so the calls share one catch.
        const QString text = failure([&] {
            OutputFile out(c.target);
            out.begin();
            out.write(QByteArray(c.bytes, 'z'));
            out.commit();
        });
        EXPECT_EQ(text,
                  QString::fromUtf8(c.text).arg(QDir::toNativeSeparators(QFileInfo(c.target).absoluteFilePath())));
    }
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("kept.csv")});
    EXPECT_EQ(readAll(existing), QByteArray("kept"));
}

TEST(OutputFile, AFileSizeLimitMidWayLeavesTheOldFile)
{
    // The limit stands for a disk that fills while the file is written.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.fp3"));
    writeFile(target, "before");
    // By default SIGXFSZ ends the process; ignored, the write past the limit fails with an error
    // instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again. The loop writes 400000 bytes and
    // crosses 100000 part way.
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString text = failure([&] {
        OutputFile out(target);
        out.begin();
        for (int i = 0; i < 40; ++i)
            out.write(QByteArray(10000, 'a'));
        out.commit();
    });
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and handler belong to the whole process, so both are put back before the checks.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(text, QStringLiteral("无法写入文件 \"%1\": 文件超出了允许的大小").arg(QDir::toNativeSeparators(target)));
    EXPECT_EQ(readAll(target), QByteArray("before"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out.fp3")});
}
