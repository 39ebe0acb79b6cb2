// Grouping against a reference built here from Qt's collator: the groups, their order, the
// spelling each group shows and its exact total.
#include "JetTestSupport.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDir>
#include <map>
#include <random>
#include <sched.h>

using namespace jettest;

namespace {

const QString kStats = QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型\r\n");

QCollator &referenceCollator()
{
    static QCollator c = [] {
        QCollator k(QLocale(QLocale::Chinese, QLocale::China));
        k.setCaseSensitivity(Qt::CaseInsensitive);
        return k;
    }();
    return c;
}

struct KeyLess {
    bool operator()(const QCollatorSortKey &a, const QCollatorSortKey &b) const { return a.compare(b) < 0; }
};

struct RefGroup {
    QString spelling;
    bool any = false;
    std::int64_t units = 0;
};

// Rows of tb_sf in table order to the expected result: NULL first, then collation order.
std::vector<QStringList> reference(const std::vector<std::pair<Variant, Variant>> &rows)
{
    std::map<QCollatorSortKey, RefGroup, KeyLess> groups;
    RefGroup nullGroup;
    bool haveNull = false;
    for (const auto &[key, amount] : rows) {
        RefGroup *g;
        if (key.isNull()) {
            haveNull = true;
            g = &nullGroup;
        } else {
            auto [it, fresh] = groups.try_emplace(referenceCollator().sortKey(key.stringValue()));
            if (fresh)
                it->second.spelling = key.stringValue();
            g = &it->second;
        }
        if (!amount.isNull()) {
            g->any = true;
            g->units += amount.currencyValue().units;
        }
    }
    auto shown = [](const RefGroup &g) {
        return g.any ? Variant(Currency{g.units}).toString() : QStringLiteral("<null>");
    };
    std::vector<QStringList> out;
    if (haveNull)
        out.push_back({QStringLiteral("<null>"), shown(nullGroup)});
    for (const auto &[k, g] : groups)
        out.push_back({g.spelling, shown(g)});
    return out;
}

// Pieces that collate equal in pairs or threes (letter case, full width, composed and
// decomposed accents, ignorable characters), and pieces that do not.
const char *const kPieces[] = {"a",     "A",     "ａ", "Ａ", "é", "e\xCC\x81",    "É", "e", "中", "费", "药",
                               "zhong", "ZHONG", "1",  "１", " ", "\xE2\x80\x8B", "-", "ß", "ss", "𠀀", "😀"};

std::vector<std::pair<Variant, Variant>> randomRows(unsigned seed, int count, int maxPieces)
{
    std::mt19937 rng(seed);
    std::vector<std::pair<Variant, Variant>> rows;
    for (int i = 0; i < count; ++i) {
        Variant key;
        if (rng() % 50) {
            QString s;
            const int n = int(rng() % (maxPieces + 1));
            for (int k = 0; k < n; ++k)
                s += QString::fromUtf8(kPieces[rng() % std::size(kPieces)]);
            key = Variant(s);
        }
        Variant amount;
        if (rng() % 7)
            amount = Variant(Currency{std::int64_t(rng() % 2000001) - 1000000});
        rows.push_back({key, amount});
    }
    return rows;
}

TEST(GroupIndex, RandomKeysGroupAndOrderAsTheCollator)
{
    for (const auto &[seed, count, pieces] :
         {std::tuple{1u, 20000, 2}, std::tuple{2u, 20000, 4}, std::tuple{3u, 3000, 1}}) {
        const auto rows = randomRows(seed, count, pieces);
        const Result r = run(JetDatabase::open(writeSf(rows, QStringLiteral("random%1.mdb").arg(seed))), kStats);
        const std::vector<QStringList> want = reference(rows);
        ASSERT_EQ(r.rows.size(), want.size()) << "seed " << seed;
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(r.rows[i], want[i]) << "seed " << seed << ", group " << i;
    }
}

TEST(GroupIndex, ManyGroupsThatDifferOnlyInCaseAndWidth)
{
    // Each type comes in four spellings, the first one seen is shown; the groups are many
    // enough to make the tables grow several times.
    std::vector<std::pair<Variant, Variant>> rows;
    for (int pass = 0; pass < 4; ++pass)
        for (int i = 0; i < 5000; ++i) {
            QString s = QStringLiteral("Type%1x").arg(i);
            if (pass == 1)
                s = s.toUpper();
            else if (pass == 2)
                for (QChar &c : s)
                    c = QChar(char16_t(c.unicode() - 0x21 + 0xFF01)); // full width
            else if (pass == 3)
                s = s.toLower();
            rows.push_back({Variant(s), Variant(Currency{std::int64_t(pass + 1) * 10000})});
        }
    const Result r = run(JetDatabase::open(writeSf(rows, QStringLiteral("widths.mdb"))), kStats);
    ASSERT_EQ(r.rows.size(), 5000u);
    EXPECT_EQ(r.rows, reference(rows));
    for (const QStringList &row : r.rows)
        ASSERT_EQ(row[1], QStringLiteral("10")) << row[0].toStdString();
}

TEST(GroupIndex, ALargeTableReadInPartsGivesTheSameGroups)
{
    // Large enough to be read in parts on a machine with several cores, with few groups; the
    // spellings change along the table and some groups first come late, so merging the parts
    // out of table order would show in the spelling.
    std::mt19937 rng(11u);
    const char *const spellings[][3] = {
        {"挂号费", "挂号费", "挂号费"}, {"abc", "ABC", "Abc"}, {"ｘ", "x", "X"}, {"检查费", "检查费", "检查费"}};
    std::vector<std::pair<Variant, Variant>> rows;
    for (int i = 0; i < 160000; ++i) {
        const int third = i * 3 / 160000;
        Variant key;
        const unsigned r = rng();
        if (r % 31 == 0)
            key = Variant();
        else if (i > 80000 && i < 90000 && r % 5 == 0)
            key = Variant(QStringLiteral("Late%1").arg(r % 3));
        else if (i > 150000 && r % 5 == 0)
            key = Variant(QStringLiteral("LATE%1").arg(r % 3));
        else
            key = Variant(QString::fromUtf8(spellings[r % 4][(r / 4 + third) % 3 == 0 ? third : (r / 4) % 3]));
        rows.push_back({key, r % 13 ? Variant(Currency{std::int64_t(r % 100000) - 30000}) : Variant()});
    }
    const Result r = run(JetDatabase::open(writeSf(rows, QStringLiteral("parts.mdb"))), kStats);
    EXPECT_EQ(r.rows, reference(rows));
}

TEST(GroupIndex, GroupsFirstMetAllAlongATableReadOnThreadsKeepTheirFirstSpelling)
{
    // The threads take the pages a piece at a time, whichever is free; groups first met all
    // along the table and met again right after in other spellings show the first one only
    // when the pieces are merged in table order, on two processors as on all of them.
    std::mt19937 rng(23u);
    const QString spellings[] = {QStringLiteral("late%1"), QStringLiteral("LATE%1"), QStringLiteral("Late%1"),
                                 QStringLiteral("lATE%1")};
    std::vector<std::pair<Variant, Variant>> rows;
    int introduced = 0;
    for (int i = 0; i < 200000; ++i) {
        const unsigned r = rng();
        QString key;
        if (i % 1900 == 1000) {
            key = spellings[introduced % 4].arg(introduced);
            ++introduced;
        } else if (introduced && r % 3) {
            const int k = r % 5 ? introduced - 1 : int((r >> 4) % unsigned(introduced));
            key = spellings[(r >> 12) % 4].arg(k);
        } else {
            key = QString::fromUtf8(r % 2 ? "挂号费" : "检查费");
        }
        rows.push_back({Variant(key), Variant(Currency{std::int64_t(r % 50000)})});
    }
    const auto db = JetDatabase::open(writeSf(rows, QStringLiteral("first-met.mdb")));
    const std::vector<QStringList> want = reference(rows);
    ASSERT_EQ(want.size(), size_t(introduced) + 2);
    EXPECT_EQ(run(db, kStats).rows, want);
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&two);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &two);
            ++n;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const Result onTwo = run(db, kStats);
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(onTwo.rows, want);
}

TEST(GroupIndex, LongValueKeysReadInPartsKeepEveryGroup)
{
    // Long values are grouped by their text, kept with each group; a group that first comes
    // after the first pages must show its own text too.
    MdbWriter w;
    w.addTable(QStringLiteral("t"), {ColumnDef::of(QStringLiteral("m"), ColumnType::Memo),
                                     ColumnDef::of(QStringLiteral("c"), ColumnType::Currency)});
    for (int i = 0; i < 160000; ++i) {
        const QString m = i > 150000 && i % 2 ? QStringLiteral("迟到的备注") : QStringLiteral("备注%1").arg(i % 3);
        w.addRow({Variant(m), Variant(Currency{10000})});
    }
    const QString path = tempFile(QStringLiteral("memo-parts.mdb"));
    w.save(path);
    const Result r = run(JetDatabase::open(path), QStringLiteral("select m, count(*), sum(c) from t group by m"));
    const std::vector<QStringList> want = {{"备注0", "51667", "51667"},
                                           {"备注1", "51666", "51666"},
                                           {"备注2", "51667", "51667"},
                                           {"迟到的备注", "5000", "5000"}};
    EXPECT_EQ(r.rows, want);
}

TEST(GroupIndex, KeysThatShareTheirFirstBytes)
{
    // Short keys are found by their first bytes and length, longer ones by the group table:
    // keys that agree up to those lengths and differ after them, or only in length, stay
    // apart; ASCII keys are stored compressed, Chinese ones two bytes a character.
    const QString twelve = QStringLiteral("门诊收费项目类型名称很长");
    const QStringList keys = {twelve,
                              twelve + u'甲',
                              twelve + u'乙',
                              twelve.left(11),
                              twelve.left(11) + u'甲',
                              QStringLiteral("abcdefghijklmnopqrst"),
                              QStringLiteral("abcdefghijklmnopqrsu"),
                              QStringLiteral("abcdefghijklmnopqrs"),
                              QStringLiteral("a"),
                              QStringLiteral("a ")};
    std::mt19937 rng(5u);
    std::vector<std::pair<Variant, Variant>> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back(
            {Variant(keys[int(rng() % unsigned(keys.size()))]), Variant(Currency{std::int64_t(rng() % 1000)})});
    const Result r = run(JetDatabase::open(writeSf(rows, QStringLiteral("prefixes.mdb"))), kStats);
    EXPECT_EQ(r.rows, reference(rows));
    EXPECT_EQ(r.rows.size(), size_t(keys.size()));
}

TEST(GroupIndex, DeletedAndMovedRowsAmongAPagesRows)
{
    // A page's rows are cracked in one loop that leaves deleted and moved rows to the cursor
    // and takes over again after them: a moved row first, deleted rows alone and side by side,
    // and one last; the totals are those of the rows that are there.
    std::vector<std::pair<Variant, Variant>> rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back(
            {Variant(QString::fromUtf8(i % 3 ? "西药费" : "挂号费")), Variant(Currency{std::int64_t(i + 1) * 10000})});
    const QString path = writeSf(rows, QStringLiteral("holes.mdb"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray all = f.readAll();
    auto u16at = [&](int pos) { return int(std::uint8_t(all[pos])) | (int(std::uint8_t(all[pos + 1])) << 8); };
    int data = -1;
    for (int pg = 3; pg * 4096 < all.size() && data < 0; ++pg)
        if (all[pg * 4096] == 0x01 && u16at(pg * 4096 + 12) == 12)
            data = pg;
    ASSERT_GT(data, 0);
    const int base = data * 4096;
    auto flag = [&](int slot, int bits) { all[base + 15 + 2 * slot] = char(all[base + 15 + 2 * slot] | bits); };
    // Slot 0 moved to the row of slot 1 on the same page, which is deleted where it lies.
    const int start0 = u16at(base + 14) & 0x1FFF;
    all[base + start0] = 1;
    all[base + start0 + 1] = char(data & 0xFF);
    all[base + start0 + 2] = char((data >> 8) & 0xFF);
    all[base + start0 + 3] = char((data >> 16) & 0xFF);
    flag(0, 0x40);
    flag(1, 0x80);
    for (int slot : {4, 7, 8, 11})
        flag(slot, 0x80);
    f.seek(0);
    f.write(all);
    f.close();
    std::vector<std::pair<Variant, Variant>> there;
    for (int i : {1, 2, 3, 5, 6, 9, 10})
        there.push_back(rows[size_t(i)]);
    const auto db = JetDatabase::open(path);
    EXPECT_EQ(run(db, kStats).rows, reference(there));
    EXPECT_EQ(run(db, QStringLiteral("select 项目类型, count(*), count(单项累计) from tb_sf group by 项目类型")).rows,
              (std::vector<QStringList>{{"挂号费", "3", "3"}, {"西药费", "4", "4"}}));
}

std::shared_ptr<JetDatabase> mixed()
{
    static std::shared_ptr<JetDatabase> db = [] {
        MdbWriter w;
        w.addTable(QStringLiteral("t"),
                   {ColumnDef::text(QStringLiteral("k"), 10), ColumnDef::of(QStringLiteral("n"), ColumnType::Long),
                    ColumnDef::of(QStringLiteral("d"), ColumnType::Double),
                    ColumnDef::of(QStringLiteral("b"), ColumnType::Boolean),
                    ColumnDef::of(QStringLiteral("m"), ColumnType::Memo),
                    ColumnDef::of(QStringLiteral("c"), ColumnType::Currency)});
        auto row = [&](Variant k, Variant n, Variant d, bool b, Variant m, Variant c) {
            w.addRow({std::move(k), std::move(n), std::move(d), Variant(b), std::move(m), std::move(c)});
        };
        row(Variant("b"), Variant(2), Variant(0.0), true, Variant("长备注"), Variant(Currency{10000}));
        row(Variant("B"), Variant(1), Variant(-0.0), false, Variant("LONG"), Variant(Currency{20000}));
        row(Variant("a"), Variant(), Variant(1.5), true, Variant(), Variant());
        row(Variant(), Variant(2), Variant(-2.0), false, Variant("long"), Variant(Currency{-5000}));
        row(Variant("a"), Variant(-7), Variant(), true, Variant("长备注"), Variant(Currency{1}));
        row(Variant("A"), Variant(2), Variant(1.5), false, Variant(""), Variant(Currency{2}));
        const QString path = tempFile(QStringLiteral("mixed.mdb"));
        w.save(path);
        return JetDatabase::open(path);
    }();
    return db;
}

// A statement's rows, or its error.
QString outcome(const std::shared_ptr<JetDatabase> &db, const QString &sql, int dropLast = 0)
{
    try {
        QStringList out;
        for (QStringList row : run(db, sql).rows) {
            row.resize(row.size() - dropLast);
            out << row.join(u'|');
        }
        return out.join(u'\n');
    } catch (const std::exception &e) {
        return QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
}

TEST(GroupIndex, GroupsByStoredBytesAloneAgreeWithGroupsMadeRowByRow)
{
    // Counts and exact sums are grouped by the stored bytes of the key, read where the rows
    // lie in the page, and collated once the scan is done; FIRST() makes the same statement group
    // row by row and collate each key as it is first seen. Over every table of the desktop
    // engine's files and the mixed table here, by every column and by pairs of columns.
    std::vector<std::shared_ptr<JetDatabase>> dbs = {mixed()};
    const QString dir = QStringLiteral(MZSF_SHARED_FIXTURES);
    for (const QString &f : QDir(dir).entryList({QStringLiteral("*.mdb"), QStringLiteral("*.accdb")}, QDir::Files))
        dbs.push_back(JetDatabase::open(QDir(dir).filePath(f)));
    for (const auto &db : dbs)
        for (const QString &t : db->tableNames()) {
            const std::vector<JetColumn> cols = db->openTable(t)->columns();
            QString sum;
            for (const JetColumn &c : cols)
                if (c.fixed && !c.calculated && (c.type == JetLong || c.type == JetInt || c.type == JetMoney))
                    sum = QStringLiteral(", sum([%1])").arg(c.name);
            for (size_t k = 0; k < cols.size(); ++k) {
                const QString key = QStringLiteral("[%1]").arg(cols[k].name);
                const QString other = QStringLiteral("[%1]").arg(cols[(k + 1) % cols.size()].name);
                for (const QString &keys : {key, key + QStringLiteral(", ") + other}) {
                    const QString items = QStringLiteral("%1, count(*), count(%2)%3").arg(keys, other, sum);
                    const QString tail = QStringLiteral(" from [%1] group by %2").arg(t, keys);
                    ASSERT_EQ(outcome(db, QStringLiteral("select ") + items + tail),
                              outcome(db,
                                      QStringLiteral("select ") + items + QStringLiteral(", first(%1)").arg(key) + tail,
                                      1))
                        << db->path().toStdString() << ": " << (items + tail).toStdString();
                }
            }
        }
}

struct GroupStatement {
    const char *sql;
    std::vector<const char *> rows;
};

class GroupStatements : public ::testing::TestWithParam<GroupStatement> {};

TEST_P(GroupStatements, GiveTheseRows)
{
    const GroupStatement &c = GetParam();
    const Result r = run(mixed(), QString::fromUtf8(c.sql));
    std::vector<QStringList> want;
    for (const char *row : c.rows)
        want.push_back(QString::fromUtf8(row).split(u'|'));
    EXPECT_EQ(r.rows, want) << c.sql;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GroupStatements,
    ::testing::Values(
        // -0 and 0 are one group; NULL first, then by value
        GroupStatement{"select d, count(*) from t group by d", {"<null>|1", "-2|1", "0|2", "1.5|2"}},
        GroupStatement{
            "select n, sum(c), avg(c), min(k), max(k), first(k), last(k) from t group by n",
            {"<null>|<null>|<null>|a|a|a|a", "-7|0.0001|0.0001|a|a|a|a", "1|2|2|B|B|B|B", "2|0.5002|0.1667|A|b|b|A"}},
        GroupStatement{"select k, n, count(*) from t group by k, n",
                       {"<null>|2|1", "a|<null>|1", "a|-7|1", "A|2|1", "B|1|1", "b|2|1"}},
        // true is -1, so it comes first
        GroupStatement{"select b, count(*), sum(n) from t group by b", {"1|3|-5", "0|3|5"}},
        // a Boolean key has no bytes of its own in the row, only its flag
        GroupStatement{"select b, k, count(*) from t group by b, k",
                       {"1|a|2", "1|b|1", "0|<null>|1", "0|A|1", "0|B|1"}},
        // long values keep their text; a group of them shows its first row's
        GroupStatement{"select m, count(*) from t group by m", {"<null>|1", "|1", "长备注|2", "LONG|2"}},
        // an expression key may hold numbers and text: numbers first
        GroupStatement{"select iif(n > 1, n, k), count(*) from t group by iif(n > 1, n, k)", {"2|3", "a|2", "B|1"}},
        GroupStatement{"select distinct k from t", {"<null>", "a", "b"}},
        GroupStatement{"select k, count(*) from t group by k having count(*) > 1 order by count(*) desc, k",
                       {"a|3", "b|2"}},
        GroupStatement{"select top 1 k, sum(c) from t group by k order by sum(c) desc", {"b|3"}}));

} // namespace

namespace {

struct Follower : db::StatementProgress {
    std::vector<long long> *seen;
    long long cancelFrom;
    Follower(std::vector<long long> *s, long long c) : seen(s), cancelFrom(c) {}
    bool rowsRead(long long rows) override
    {
        seen->push_back(rows);
        return rows < cancelFrom;
    }
};

TEST(StatementProgress, ALargeGroupedTableCancels)
{
    std::vector<std::pair<Variant, Variant>> rows;
    for (int i = 0; i < 160000; ++i)
        rows.push_back({Variant(QStringLiteral("类型%1").arg(i % 5)), Variant(Currency{i})});
    const auto db = JetDatabase::open(writeSf(rows, QStringLiteral("progress-parts.mdb")));
    std::vector<long long> seen;
    long long cancelFrom = 1LL << 40;
    const auto before = db::setStatementProgressHandler([&] { return std::make_unique<Follower>(&seen, cancelFrom); });
    const Result r = run(db, kStats);
    EXPECT_EQ(r.rows.size(), 5u);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LE(seen.back(), 160000);
    seen.clear();
    cancelFrom = 1;
    EXPECT_THROW(run(db, kStats), EAbort);
    db::setStatementProgressHandler(before);
}

TEST(StatementProgress, ReportsRowsReadAndCancelsWithEAbort)
{
    std::vector<std::pair<Variant, Variant>> rows;
    for (int i = 0; i < 50000; ++i)
        rows.push_back({Variant(QStringLiteral("类型%1").arg(i % 30)), Variant(Currency{i})});
    const auto db = JetDatabase::open(writeSf(rows, QStringLiteral("progress.mdb")));
    // grouped, streamed and sorted statements read the table in different loops
    for (const QString &sql : {kStats, QStringLiteral("select 项目类型 from tb_sf where 单项累计 < 0"),
                               QStringLiteral("select 项目类型 from tb_sf order by 单项累计")}) {
        std::vector<long long> seen;
        long long cancelFrom = 1LL << 40;
        const auto before =
            db::setStatementProgressHandler([&] { return std::make_unique<Follower>(&seen, cancelFrom); });
        EXPECT_NO_THROW(run(db, sql)) << sql.toStdString();
        EXPECT_EQ(seen, (std::vector<long long>{16384, 32768, 49152})) << sql.toStdString();
        seen.clear();
        cancelFrom = 32768;
        EXPECT_THROW(run(db, sql), EAbort) << sql.toStdString();
        EXPECT_EQ(seen, (std::vector<long long>{16384, 32768})) << sql.toStdString();
        db::setStatementProgressHandler(before);
    }
}

} // namespace
