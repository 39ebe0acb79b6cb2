#include "JetTestSupport.h"

#include "jet/JetRc4.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cmath>
#include <cstring>

using namespace jettest;

namespace {

QString fixture(const char *name)
{
    return QDir(QStringLiteral(MZSF_TEST_FIXTURES "/encrypted")).filePath(QString::fromLatin1(name));
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Overwrites in place, as another program writing the file does.
void overwriteInPlace(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.resize(bytes.size());
}

QString rowsOf(const std::shared_ptr<JetDatabase> &db, const QString &sql)
{
    try {
        const Result r = run(db, sql);
        QStringList rows;
        for (const auto &row : r.rows)
            rows << row.join(u' ');
        return rows.join(QStringLiteral(", "));
    } catch (const db::ProviderError &e) {
        return QStringLiteral("error: ") + e.message();
    }
}

// The header's masked fields (from 0x18) in the clear, and masked again.
void unmaskHeader(QByteArray &file)
{
    auto *p = reinterpret_cast<std::uint8_t *>(file.data());
    Rc4(kHeaderMaskKey).apply(p + 0x18, p[0x14] == 0 ? 126 : 128);
}

std::uint32_t headerKey(QByteArray file)
{
    unmaskHeader(file);
    std::uint32_t key;
    std::memcpy(&key, file.constData() + 0x3E, 4);
    return key;
}

// Page pg of an encrypted file as the engine reads it.
QByteArray decodedPage(const QByteArray &file, int pg, int pageSize)
{
    QByteArray page = file.mid(qsizetype(pg) * pageSize, pageSize);
    applyPageKeys(headerKey(file), std::uint32_t(pg), 1, size_t(pageSize),
                  reinterpret_cast<std::uint8_t *>(page.data()));
    return page;
}

// tb_sf of n rows of types A, B and C, amounts 1..n in ten-thousandths.
QString writeSf(const QString &name, MdbWriter::Format format, std::uint32_t key, int n)
{
    MdbWriter w(format, 936);
    w.setEncodingKey(key);
    w.addTable(QStringLiteral("tb_sf"), {ColumnDef::text(QStringLiteral("项目类型"), 20),
                                         ColumnDef::of(QStringLiteral("单项累计"), ColumnType::Currency),
                                         ColumnDef::text(QStringLiteral("说明"), 200)});
    for (int i = 1; i <= n; ++i)
        w.addRow(
            {Variant(QString(QChar(u'A' + i % 3))), Variant(Currency{i}), Variant(QStringLiteral("第%1行").arg(i))});
    const QString path = tempFile(name);
    w.save(path);
    return path;
}

const QString kTotals = QStringLiteral("select 项目类型,sum(单项累计),count(*) from tb_sf group by 项目类型");

} // namespace

// Encrypted without a password, as the desktop engine wrote them: both formats open as any
// other database, through a plain scan and through the grouped statistics path.
TEST(Encrypted, FilesOfTheDesktopEngineGiveTheirRows)
{
    for (const char *name : {"encryptedV2000.mdb", "encryptedV1997.mdb"}) {
        SCOPED_TRACE(name);
        const QString path = fixture(name);
        const QByteArray before = bytesOf(path);
        ASSERT_FALSE(before.isEmpty());
        auto db = JetDatabase::open(path);
        EXPECT_EQ(db->tableNames(), QStringList{QStringLiteral("Table1")});
        EXPECT_EQ(rowsOf(db, QStringLiteral("select * from Table1")), QStringLiteral("1 hello 0, 2 world 42"));
        EXPECT_EQ(rowsOf(db, QStringLiteral("select col1,sum(col2) from Table1 group by col1")),
                  QStringLiteral("hello 0, world 42"));
        db.reset();
        EXPECT_EQ(bytesOf(path), before) << "the reader changed the file";
    }
}

// Tables of many pages, encrypted by our writer in both formats: the same answers as the plain
// file, and the same rows as mdb-export (another reader of the scheme) gives. A connection
// follows the file when another encrypted database, with another key, is written over it.
TEST(Encrypted, ManyPagesGiveWhatThePlainFileGives)
{
    for (const auto format : {MdbWriter::Format::Jet4, MdbWriter::Format::Jet3}) {
        const bool jet3 = format == MdbWriter::Format::Jet3;
        SCOPED_TRACE(jet3 ? "Jet 3" : "Jet 4");
        const QString plain = writeSf(QStringLiteral("plain%1.mdb").arg(jet3), format, 0, 5003);
        const QString encrypted = writeSf(QStringLiteral("encrypted%1.mdb").arg(jet3), format, 0x7F3A91C5u, 5003);
        ASSERT_NE(bytesOf(plain).mid(4096), bytesOf(encrypted).mid(4096));
        auto db = JetDatabase::open(encrypted);
        for (const QString &sql :
             {kTotals, QStringLiteral("select max(说明),min(单项累计) from tb_sf where 项目类型='B'"),
              QStringLiteral("select * from tb_sf where 单项累计 > 0.499")}) {
            const QString expected = rowsOf(JetDatabase::open(plain), sql);
            EXPECT_FALSE(expected.startsWith(QLatin1String("error")) || expected.isEmpty()) << expected.toStdString();
            EXPECT_EQ(rowsOf(db, sql), expected);
        }
        if (haveMdbExport()) {
            const auto exported = mdbExport(encrypted, QStringLiteral("tb_sf"));
            EXPECT_EQ(exported.size(), 5003u);
            EXPECT_TRUE(exported == mdbExport(plain, QStringLiteral("tb_sf")));
        }

        const QString grown = writeSf(QStringLiteral("grown%1.mdb").arg(jet3), format, 0x0BADF00Du, 7000);
        overwriteInPlace(encrypted, bytesOf(grown));
        EXPECT_EQ(rowsOf(db, kTotals), rowsOf(JetDatabase::open(grown), kTotals));
    }
}

// A database with a password is refused as the engine refuses it when no password is given:
// the ACE format encrypts only with one; Jet 4 masks the password with the creation date's day
// number, Jet 3 does not. The engine's files without a password hold the bare mask there.
TEST(Encrypted, DatabaseWithAPasswordIsRefusedAsSuch)
{
    // Puts text into the header's password field of a file our writer made.
    auto withPassword = [](const QString &name, MdbWriter::Format format, const QString &password) {
        const QString path = writeSf(name, format, 0, 3);
        QByteArray b = bytesOf(path);
        unmaskHeader(b);
        auto *p = reinterpret_cast<std::uint8_t *>(b.data());
        if (format == MdbWriter::Format::Jet3) {
            for (qsizetype i = 0; i < password.size(); ++i)
                p[0x42 + i] = std::uint8_t(password[i].unicode());
        } else {
            double created;
            std::memcpy(&created, p + 0x72, 8);
            const auto day = std::uint32_t(std::int32_t(created));
            for (int i = 0; i < 40; ++i) {
                const char16_t c = i / 2 < password.size() ? password[i / 2].unicode() : 0;
                p[0x42 + i] = std::uint8_t((i % 2 ? c >> 8 : c) ^ (day >> (8 * (i % 4))));
            }
        }
        unmaskHeader(b);
        writeBytes(path, b);
        return path;
    };
    struct Case {
        const char *name;
        QString path;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"ACE, encrypted with a password", fixture("passwordV2007.accdb"), true},
        {"Jet 4 database password",
         withPassword(QStringLiteral("pw4.mdb"), MdbWriter::Format::Jet4, QStringLiteral("密码1")), true},
        {"Jet 3 database password",
         withPassword(QStringLiteral("pw3.mdb"), MdbWriter::Format::Jet3, QStringLiteral("x")), true},
        {"Jet 4, the mask alone", withPassword(QStringLiteral("nopw4.mdb"), MdbWriter::Format::Jet4, QString()), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            auto db = JetDatabase::open(c.path);
            EXPECT_FALSE(c.refused) << "opened";
            EXPECT_EQ(rowsOf(db, kTotals), QStringLiteral("A 0.0003 1, B 0.0001 1, C 0.0002 1"));
        } catch (const db::ProviderError &e) {
            EXPECT_TRUE(c.refused) << e.message().toStdString();
            EXPECT_EQ(e.code(), E_JetBadPassword);
            EXPECT_TRUE(e.message().contains(QStringLiteral("设有密码"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(c.path))) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("修复")) || e.message().contains(QStringLiteral("损坏")))
                << e.message().toStdString();
        }
    }
}

// A flipped byte of an encoded page is a flipped byte of the decoded one (RC4 is a stream
// cipher, and the format keeps no checksum): where it breaks the page's structure, the page
// checks find it after decoding and the answer is the damage error, never rows.
TEST(Encrypted, AFlippedByteInAnEncodedPageIsDamage)
{
    struct Flip {
        const char *what;
        int offset; // in the data page
    };
    const Flip flips[] = {{"page type", 0}, {"owning table", 4}};
    for (const char *name : {"encryptedV2000.mdb", "encryptedV1997.mdb"}) {
        const QByteArray sound = bytesOf(fixture(name));
        const int pageSize = sound[0x14] == 0 ? 2048 : 4096;
        // Table1's data page: the one that holds "hello".
        int dataPage = -1;
        for (int pg = 1; pg < sound.size() / pageSize && dataPage < 0; ++pg) {
            const QByteArray page = decodedPage(sound, pg, pageSize);
            if (page[0] == 0x01 && page.contains("hello"))
                dataPage = pg;
        }
        ASSERT_GT(dataPage, 0) << name;
        for (const Flip &f : flips) {
            SCOPED_TRACE(std::string(name) + ", " + f.what);
            QByteArray damaged = sound;
            damaged[qsizetype(dataPage) * pageSize + f.offset] =
                char(damaged[qsizetype(dataPage) * pageSize + f.offset] ^ 0x5A);
            const QString path = tempFile(QStringLiteral("damaged-%1-%2").arg(f.offset).arg(QString::fromLatin1(name)));
            writeBytes(path, damaged);
            auto db = JetDatabase::open(path);
            for (const char *sql : {"select * from Table1", "select col1,sum(col2) from Table1 group by col1"}) {
                const QString got = rowsOf(db, QString::fromLatin1(sql));
                EXPECT_TRUE(got.startsWith(QStringLiteral("error: 数据库 '")) && got.contains(QStringLiteral("已损坏")))
                    << sql << ": " << got.toStdString();
            }
        }
    }
}

// A large table is scanned in parts side by side; each part decodes its own pages, and from the
// second press on the pages' key streams are kept. Every press gives the plain file's totals.
TEST(Encrypted, PressesOnALargeTableGiveThePlainTotals)
{
    const QString plain = writeSf(QStringLiteral("large-plain.mdb"), MdbWriter::Format::Jet4, 0, 150000);
    const QString encrypted =
        writeSf(QStringLiteral("large-encrypted.mdb"), MdbWriter::Format::Jet4, 0x13579BDFu, 150000);
    const QString expected = rowsOf(JetDatabase::open(plain), kTotals);
    ASSERT_TRUE(expected.startsWith(QLatin1String("A "))) << expected.toStdString();
    auto db = JetDatabase::open(encrypted);
    for (int press = 1; press <= 3; ++press)
        EXPECT_EQ(rowsOf(db, kTotals), expected) << "press " << press;
}
