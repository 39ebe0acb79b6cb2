// The data-access layer over the real engine, on databases written by our Jet 4 writer.

#include "DataTestSupport.h"
#include "jet/JetProvider.h"
#include "jet/MdbWriter.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

using namespace mzsf;
using namespace testdata;

namespace {

// Each test runs with a fresh temporary directory as the current one, so the relative data source
// finds only the file that test wrote, or none.
class AdoOverJet : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // The test framework builds a new fixture object per test; a static flag keeps the
        // registration to once per process.
        static bool registered = false;
        if (!registered) {
            jet::registerJetProvider();
            registered = true;
        }
        ASSERT_TRUE(dir.isValid());
        savedDir = QDir::currentPath();
        QDir::setCurrent(dir.path()); // "Data Source=mzsf.mdb" is relative
    }
    void TearDown() override
    {
        DataModuleTest::TearDown();
        // Must happen before dir is destroyed and removes its directory: Windows does not delete a
        // process's current directory.
        QDir::setCurrent(savedDir);
    }

    // Five rows in four groups, with a null in each column. Currency counts ten-thousandths, so
    // 15000 is 1.5.
    void writeDatabase()
    {
        jet::MdbWriter w;
        w.addTable(QStringLiteral("tb_sf"),
                   {jet::ColumnDef::text(QStringLiteral("项目类型"), 20),
                    jet::ColumnDef::of(QStringLiteral("单项累计"), jet::ColumnType::Currency)});
        w.addRow({Variant(QStringLiteral("挂号费")), Variant(Currency{15000})});
        w.addRow({Variant(QStringLiteral("挂号费")), Variant(Currency{2500})});
        w.addRow({Variant(QStringLiteral("西药费")), Variant(Currency{1234567})});
        // The only row of its type has no amount, so its total stays null and shows as empty text,
        // not as 0.
        w.addRow({Variant(QStringLiteral("检查费")), Variant()});
        w.addRow({Variant(), Variant(Currency{-10000})});
        w.save(dir.filePath(QStringLiteral("mzsf.mdb")));
    }
    // Works without the file too, which is how a test starts with a missing database.
    void load()
    {
        DataModuleTest::load(definition(QStringLiteral("mzsf.mdb"), QStringLiteral("Microsoft.Jet.OLEDB.4.0")));
    }
    // Item type -> total as the grid shows them.
    QMap<QString, QString> totals() const
    {
        QMap<QString, QString> m;
        // Walks the query itself, so the cursor ends past the last row. Rows with the same type
        // text would overwrite each other in the map.
        for (query->first(); !query->eof(); query->next())
            m.insert(query->field(0)->displayText(), query->field(1)->displayText());
        return m;
    }

    QTemporaryDir dir;
    QString savedDir;
};

TEST_F(AdoOverJet, StatisticsOverARealFile)
{
    writeDatabase();
    load();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(conn->connected());
    // The expected totals use a decimal point, so the machine's own locale must not format them.
    QLocale::setDefault(QLocale::c());
    press();
    ASSERT_EQ(query->fieldCount(), 2);
    EXPECT_EQ(query->field(0)->fieldName(), QStringLiteral("项目类型"));
    EXPECT_EQ(query->field(1)->fieldName(), QStringLiteral("Expr1001"));
    EXPECT_TRUE(query->field(1)->readOnly());
    EXPECT_EQ(query->field(1)->alignment(), TField::taRightJustify);
    // 15000 + 2500 = 17500 ten-thousandths gives 1.75, 1234567 gives 123.4567, and the row without
    // a type forms its own group under the empty key.
    const QMap<QString, QString> expected = {{QString(), QStringLiteral("-1")},
                                             {QStringLiteral("挂号费"), QStringLiteral("1.75")},
                                             {QStringLiteral("西药费"), QStringLiteral("123.4567")},
                                             {QStringLiteral("检查费"), QString()}};
    EXPECT_EQ(totals(), expected);
    // A second press reads anew and is back on the first row, on the same connection.
    query->last();
    press();
    EXPECT_EQ(query->recNo(), 1);
    // Still the one attempt made while loading: neither press opened the connection again.
    EXPECT_EQ(conn->openAttempts(), 1);
}

TEST_F(AdoOverJet, MissingFileAtStartThenItAppears)
{
    load();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_FALSE(shown[0].isEmpty());
    EXPECT_FALSE(shown[0].endsWith(QLatin1Char('.')));
    EXPECT_FALSE(conn->connected());
    // At start the failure was shown as a message; here it reaches the caller as an exception, so
    // the count of shown messages stays at one below.
    EXPECT_THROW(press(), EOleException);
    EXPECT_EQ(conn->openAttempts(), 3); // start, the text, the open
    EXPECT_FALSE(query->active());
    EXPECT_EQ(shown.size(), 1);

    writeDatabase();
    // The same connection and query recover once the file exists, without loading the module
    // again.
    press();
    EXPECT_TRUE(query->active());
    EXPECT_EQ(query->recordCount(), 4);
}

TEST_F(AdoOverJet, EngineErrorsAndRefusedChanges)
{
    writeDatabase();
    load();
    // An unknown column fails the statement only: the query stays closed while the connection
    // remains open.
    query->sql()->setText(QStringLiteral("select nosuch from tb_sf"));
    try {
        query->open();
        FAIL();
    } catch (const EOleException &e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_FALSE(e.message().endsWith(QLatin1Char('.')));
        EXPECT_FALSE(e.message().endsWith(QLatin1Char(' ')));
    }
    EXPECT_FALSE(query->active());
    EXPECT_TRUE(conn->connected());

    // The engine takes no changes: a new row fails at the post, with its message.
    press();
    EXPECT_TRUE(query->field(0)->readOnly()); // aggregate results are not updatable
    query->append();
    // The total is read-only even in a new row, so the row is still blank when it is posted.
    EXPECT_THROW(query->field(1)->setAsString(QStringLiteral("1")), EDatabaseError);
    try {
        query->post();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    // A failed post keeps the new row pending in insert state; cancel drops it and the count is
    // back to the four groups.
    EXPECT_EQ(query->state(), TDataSet::dsInsert);
    query->cancel();
    EXPECT_EQ(query->recordCount(), 4);
}

} // namespace
