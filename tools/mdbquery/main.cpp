// mdbquery FILE "SQL": prints a statement's result, tab-separated with a title line, or the
// engine's error on stderr with exit code 1.
#include "jet/JetDatabase.h"
#include "jet/SqlEngine.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

using namespace mzsf;

namespace {

void out(FILE *f, const QString &s)
{
    const QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), f);
}

QString cell(const Variant &v)
{
    QString s = v.type() == Variant::Type::Bool ? (v.boolValue() ? QStringLiteral("True") : QStringLiteral("False"))
                                                 : v.toString();
    s.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        out(stderr, QStringLiteral("用法: mdbquery 文件 \"SQL 语句\"\n"));
        return 2;
    }
    try {
        auto db = jet::JetDatabase::open(args[1]);
        auto rs = jet::executeStatement(db, args[2]);
        QStringList titles;
        for (const auto &c : rs->columns())
            titles << c.name;
        out(stdout, titles.join(u'\t') + u'\n');
        std::vector<Variant> row;
        long long n = 0;
        while (rs->fetch(row)) {
            QStringList cells;
            for (const auto &v : row)
                cells << cell(v);
            out(stdout, cells.join(u'\t') + u'\n');
            ++n;
        }
        return 0;
    } catch (const Exception &e) {
        out(stderr, e.message() + u'\n');
        return 1;
    }
}
