// mdbquery FILE "SQL": prints a statement's result, tab-separated with a title line.
// mdbquery FILE: lists the database's tables. Errors go to stderr, naming the file and what to
// check, with exit code 1; wrong arguments give the usage and exit code 2.
#include "core/OutputFile.h"
#include "jet/JetDatabase.h"
#include "jet/SqlEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace mzsf;

namespace {

void out(FILE *f, const QString &s)
{
    const QByteArray b = s.toUtf8();
    if (f == stdout)
        writeStdout(b);
    else
        std::fwrite(b.constData(), 1, size_t(b.size()), f);
}

// The result must have reached its file: on a full disk that is a failure like any other.
int checkedStdout(int code)
{
    const int errnum = finishStdout();
    if (!errnum)
        return code;
    out(stderr, QStringLiteral("mdbquery: %1\n").arg(cannotWriteText(QStringLiteral("-"), errnum)));
    return code == 0 ? 1 : code;
}

QString cell(const Variant &v)
{
    QString s = v.type() == Variant::Type::Bool ? (v.boolValue() ? QStringLiteral("True") : QStringLiteral("False"))
                                                : v.toString();
    s.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    return s;
}

const char16_t *const usage = uR"(用法: mdbquery 文件 ["SQL 语句"]
  只读地打开数据库文件 (Jet 3 和 Jet 4 格式的 .mdb, 以及 2007 到 2019 各版格式的 .accdb; 加密而没有
  密码的也能打开), 运行一条 select 语句, 按制表符分列打印结果, 第一行是列名。不给语句时列出数据库
  里的表。数据库文件不会被改动。设有密码的数据库不能打开: 本程序不询问密码。
例如:
  mdbquery mzsf.mdb "select 项目类型,sum(单项累计) from tb_sf group by 项目类型"
  mdbquery mzsf.mdb
)";

// What to do when another program is writing the database just then.
QString changingRemedy()
{
    return QStringLiteral("另一个程序正在写入这个数据库; 请稍后再运行一次这条语句。");
}

QString repairRemedy()
{
    return QStringLiteral("请用数据库程序的\"压缩和修复\"功能修复它, 或换用备份。");
}

// What to check when the file does not open; the engine's message says what went wrong.
// Repairing is advice only for a file that is damaged.
QString openRemedy(const QString &path, const Exception &e)
{
    if (dynamic_cast<const jet::JetChangingError *>(&e))
        return changingRemedy();
    if (dynamic_cast<const jet::JetDamagedError *>(&e))
        return repairRemedy();
    if (const auto *pe = dynamic_cast<const db::ProviderError *>(&e); pe && pe->code() == jet::E_JetBadPassword)
        return QStringLiteral("请在数据库程序里撤销数据库密码后再打开, 或换用没有密码的副本。");
    const QFileInfo fi(path);
    if (!fi.exists())
        return QStringLiteral("请检查文件名和路径; 相对路径从当前文件夹 %1 算起。")
            .arg(QDir::toNativeSeparators(QDir::currentPath()));
    if (fi.isDir())
        return QStringLiteral("这是一个文件夹; 请给出其中的 .mdb 文件, 例如 %1。")
            .arg(QDir::toNativeSeparators(QDir(path).filePath(QStringLiteral("mzsf.mdb"))));
    if (!fi.isReadable())
        return QStringLiteral("当前用户没有读取这个文件的权限; 请检查它的权限。");
    return QStringLiteral("这个文件不是 mdbquery 能读的数据库 (Jet 3 或 Jet 4 格式的 .mdb, 或 2007 到 2019 "
                          "格式的 .accdb); 请检查文件名。");
}

QString statementRemedy(const db::ProviderError &e, const jet::JetDatabase &db)
{
    if (dynamic_cast<const jet::JetChangingError *>(&e))
        return changingRemedy();
    if (dynamic_cast<const jet::JetDamagedError *>(&e))
        return repairRemedy();
    if (e.code() == jet::E_JetNoTable)
        return QStringLiteral("数据库里的表: %1").arg(db.tableNames().join(QStringLiteral(", ")));
    if (e.code() == jet::E_JetSyntax)
        return QStringLiteral("请检查语句的写法; 含空格或符号的表名和列名写在 [方括号] 里。");
    if (e.code() == jet::E_JetParam)
        return QStringLiteral("语句里不认识的名称被当作参数; 请检查列名: mdbquery 文件 \"select * from 表\" "
                              "的第一行是表的列名。");
    return QStringLiteral("请检查语句中的表名、列名和参数; 不给语句运行 mdbquery 可列出数据库里的表。");
}

} // namespace

int main(int argc, char **argv)
{
    // No application object: the tool uses no event loop, and starts sooner without one. The
    // C library still takes the user's locale (its error texts), as it would with one.
    std::setlocale(LC_ALL, "");
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_IGN);
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() == 2 && (args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h"))) {
        out(stdout, QString::fromUtf16(usage));
        return checkedStdout(0);
    }
    if (args.size() != 2 && args.size() != 3) {
        out(stderr, QString::fromUtf16(usage));
        return 2;
    }
    const QString &file = args[1];
    std::shared_ptr<jet::JetDatabase> db;
    try {
        db = jet::JetDatabase::open(file);
    } catch (const Exception &e) {
        // The engine's message names the file.
        out(stderr, QStringLiteral("mdbquery: %1\n  %2\n").arg(e.message(), openRemedy(file, e)));
        return 1;
    }
    if (args.size() == 2) {
        for (const QString &t : db->tableNames())
            out(stdout, t + u'\n');
        return checkedStdout(0);
    }
    try {
        auto rs = jet::executeStatement(db, args[2]);
        QStringList titles;
        for (const auto &c : rs->columns())
            titles << c.name;
        out(stdout, titles.join(u'\t') + u'\n');
        std::vector<Variant> row;
        while (!stdoutError() && rs->fetch(row)) {
            QStringList cells;
            for (const auto &v : row)
                cells << cell(v);
            out(stdout, cells.join(u'\t') + u'\n');
        }
        return checkedStdout(0);
    } catch (const db::ProviderError &e) {
        out(stderr,
            QStringLiteral("mdbquery: %1: 语句出错: %2\n  %3\n").arg(file, e.message(), statementRemedy(e, *db)));
        return 1;
    } catch (const Exception &e) {
        out(stderr, QStringLiteral("mdbquery: %1: %2\n").arg(file, e.message()));
        return 1;
    }
}
