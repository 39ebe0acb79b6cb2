// mksample [FILE] [ROWS]: writes the sample cash-desk database (table tb_sf) from a fixed
// seed, so the same call always gives the same file. Default: mzsf.mdb with 3000 rows.
#include "jet/MdbWriter.h"

#include "core/Exceptions.h"

#include <QCoreApplication>
#include <QDate>
#include <cstdio>
#include <random>

using namespace mzsf;
using namespace mzsf::jet;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString path = args.size() > 1 ? args[1] : QStringLiteral("mzsf.mdb");
    const long rows = args.size() > 2 ? args[2].toLong() : 3000;

    // Item types with a typical price range in fen.
    struct Item {
        const char *name;
        int low, high;
    };
    static const Item items[] = {
        {"挂号费", 100, 1500},     {"西药费", 500, 60000},  {"中成药费", 800, 40000}, {"中草药费", 1000, 30000},
        {"检查费", 2000, 50000},   {"化验费", 1500, 30000}, {"治疗费", 1000, 80000},  {"放射费", 5000, 60000},
        {"手术费", 20000, 500000}, {"材料费", 300, 20000},  {"注射费", 200, 5000},    {"诊查费", 300, 3000},
    };
    static const char *surnames = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗";
    static const char *given = "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英";

    std::mt19937 rng(20240601u);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QString sur = QString::fromUtf8(surnames);
    const QString giv = QString::fromUtf8(given);

    try {
        MdbWriter w;
        w.addTable(QStringLiteral("tb_sf"),
                   {ColumnDef::of(QStringLiteral("编号"), ColumnType::Long),
                    ColumnDef::of(QStringLiteral("日期"), ColumnType::DateTime),
                    ColumnDef::text(QStringLiteral("姓名"), 20), ColumnDef::text(QStringLiteral("项目类型"), 20),
                    ColumnDef::of(QStringLiteral("单项累计"), ColumnType::Currency)});
        const double firstDay = dayNumberFromDateTime(QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
        for (long i = 1; i <= rows; ++i) {
            const Item &it = items[pick(0, 11)];
            QString name = sur[pick(0, int(sur.size()) - 1)];
            name += giv[pick(0, int(giv.size()) - 1)];
            if (pick(0, 1))
                name += giv[pick(0, int(giv.size()) - 1)];
            const double when = firstDay + pick(0, 180) + pick(0, 9 * 60) / 1440.0;
            // Amounts in fen, stored as currency (yuan with four places).
            Variant amount = Currency{std::int64_t(pick(it.low, it.high)) * 100};
            if (pick(0, 99) < 2)
                amount = Variant(); // not yet totalled
            Variant type = QString::fromUtf8(it.name);
            if (pick(0, 499) == 0)
                type = Variant(); // item type not filled in
            w.addRow({Variant(std::int64_t(i)), Variant::dateTime(when), Variant(name), type, amount});
        }
        w.save(path);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
