#include "JetTestSupport.h"

#include "jet/JetProvider.h"

#include <QCryptographicHash>
#include <cstring>
#include <functional>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <unistd.h>

using namespace jettest;

namespace {

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Our value as mdb-export -D "%Y-%m-%d %H:%M:%S" prints it, for types where the texts match.
bool sameAsExport(const Variant &v, int jetType, const QString &exported)
{
    if (v.isNull())
        return exported == QLatin1String("<null>");
    // mdb-export prints an empty text like NULL.
    if (v.type() == Variant::Type::String && v.stringValue().isEmpty() && exported == QLatin1String("<null>"))
        return true;
    if (v.type() == Variant::Type::String) {
        // mdb-export prints a '?' for each half of a character outside the BMP.
        QString s = v.stringValue();
        for (QChar &ch : s)
            if (ch.isSurrogate())
                ch = u'?';
        if (s != v.stringValue())
            return s == exported;
    }
    switch (jetType) {
    case JetBool: return exported == (v.boolValue() ? QLatin1String("1") : QLatin1String("0"));
    case JetMoney:
    case JetNumeric: {
        // Both sides are compared as decimals, not as text; an exported text that does not parse
        // counts as a difference.
        auto d = Decimal::parse(exported);
        return d && *d == v.toDecimal();
    }
    case JetFloat:
    case JetDouble: {
        bool ok = false;
        const double e = exported.toDouble(&ok);
        // The tolerance is absolute for small numbers and relative above 1: 1e-9 for 0.5, but 1e-3
        // for 1000000.
        return ok && std::fabs(e - v.toDouble()) <= 1e-9 * std::max(1.0, std::fabs(e));
    }
    case JetDateTime:
        // The pattern has to match the date format that mdbExport passes with -T, or equal times
        // would differ as text.
        return dateTimeFromDayNumber(v.doubleValue()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) == exported;
    case JetBinary:
    case JetOle: return true; // mdb-export strips binary data
    default: return v.toString() == exported;
    }
}

// Every row of the table as our reader gives it equals what mdb-export prints, in the same
// order; `order`, where given, names for each of our rows the row of mdb-export's listing it
// stands for.
void expectSameAsExport(const QString &file, const QString &table, const std::vector<size_t> &order = {})
{
    auto db = JetDatabase::open(file);
    auto cur = db->openTable(table);
    ASSERT_TRUE(cur) << table.toStdString();
    QStringList header;
    const auto exported = mdbExport(file, table, &header);
    QStringList names;
    for (const auto &c : cur->columns())
        names << c.name;
    EXPECT_EQ(names, header) << file.toStdString() << " " << table.toStdString();
    // A given order must cover the whole listing, because it is indexed by our row number below.
    ASSERT_TRUE(order.empty() || order.size() == exported.size());
    size_t n = 0;
    while (cur->next()) {
        // ASSERT leaves the function on failure, which keeps the index in the next line inside the
        // listing. The column count is checked the same way before the cells are read.
        ASSERT_LT(n, exported.size()) << "more rows than mdb-export in " << table.toStdString();
        // With an order beginning 0, 1, 5 our third row is compared with the sixth row of the
        // listing.
        const QStringList &row = exported[order.empty() ? n : order[n]];
        ASSERT_EQ(row.size(), qsizetype(cur->columns().size()));
        for (size_t c = 0; c < cur->columns().size(); ++c)
            EXPECT_TRUE(sameAsExport(cur->value(int(c)), cur->columns()[c].type, row[int(c)]))
                << file.toStdString() << " " << table.toStdString() << " row " << n << " column "
                << cur->columns()[c].name.toStdString() << ": ours '" << show(cur->value(int(c))).toStdString()
                << "' mdb-export '" << row[int(c)].toStdString() << "'";
        ++n;
    }
    // The loop stops at surplus rows; this check finds missing ones.
    EXPECT_EQ(n, exported.size()) << table.toStdString();
}

Variant str(const char *s)
{
    return Variant(QString::fromUtf8(s));
}

TEST(Reader, EveryColumnTypeRoundTrips)
{
    MdbWriter w;
    w.addTable(
        QStringLiteral("全部"),
        {ColumnDef::of(QStringLiteral("b"), ColumnType::Boolean), ColumnDef::of(QStringLiteral("y"), ColumnType::Byte),
         ColumnDef::of(QStringLiteral("i"), ColumnType::Integer), ColumnDef::of(QStringLiteral("l"), ColumnType::Long),
         ColumnDef::of(QStringLiteral("c"), ColumnType::Currency),
         ColumnDef::of(QStringLiteral("f"), ColumnType::Single), ColumnDef::of(QStringLiteral("d"), ColumnType::Double),
         ColumnDef::of(QStringLiteral("t"), ColumnType::DateTime), ColumnDef::text(QStringLiteral("s"), 255),
         ColumnDef::of(QStringLiteral("m"), ColumnType::Memo), ColumnDef::decimal(QStringLiteral("n"), 28, 4)});
    const double when = dayNumberFromDateTime(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
    const std::vector<std::vector<Variant>> rows = {
        {Variant(true), Variant(255), Variant(-32768), Variant(-2147483647 - 1),
         Variant(Currency{-922337203685477580LL}), Variant(1.5), Variant(-1.0e300), Variant::dateTime(when),
         str("中文 and ASCII"), str("备注"),
         Variant(*Decimal::parse(QStringLiteral("-999999999999999999999999.9999")))},
        {Variant(false), Variant(0), Variant(32767), Variant(2147483647), Variant(Currency{1}), Variant(-0.25),
         Variant(0.1), Variant::dateTime(0.5), str(""), str(""), Variant(*Decimal::parse(QStringLiteral("0.0001")))},
        {Variant(false), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(),
         Variant(), Variant()},
    };
    for (const auto &r : rows)
        w.addRow(r);
    const QString path = tempFile(QStringLiteral("types_all.mdb"));
    w.save(path);

    auto db = JetDatabase::open(path);
    EXPECT_EQ(db->tableNames(), QStringList{QStringLiteral("全部")});
    auto cur = db->openTable(QStringLiteral("全部"));
    ASSERT_TRUE(cur);
    for (const auto &r : rows) {
        ASSERT_TRUE(cur->next());
        for (size_t c = 0; c < r.size(); ++c)
            EXPECT_EQ(show(cur->value(int(c))), show(r[c])) << "column " << c;
    }
    EXPECT_FALSE(cur->next());
    if (haveMdbExport())
        expectSameAsExport(path, QStringLiteral("全部"));
}

TEST(Reader, ChineseTextCompressedAndNot)
{
    const std::vector<const char *> texts = {
        "ABC中文DEF", "纯中文文本", "plain ascii", "一二三", "x一y", "混合 mixed 文本 text", "ÄÖÜ äöü", "", "a"};
    MdbWriter w;
    w.addTable(QStringLiteral("文本"), {ColumnDef::text(QStringLiteral("压缩"), 100, true),
                                        ColumnDef::text(QStringLiteral("不压缩"), 100, false),
                                        ColumnDef::of(QStringLiteral("备注"), ColumnType::Memo)});
    for (const char *t : texts)
        w.addRow({str(t), str(t), str(t)});
    const QString path = tempFile(QStringLiteral("text.mdb"));
    w.save(path);
    auto cur = JetDatabase::open(path)->openTable(QStringLiteral("文本"));
    int compressed = 0;
    for (const char *t : texts) {
        ASSERT_TRUE(cur->next());
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(cur->value(c).stringValue(), QString::fromUtf8(t)) << c;
        const RawField a = cur->raw(0), b = cur->raw(1);
        if (a.size >= 2 && a.data[0] == 0xFF && a.data[1] == 0xFE)
            ++compressed;
        EXPECT_FALSE(b.size >= 2 && b.data[0] == 0xFF && b.data[1] == 0xFE);
    }
    EXPECT_GE(compressed, 4); // the mixed texts really take the compressed form
    if (haveMdbExport())
        expectSameAsExport(path, QStringLiteral("文本"));
}

TEST(Reader, LongMemosInlineOnOnePageAndChained)
{
    // At two bytes a character the 700 characters take 1400 bytes and fit on one page, while the
    // 12000 take 24000 bytes and need at least six pages of 4096.
    QString oneLval, chained;
    for (int i = 0; i < 700; ++i)
        oneLval += QStringLiteral("备");
    for (int i = 0; i < 12000; ++i)
        chained += QChar(0x4E00 + (i % 500));
    MdbWriter w;
    w.addTable(QStringLiteral("m"), {ColumnDef::of(QStringLiteral("id"), ColumnType::Long),
                                     ColumnDef::of(QStringLiteral("memo"), ColumnType::Memo)});
    w.addRow({Variant(1), str("short")});
    w.addRow({Variant(2), Variant(oneLval)});
    w.addRow({Variant(3), Variant(chained)});
    w.addRow({Variant(4), Variant(QString(3000, u'x'))});
    const QString path = tempFile(QStringLiteral("memo.mdb"));
    w.save(path);
    const Result r = run(JetDatabase::open(path), QStringLiteral("select memo from m"));
    ASSERT_EQ(r.rows.size(), 4u);
    EXPECT_EQ(r.rows[0][0], QStringLiteral("short"));
    EXPECT_EQ(r.rows[1][0], oneLval);
    EXPECT_EQ(r.rows[2][0], chained);
    EXPECT_EQ(r.rows[3][0], QString(3000, u'x'));
    if (haveMdbExport())
        expectSameAsExport(path, QStringLiteral("m"));
}

TEST(Reader, ManyDataPages)
{
    // Enough rows that the table's pages no longer fit an inline usage map.
    MdbWriter w;
    w.addTable(QStringLiteral("tb_sf"), {ColumnDef::of(QStringLiteral("编号"), ColumnType::Long),
                                         ColumnDef::text(QStringLiteral("项目类型"), 20),
                                         ColumnDef::of(QStringLiteral("单项累计"), ColumnType::Currency)});
    const int n = 80000;
    // Currency counts ten-thousandths, so the rows add up to 0 + 1 + ... + 79999 = 3199960000
    // units. That is more than a signed 32-bit integer holds, hence the wider type.
    std::int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        w.addRow({Variant(i), Variant(QStringLiteral("检查费%1").arg(i % 10)), Variant(Currency{i})});
        total += i;
    }
    const QString path = tempFile(QStringLiteral("pages.mdb"));
    w.save(path);
    // Guards the premise of the test: if the rows were packed into fewer pages, the queries below
    // could pass without leaving the inline usage map.
    EXPECT_GT(QFileInfo(path).size() / 4096, 472);
    auto db = JetDatabase::open(path);
    const Result r = run(db, QStringLiteral("select count(*), sum(单项累计), min(编号), max(编号) from tb_sf"));
    EXPECT_EQ(r.rows[0], (QStringList{QString::number(n), Variant(Currency{total}).toString(), QStringLiteral("0"),
                                      QString::number(n - 1)}));
    if (haveMdbExport()) {
        const auto rows = mdbExport(path, QStringLiteral("tb_sf"));
        ASSERT_EQ(rows.size(), size_t(n));
        // 12345 % 10 is 5, so this row from the middle of the table also shows that the order was
        // kept.
        EXPECT_EQ(rows[12345][1], QStringLiteral("检查费5"));
    }
}

TEST(Reader, Jet3WideRowsAndCodePage936)
{
    // Rows past 256 and 512 bytes use the jump table of one-byte offsets.
    MdbWriter w(MdbWriter::Format::Jet3, 936);
    w.addTable(QStringLiteral("tb_sf"),
               {ColumnDef::of(QStringLiteral("编号"), ColumnType::Long), ColumnDef::text(QStringLiteral("姓名"), 200),
                ColumnDef::text(QStringLiteral("项目类型"), 20), ColumnDef::text(QStringLiteral("说明"), 255),
                ColumnDef::text(QStringLiteral("说明二"), 255),
                ColumnDef::of(QStringLiteral("单项累计"), ColumnType::Currency),
                ColumnDef::of(QStringLiteral("备注"), ColumnType::Memo),
                ColumnDef::of(QStringLiteral("有效"), ColumnType::Boolean)});
    std::int64_t total[2] = {0, 0};
    for (int i = 0; i < 1500; ++i) {
        const QString a(i % 100, QChar(u'甲')), b((i * 7) % 250, QChar(u'x')), c((i * 3) % 120, QChar(u'乙'));
        w.addRow({Variant(i), Variant(a), Variant(i % 3 ? QStringLiteral("挂号费") : QStringLiteral("西药费")),
                  Variant(b), i % 5 ? Variant(c) : Variant(), Variant(Currency{i * 100}),
                  Variant(QString(i % 400, QChar(u'丙'))), Variant(i % 2 == 0)});
        total[i % 3 ? 0 : 1] += i * 100;
    }
    const QString path = tempFile(QStringLiteral("jet3.mdb"));
    w.save(path);
    auto db = JetDatabase::open(path);
    EXPECT_FALSE(db->isJet4());
    EXPECT_EQ(db->codePage(), 936);
    const Result r =
        run(db, QStringLiteral("select 项目类型,sum(单项累计),max(len(说明)) from tb_sf group by 项目类型"));
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0],
              (QStringList{QStringLiteral("挂号费"), Variant(Currency{total[0]}).toString(), QStringLiteral("249")}));
    EXPECT_EQ(r.rows[1],
              (QStringList{QStringLiteral("西药费"), Variant(Currency{total[1]}).toString(), QStringLiteral("249")}));
    if (haveMdbExport())
        expectSameAsExport(path, QStringLiteral("tb_sf"));
}

TEST(Reader, TablesWrittenByTheDesktopEngineMatchMdbExport)
{
    const QString dir = QStringLiteral(MZSF_SHARED_FIXTURES);
    if (!QFileInfo::exists(dir) || !haveMdbExport())
        GTEST_SKIP() << "no fixtures of the desktop engine or no mdb-export";
    const QStringList files =
        QDir(dir).entryList({QStringLiteral("*.mdb"), QStringLiteral("*.accdb")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    // Rows 3 and 5 of Table1 in overflowTestV2000.mdb (as their texts say) moved to another
    // page when they grew: the reader gives rows where they were written, mdb-export lists a
    // moved row where it now lies.
    const std::vector<size_t> overflowOrder = {0, 1, 5, 2, 6, 3, 4};
    for (const QString &f : files) {
        // mdb-export cannot read calculated columns or extended dates; those files are
        // checked against the values the desktop engine computed, below.
        if (f.startsWith(QLatin1String("calcField")) || f.startsWith(QLatin1String("extDate")))
            continue;
        const QString path = QDir(dir).filePath(f);
        const QByteArray before = fileHash(path);
        auto db = JetDatabase::open(path);
        const QStringList tables = db->tableNames();
        EXPECT_FALSE(tables.isEmpty()) << f.toStdString();
        for (const QString &t : tables) {
            const bool moved = f == QLatin1String("overflowTestV2000.mdb") && t == QLatin1String("Table1");
            expectSameAsExport(path, t, moved ? overflowOrder : std::vector<size_t>{});
        }
        EXPECT_EQ(fileHash(path), before) << "the reader changed " << f.toStdString();
    }
}

TEST(Reader, WrongRowCountInTheHeaderDoesNotMatter)
{
    const QString path = writeSf({{str("a"), Variant(Currency{10000})}, {str("b"), Variant(Currency{20000})}},
                                 QStringLiteral("rowcount.mdb"));
    auto before = JetDatabase::open(path);
    auto t = before->openTable(QStringLiteral("tb_sf"));
    ASSERT_TRUE(t);
    // Both the database and its cursor are released before the file is edited, since the cursor
    // may keep the file in use on its own.
    before.reset();
    t.reset();
    // Find the table definition of tb_sf (the page after the catalog's) and zero its count.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray all = f.readAll();
    // Pages 0 to 2 are skipped, which leaves the catalog's own definition on page 2 alone. A first
    // byte of 0x02 marks a table definition, and the four bytes at offset 16 of that page are its
    // row count.
    for (int pg = 3; pg * 4096 < all.size(); ++pg)
        if (all[pg * 4096] == 0x02) {
            std::memset(all.data() + pg * 4096 + 16, 0, 4);
            break;
        }
    // readAll left the position at the end of the file; without going back the write would append
    // a second copy.
    f.seek(0);
    f.write(all);
    f.close();
    const Result r = run(JetDatabase::open(path), QStringLiteral("select count(*) from tb_sf"));
    // A count taken from the definition would be 0 now, so 2 proves that the rows themselves were
    // counted.
    EXPECT_EQ(r.rows[0][0], QStringLiteral("2"));
}

TEST(Reader, DeletedRowsAreSkippedAndMovedRowsFollowed)
{
    MdbWriter w;
    w.addTable(QStringLiteral("t"), {ColumnDef::of(QStringLiteral("id"), ColumnType::Long)});
    for (int i = 1; i <= 4; ++i)
        w.addRow({Variant(i)});
    const QString path = tempFile(QStringLiteral("moved.mdb"));
    w.save(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray all = f.readAll();
    // Reads two bytes, low byte first. The casts matter where char is signed: a byte of 0xFF would
    // otherwise enter the sum as -1.
    auto u16at = [&](int pos) { return int(std::uint8_t(all[pos])) | (int(std::uint8_t(all[pos + 1])) << 8); };
    int tdef = -1, data = -1;
    // The definition has to be found first, because data pages are recognised by the number of the
    // definition page that owns them, stored at offset 4 with its upper part at offset 6.
    for (int pg = 3; pg * 4096 < all.size(); ++pg)
        if (all[pg * 4096] == 0x02)
            tdef = pg;
    for (int pg = 3; pg * 4096 < all.size(); ++pg)
        if (all[pg * 4096] == 0x01 && u16at(pg * 4096 + 4) == tdef && u16at(pg * 4096 + 6) == 0)
            data = pg;
    ASSERT_GT(data, 0);
    const int base = data * 4096;
    // Offset 12 holds the number of rows and the slots follow from 14, two bytes for a row: row 0
    // at 14, row 1 at 16, row 2 at 18. The edits below rely on this layout and on the four rows
    // sharing one page.
    ASSERT_EQ(u16at(base + 12), 4);
    // Row 0 moved: its slot points at row 1 (row number, then the page in three bytes), which
    // the scan itself skips; row 2 deleted.
    const int start0 = u16at(base + 14) & 0x1FFF;
    // The low 13 bits of a slot give the offset of its row and the top bits are flags, so start0
    // is where row 0 begins. Its first four bytes give way to the pointer.
    all[base + start0] = 1;
    all[base + start0 + 1] = char(data & 0xFF);
    all[base + start0 + 2] = char((data >> 8) & 0xFF);
    all[base + start0 + 3] = char((data >> 16) & 0xFF);
    // The flags lie in the high byte of a slot: 0x40 marks row 0 as a pointer, 0x80 makes the scan
    // pass over rows 1 and 2. Row 1 must stay readable through the pointer although its own slot
    // is skipped.
    all[base + 15] = char(all[base + 15] | 0x40);
    all[base + 17] = char(all[base + 17] | 0x80);
    all[base + 19] = char(all[base + 19] | 0x80);
    f.seek(0);
    f.write(all);
    f.close();
    const Result r = run(JetDatabase::open(path), QStringLiteral("select id from t"));
    // Id 2 comes from row 0 through the pointer and id 4 from the untouched row 3. A reader that
    // ignored the pointer would lose the 2, and one that ignored the skip flag would give it
    // twice.
    EXPECT_EQ(r.rows, (std::vector<QStringList>{{QStringLiteral("2")}, {QStringLiteral("4")}}));
}

struct FileCase {
    const char *name;
    // Prepares the file and returns its path; it runs right before the open, so a case leaves
    // nothing behind for the ones listed earlier.
    std::function<QString()> make;
    const char *message;
};

TEST(Reader, FileFailuresNameTheFile)
{
    const QString good = writeSf({{str("a"), Variant(Currency{1})}}, QStringLiteral("good.mdb"));
    QFile gf(good);
    gf.open(QIODevice::ReadOnly);
    const QByteArray bytes = gf.readAll();
    gf.close();
    auto writeBytes = [](const QString &name, const QByteArray &b) {
        const QString p = tempFile(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(b);
        return p;
    };
    const std::vector<FileCase> cases = {
        {"missing", [] { return tempFile(QStringLiteral("nope/mzsf.mdb")); }, "找不到文件"},
        {"folder",
         [] {
             QDir(tempDir().path()).mkpath(QStringLiteral("afolder.mdb"));
             return tempFile(QStringLiteral("afolder.mdb"));
         },
         "文件夹"},
        {"text",
         [&] {
             return writeBytes(QStringLiteral("text.mdb"), QByteArray("hello, this is not a database\n").repeated(500));
         },
         "不可识别的数据库格式"},
        {"empty", [&] { return writeBytes(QStringLiteral("empty.mdb"), QByteArray()); }, "不可识别的数据库格式"},
        {"truncated", [&] { return writeBytes(QStringLiteral("trunc.mdb"), bytes.left(4096 * 2 + 100)); }, "已损坏"},
        {"catalog_garbage",
         [&] {
             QByteArray b = bytes;
             for (int i = 4096 * 2; i < 4096 * 3; ++i)
                 b[i] = char((i * 37) & 0xFF);
             return writeBytes(QStringLiteral("garbage2.mdb"), b);
         },
         "已损坏"},
    };
    for (const auto &c : cases) {
        const QString path = c.make();
        try {
            auto db = JetDatabase::open(path);
            run(db, QStringLiteral("select * from tb_sf"));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const db::ProviderError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
                << c.name << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())))
                << c.name << ": " << e.message().toStdString();
            EXPECT_EQ(std::uint32_t(e.code()), 0x80004005u);
        }
    }
}

TEST(Reader, DamagedDataPagesGiveAnErrorNotACrash)
{
    const QString good =
        writeSf({{str("a"), Variant(Currency{1})}, {str("b"), Variant(Currency{2})}}, QStringLiteral("good2.mdb"));
    QFile gf(good);
    gf.open(QIODevice::ReadOnly);
    const QByteArray bytes = gf.readAll();
    gf.close();
    // Every page past the catalog overwritten in turn with patterns; the engine either reads
    // something or reports damage.
    int damaged = 0;
    for (int pg = 1; pg * 4096 < bytes.size(); ++pg)
        for (int pattern = 0; pattern < 3; ++pattern) {
            QByteArray b = bytes;
            for (int i = 0; i < 4096; ++i) {
                if (pattern == 0)
                    b[pg * 4096 + i] = char(0xFF);
                else if (pattern == 1 && i > 0)
                    b[pg * 4096 + i] = char((i * 131 + pg) & 0xFF);
                else if (pattern == 2 && i >= 12 && i < 40)
                    b[pg * 4096 + i] = char(0x7F);
            }
            const QString p = tempFile(QStringLiteral("dmg%1_%2.mdb").arg(pg).arg(pattern));
            QFile f(p);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(b);
            f.close();
            try {
                run(JetDatabase::open(p),
                    QStringLiteral("select 项目类型, sum(单项累计) from tb_sf group by 项目类型"));
            } catch (const db::ProviderError &e) {
                ++damaged;
                EXPECT_FALSE(e.message().isEmpty());
            }
        }
    EXPECT_GT(damaged, 0);
}

TEST(Provider, OpensDataSourceAgainstCurrentDirectoryReadOnly)
{
    registerJetProvider();
    // The name is asked for in lower case and created in mixed case below, so the lookup must
    // ignore case.
    ASSERT_TRUE(db::isProviderRegistered(QStringLiteral("microsoft.jet.oledb.4.0")));
    auto provider = db::createProvider(QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    ASSERT_TRUE(provider);
    QDir(tempDir().path()).mkpath(QStringLiteral("cwd"));
    const QString folder = tempFile(QStringLiteral("cwd"));
    const QString path = writeSf({{str("挂号费"), Variant(Currency{50000})}, {str("挂号费"), Variant(Currency{25000})}},
                                 QStringLiteral("cwd/mzsf.mdb"));
    const QByteArray before = fileHash(path);
    // The current directory belongs to the whole process, so it is remembered here and put back
    // for the tests that follow.
    const QString old = QDir::currentPath();
    const auto cs = db::ConnectionString::parse(
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=mzsf.mdb;Persist Security Info=False"));

    // Elsewhere the name does not resolve.
    QDir::setCurrent(tempDir().path());
    try {
        provider->open(cs, db::cmShareDenyNoneMode, QString(), QString());
        ADD_FAILURE() << "opened mzsf.mdb outside its folder";
    } catch (const db::ProviderError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("找不到文件"))) << e.message().toStdString();
        // The message must give the full path the name resolved to, not the bare name from the
        // connection string.
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(tempFile(QStringLiteral("mzsf.mdb")))));
    }

    QDir::setCurrent(folder);
    auto conn = provider->open(cs, db::cmShareDenyNoneMode, QString(), QString());
    // The directory changes back before the statement runs, so the connection has to hold on to
    // the path it resolved when it was opened.
    QDir::setCurrent(old);
    // The closing line break is part of the test: the engine must accept it after the statement.
    auto rs = conn->execute(QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型\r\n"));
    ASSERT_EQ(rs->columns().size(), 2u);
    // The sum has no alias, so the engine names the column itself.
    EXPECT_EQ(rs->columns()[1].name, QStringLiteral("Expr1001"));
    std::vector<Variant> row;
    ASSERT_TRUE(rs->fetch(row));
    EXPECT_EQ(row[0].stringValue(), QStringLiteral("挂号费"));
    // In ten-thousandths 50000 + 25000 makes 75000, that is 7.5000.
    EXPECT_EQ(row[1].currencyValue().units, 75000);
    EXPECT_FALSE(rs->fetch(row));
    EXPECT_EQ(fileHash(path), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("mzsf.mdb")}); // no lock file
}

} // namespace

namespace {

QString fixture(const char *name)
{
    const QString path = QDir(QStringLiteral(MZSF_SHARED_FIXTURES)).filePath(QString::fromLatin1(name));
    // A null string tells the caller to skip its test when the fixture is not there.
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace

// Calculated columns as the desktop engine computed them: the value after the field's header,
// of the column's result type (text, long text, yes/no, currency, double, decimal, single).
TEST(Reader, CalculatedColumnsGiveTheirResults)
{
    const QString path = fixture("calcFieldTestV2010.accdb");
    if (path.isEmpty())
        GTEST_SKIP() << "no fixtures of the desktop engine";
    const QStringList names = {"ID",       "FirstName",     "LastName",    "LastFirst", "City",         "LastFirstLen",
                               "Salary",   "MonthlySalary", "IsRich",      "AllNames",  "WeeklySalary", "SalaryTest",
                               "BoolTest", "Popularity",    "DecimalTest", "FloatTest", "BigNumTest"};
    const std::vector<QStringList> expected = {
        {"1", "Bruce", "Wayne", "Wayne, Bruce", "Gotham", "12", "1000000.0000", "83333.3333", "true",
         "Wayne, Bruce=Wayne, Bruce", "19230.7692307692", "1000000.0000", "true", "50.325000", "50.325000", "2583.2092",
         "56505085819.424791296572280180"},
        {"2", "Bart", "Simpson", "Simpson, Bart", "Springfield", "13", "-1.0000", "-0.0833", "false",
         "Simpson, Bart=Simpson, Bart", "-0.0192307692307692", "-1.0000", "true", "-36.222200", "-36.222200",
         "0.0035889593", "-0.0784734499180612994241100748"},
        {"3", "John", "Doe", "Doe, John", "Nowhere", "9", "0.0000", "0.0000", "false", "Doe, John=Doe, John", "0",
         "0.0000", "true", "0.012300", "0.012300", "0.0", "0E-8"},
        {"4", "Test", "User", "User, Test", "Hockessin", "10", "100.0000", "8.3333", "false", "User, Test=User, Test",
         "1.92307692307692", "100.0000", "true", "102030405060.654321", "102030405060.654321", "1.27413E-10",
         "2.787019289824216980830E-7"},
    };
    auto db = JetDatabase::open(path);
    const Result r = run(db, QStringLiteral("select * from Table1"));
    ASSERT_EQ(r.names, names);
    ASSERT_EQ(r.rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        for (int c = 0; c < names.size(); ++c) {
            const Variant &v = r.values[i][size_t(c)];
            const QString &e = expected[i][c];
            const QString where = QStringLiteral("row %1 %2: ours %3, expected %4").arg(i).arg(names[c], show(v), e);
            if (e == QLatin1String("true") || e == QLatin1String("false")) {
                EXPECT_EQ(v.type(), Variant::Type::Bool) << where.toStdString();
                EXPECT_EQ(v.boolValue(), e == QLatin1String("true")) << where.toStdString();
            } else if (v.type() == Variant::Type::String) {
                EXPECT_EQ(v.stringValue(), e) << where.toStdString();
            } else {
                // A Single is the float nearest the number the engine printed.
                const double want = e.toDouble();
                if (names[c] == QLatin1String("FloatTest"))
                    EXPECT_EQ(v.toDouble(), double(float(want))) << where.toStdString();
                else
                    EXPECT_LE(std::fabs(v.toDouble() - want), 1e-15 * std::fabs(want)) << where.toStdString();
            }
        }
    auto type = [&](const char *name) { return r.columns[size_t(names.indexOf(QLatin1String(name)))].type; };
    EXPECT_EQ(type("MonthlySalary"), db::FieldType::Currency);
    EXPECT_EQ(type("IsRich"), db::FieldType::Boolean);
    EXPECT_EQ(type("AllNames"), db::FieldType::Memo);
    EXPECT_EQ(type("BigNumTest"), db::FieldType::Decimal);
    // Sums over them stay exact.
    EXPECT_EQ(run(db, QStringLiteral("select sum(MonthlySalary), sum(DecimalTest) from Table1")).rows[0],
              (QStringList{QStringLiteral("83341.5833"), QStringLiteral("102030405074.769421")}));
}

// The extended date/time of the 2019 format: each value equals the text the engine wrote
// beside it (M/d/yyyy, then h:mm:ss.fffffff AM/PM unless midnight), to the 100 ns.
TEST(Reader, ExtendedDatesKeepTheirHundredNanoseconds)
{
    const QString path = fixture("extDateTestV2019.accdb");
    if (path.isEmpty())
        GTEST_SKIP() << "no fixtures of the desktop engine";
    const Result r = run(JetDatabase::open(path), QStringLiteral("select DateExt, DateExtStr from Table1"));
    ASSERT_EQ(r.rows.size(), 9u);
    static const QRegularExpression form(
        QStringLiteral("^(\\d+)/(\\d+)/(\\d+)(?: (\\d+):(\\d+):(\\d+)\\.(\\d{7}) (AM|PM))?$"));
    for (const auto &row : r.values) {
        // A row without text must have no date either; it is settled here because the pattern
        // needs a text to match.
        if (row[1].isNull()) {
            EXPECT_TRUE(row[0].isNull()) << show(row[0]).toStdString();
            continue;
        }
        const auto m = form.match(row[1].stringValue());
        ASSERT_TRUE(m.hasMatch()) << row[1].stringValue().toStdString();
        // Turns month/day/year into year-month-day with leading zeros: 1/2/2020 becomes
        // 2020-01-02.
        QString want = QStringLiteral("%1-%2-%3")
                           .arg(m.captured(3).toInt(), 4, 10, QLatin1Char('0'))
                           .arg(m.captured(1).toInt(), 2, 10, QLatin1Char('0'))
                           .arg(m.captured(2).toInt(), 2, 10, QLatin1Char('0'));
        if (m.hasCaptured(4)) {
            // The remainder maps 12 to 0 before the afternoon adds 12: 12 AM gives 0, 12 PM gives
            // 12 and 3 PM gives 15.
            const int hour = m.captured(4).toInt() % 12 + (m.captured(8) == QLatin1String("PM") ? 12 : 0);
            want += QStringLiteral(" %1:%2:%3")
                        .arg(hour, 2, 10, QLatin1Char('0'))
                        .arg(m.captured(5).toInt(), 2, 10, QLatin1Char('0'))
                        .arg(m.captured(6).toInt(), 2, 10, QLatin1Char('0'));
            // The fraction appears only when it is not zero, and then with its seven digits,
            // trailing zeros included.
            if (m.captured(7) != QLatin1String("0000000"))
                want += u'.' + m.captured(7);
            // A time of exactly midnight is dropped together with its space, nine characters, to
            // match a bare date. With a fraction the text no longer ends this way and keeps its
            // time.
            if (want.endsWith(QLatin1String(" 00:00:00")))
                want.chop(9);
        }
        EXPECT_EQ(row[0].stringValue(), want);
    }
}

TEST(Reader, TextOutsideTheBasicPlane)
{
    const QString path = fixture("testEmoticonsV2010.accdb");
    if (path.isEmpty())
        GTEST_SKIP() << "no fixtures of the desktop engine";
    const Result r = run(JetDatabase::open(path), QStringLiteral("select * from data"));
    ASSERT_EQ(r.rows.size(), 80u);
    EXPECT_EQ(r.values[0][1].stringValue(), QString::fromUtf8("a😀a"));
    for (const auto &row : r.values) // each row's key is the code point between the two a's
    {
        // fromUcs4 turns a code point above FFFF into two UTF-16 units: for U+1F600 the expected
        // text is four units long, not three.
        const char32_t cp = char32_t(row[0].toInt64());
        EXPECT_EQ(row[1].stringValue(), u'a' + QString::fromUcs4(&cp, 1) + u'a');
    }
}

// A Single keeps the number it stores for arithmetic and comparison, and shows seven
// significant digits where it becomes text.
TEST(Reader, SingleColumnsKeepTheirNumberAndShowSevenDigits)
{
    struct Case {
        float stored;
        const char *shown;
    };
    const Case cases[] = {{2583.2092f, "2583.209"},   {0.1f, "0.1"},           {123456.789f, "123456.8"},
                          {1.0f / 3.0f, "0.3333333"}, {-2.5e-10f, "-2.5E-10"}, {16777217.0f, "16777220"}};
    MdbWriter w;
    w.addTable(QStringLiteral("s"), {ColumnDef::of(QStringLiteral("f"), ColumnType::Single)});
    for (const auto &c : cases)
        w.addRow({Variant(double(c.stored))});
    const QString path = tempFile(QStringLiteral("single.mdb"));
    w.save(path);
    auto db = JetDatabase::open(path);
    const Result r = run(db, QStringLiteral("select f, f*1000000, CDbl(f)-CDbl(CStr(f)), CStr(f), f & '' from s"));
    ASSERT_EQ(r.values.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].shown);
        const double stored = double(cases[i].stored), shownNumber = QString::fromLatin1(cases[i].shown).toDouble();
        EXPECT_EQ(r.values[i][0].doubleValue(), stored);
        EXPECT_EQ(r.rows[i][0], QString::fromLatin1(cases[i].shown));
        EXPECT_EQ(r.values[i][1].doubleValue(), stored * 1000000);
        EXPECT_EQ(r.values[i][2].doubleValue(), stored - shownNumber);
        EXPECT_EQ(r.values[i][3].stringValue(), QString::fromLatin1(cases[i].shown));
        EXPECT_EQ(r.values[i][4].stringValue(), QString::fromLatin1(cases[i].shown));
    }
    // What is computed from a Single shows all its digits; comparisons see the stored number.
    EXPECT_EQ(run(db, QStringLiteral("select CDbl(f)-2583.209 from s where f > 2583.209 and f < 2583.2093")).rows,
              std::vector<QStringList>{{formatGeneral(double(2583.2092f) - 2583.209)}});
    EXPECT_EQ(run(db, QStringLiteral("select count(*) from s where f = 2583.209")).rows[0][0], QStringLiteral("0"));
    EXPECT_EQ(run(db, QStringLiteral("select max(f), min(f) from s where f > 0")).rows[0],
              (QStringList{QStringLiteral("16777220"), QStringLiteral("0.1")}));
}
