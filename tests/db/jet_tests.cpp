// The data-access layer over the real engine, on databases written by our Jet 4 writer.

#include "com/Com.h"
#include "component/ClassRegistry.h"
#include "component/DefinitionReader.h"
#include "component/ErrorHook.h"
#include "db/TADOQuery.h"
#include "db/TDataSource.h"
#include "jet/JetProvider.h"
#include "jet/MdbWriter.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in the namespace of
// QString, which is not the global one when Qt is built with its own namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace mzsf;

namespace {

const QString kStatement = QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型");

// Root component that the definition names. Q_OBJECT in a source file needs the moc output
// included at the end.
class TJetRoot : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};

// Connected comes before ConnectionString, yet the tests expect a single, successful attempt at
// load, so opening has to wait until the later properties are read.
const QString kDefinition = QStringLiteral(
    "object Form1: TJetRoot\n"
    "  object ADOConnection1: TADOConnection\n"
    "    Connected = True\n"
    "    ConnectionString = 'Provider=Microsoft.Jet.OLEDB.4.0;Data Source=mzsf.mdb;Persist Security Info=False'\n"
    "    LoginPrompt = False\n"
    "    Mode = cmShareDenyNone\n"
    "    Provider = 'Microsoft.Jet.OLEDB.4.0'\n"
    "  end\n"
    "  object ADOQuery1: TADOQuery\n"
    "    Connection = ADOConnection1\n"
    "    CursorType = ctStatic\n"
    "    Parameters = <>\n"
    "    SQL.Strings = (\n"
    "      '')\n"
    "  end\n"
    "  object DataSource1: TDataSource\n"
    "    DataSet = ADOQuery1\n"
    "  end\n"
    "end\n");

// Sets up COM, the class registrations, a temporary current directory and a handler that collects
// messages in shown. writeDatabase and load are separate so that a test can load before the file
// exists.
class AdoOverJet : public ::testing::Test {
protected:
    void SetUp() override
    {
        com::CoInitialize();
        // Registration is done once per process, while COM is entered and left around each test.
        static bool registered = false;
        if (!registered) {
            jet::registerJetProvider();
            db::registerClasses();
            ClassRegistry::add<TJetRoot>(QStringLiteral("TJetRoot"));
            registered = true;
        }
        ASSERT_TRUE(dir.isValid());
        savedDir = QDir::currentPath();
        QDir::setCurrent(dir.path()); // "Data Source=mzsf.mdb" is relative
        // The handler captures this, so TearDown has to remove it before the fixture is destroyed.
        // An Exception gives its own message; other types fall back to what().
        setExceptionHandler([this](const std::exception &e) {
            auto *ex = dynamic_cast<const Exception *>(&e);
            shown.append(ex ? ex->message() : QString::fromLocal8Bit(e.what()));
        });
    }
    void TearDown() override
    {
        // The components go first, while COM, the handler and the directory are still in place.
        root.reset();
        setExceptionHandler(nullptr);
        QDir::setCurrent(savedDir);
        com::CoUninitialize();
    }

    void writeDatabase()
    {
        jet::MdbWriter w;
        w.addTable(QStringLiteral("tb_sf"),
                   {jet::ColumnDef::text(QStringLiteral("项目类型"), 20),
                    jet::ColumnDef::of(QStringLiteral("单项累计"), jet::ColumnType::Currency)});
        // Two rows of one type: 15000 + 2500 = 17500 ten-thousandths, which is 1.75.
        w.addRow({Variant(QStringLiteral("挂号费")), Variant(Currency{15000})});
        w.addRow({Variant(QStringLiteral("挂号费")), Variant(Currency{2500})});
        w.addRow({Variant(QStringLiteral("西药费")), Variant(Currency{1234567})});
        w.addRow({Variant(QStringLiteral("检查费")), Variant()});
        w.addRow({Variant(), Variant(Currency{-10000})});
        w.save(dir.filePath(QStringLiteral("mzsf.mdb")));
    }
    void load()
    {
        root = std::make_unique<TJetRoot>();
        // Loading also tries to connect; a failure goes to the handler instead of being thrown
        // here.
        readDefinition(root.get(), kDefinition);
        conn = qobject_cast<TADOConnection *>(root->findComponent(QStringLiteral("ADOConnection1")));
        query = qobject_cast<TADOQuery *>(root->findComponent(QStringLiteral("ADOQuery1")));
        ASSERT_TRUE(conn && query);
    }
    // Closing first drops the earlier rows, so a second press reads the data again. An error from
    // open reaches the caller, not the handler.
    void press()
    {
        query->close();
        query->sql()->clear();
        query->sql()->add(kStatement);
        query->open();
    }
    // Item type -> total as the grid shows them.
    QMap<QString, QString> totals() const
    {
        // QMap sorts by key, so the comparison does not depend on the engine's group order.
        QMap<QString, QString> m;
        for (query->first(); !query->eof(); query->next())
            m.insert(query->field(0)->displayText(), query->field(1)->displayText());
        return m;
    }

    QTemporaryDir dir;
    QString savedDir;
    QStringList shown;
    std::unique_ptr<TJetRoot> root;
    // Both pointers are looked up in the tree under root, and must not be used after root is
    // reset.
    TADOConnection *conn = nullptr;
    TADOQuery *query = nullptr;
};

TEST_F(AdoOverJet, StatisticsOverARealFile)
{
    writeDatabase();
    load();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(conn->connected());
    QLocale::setDefault(QLocale::c());
    press();
    ASSERT_EQ(query->fieldCount(), 2);
    EXPECT_EQ(query->field(0)->fieldName(), QStringLiteral("项目类型"));
    EXPECT_EQ(query->field(1)->fieldName(), QStringLiteral("Expr1001"));
    EXPECT_TRUE(query->field(1)->readOnly());
    EXPECT_EQ(query->field(1)->alignment(), TField::taRightJustify);
    const QMap<QString, QString> expected = {{QString(), QStringLiteral("-1")},
                                             {QStringLiteral("挂号费"), QStringLiteral("1.75")},
                                             {QStringLiteral("西药费"), QStringLiteral("123.4567")},
                                             {QStringLiteral("检查费"), QString()}};
    EXPECT_EQ(totals(), expected);
    // A second press reads anew and is back on the first row, on the same connection.
    query->last();
    // The cursor was moved to the last row, so recNo 1 shows that reopening puts it back.
    press();
    EXPECT_EQ(query->recNo(), 1);
    EXPECT_EQ(conn->openAttempts(), 1);
}

TEST_F(AdoOverJet, MissingFileAtStartThenItAppears)
{
    load();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_FALSE(shown[0].isEmpty());
    EXPECT_FALSE(shown[0].endsWith(QLatin1Char('.')));
    EXPECT_FALSE(conn->connected());
    EXPECT_THROW(press(), EOleException);
    // The attempt made when the text changes fails without throwing, since press still gets as far
    // as open.
    EXPECT_EQ(conn->openAttempts(), 3); // start, the text, the open
    EXPECT_FALSE(query->active());
    // Still one message: press threw to its caller instead of the handler.
    EXPECT_EQ(shown.size(), 1);

    writeDatabase();
    press();
    EXPECT_TRUE(query->active());
    EXPECT_EQ(query->recordCount(), 4);
}

TEST_F(AdoOverJet, EngineErrorsAndRefusedChanges)
{
    writeDatabase();
    load();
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
    // The sum is read-only, so the value is refused, yet the new row stays pending for post.
    EXPECT_THROW(query->field(1)->setAsString(QStringLiteral("1")), EDatabaseError);
    try {
        query->post();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    // A failed post leaves the row in insert state until cancel discards it.
    EXPECT_EQ(query->state(), TDataSet::dsInsert);
    query->cancel();
    EXPECT_EQ(query->recordCount(), 4);
}

} // namespace

#include "jet_tests.moc"
