// A database file from outside: open it, run the program's statistics statement and read
// every user table whole. Failures must be exceptions, never crashes.
#include "core/Exceptions.h"
#include "data/Statistics.h"
#include "db/Provider.h"
#include "jet/JetDatabase.h"
#include "jet/SqlEngine.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

void drain(const std::shared_ptr<mzsf::jet::JetDatabase> &db, const QString &sql)
{
    try {
        auto rows = mzsf::jet::executeStatement(db, sql);
        std::vector<mzsf::Variant> row;
        // A damaged usage map can make a table look endless; a bound keeps runs short.
        for (int n = 0; n < 100000 && rows->fetch(row); ++n) {}
    } catch (const mzsf::Exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.mdb"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    std::shared_ptr<mzsf::jet::JetDatabase> db;
    try {
        db = mzsf::jet::JetDatabase::open(path);
    } catch (const mzsf::Exception &) {
        return 0;
    }
    drain(db, mzsf::data::statisticsStatement());
    QStringList tables;
    try {
        tables = db->tableNames();
    } catch (const mzsf::Exception &) {
    }
    for (const QString &t : tables)
        drain(db, QStringLiteral("select * from [%1]").arg(t));
    return 0;
}
