// The ODBC provider against a real PostgreSQL server that the test run starts for itself.

#include "DataTestSupport.h"
#include "jet/JetProvider.h"
#include "odbc/OdbcProvider.h"

#include <QFile>
#include <QSet>
#include <QUuid>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace mzsf;
using namespace testdata;

namespace {

// ---- without a server ---------------------------------------------------------------------

TEST(SelectList, ExpressionsWithoutAnAliasAreTheOnesTheEngineNames)
{
    // Each flag stands for one item of the select list, in order, and is true where the item is an
    // expression with no name of its own. An empty vector is the answer when there is nothing to
    // count: a star in the list, a statement that is not a select, or a string that never closes.
    struct Case {
        const char *statement;
        std::vector<bool> unnamed;
    };
    // The splitting has to ignore commas and keywords inside quotes, comments and parentheses. In
    // "a, 'x, y'" there are two items, not three, and "distinct top 5" belongs to neither. Plain
    // columns, qualified ones and bracketed or quoted names count as named, while -a and a bare
    // literal do not.
    const Case cases[] = {
        {"select 项目类型,sum(单项累计) from tb_sf group by 项目类型", {false, true}},
        {"SELECT a AS x, b + 1, [c d], t.e, \"f\", count(*) n FROM t", {false, true, false, false, false, false}},
        {"select distinct top 5 a, 'x, y' from t", {false, true}},
        {"select case when a = 1 then 'p' else 'q' end, (select max(b) from u), -a from t", {true, true, true}},
        {"select a from t where b = 'from, to'", {false}},
        {"select 1", {true}},
        {"select a, /* b, */ c -- d, e\n from t", {false, false}},
        {"select * from t", {}}, // cannot be counted: the server's names stay
        {"select t.*, a from t", {}},
        {"update t set a = 1", {}},
        {"select 'unterminated from t", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(odbc::unnamedSelectItems(QString::fromUtf8(c.statement)), c.unnamed) << c.statement;
}

TEST(SelectList, GroupedStatementsWithoutAnOrderAreTheOnesOrderedLikeTheEngine)
{
    // Only a "group by" of the outermost select counts, and only when no "order by" follows and no
    // union joins it to another select. The same words in a subquery or a string literal must not
    // count.
    const std::pair<const char *, bool> cases[] = {
        {"select 项目类型,sum(单项累计) from tb_sf group by 项目类型", true},
        {"select a, count(*) from t group by a order by a desc", false},
        {"select a from t", false},
        {"select a from (select a from t group by a) x", false}, // the grouping is inside
        {"select a from t group by a union select b from u group by b", false},
        {"select a, 'group by' from t", false},
    };
    for (const auto &[statement, grouped] : cases)
        EXPECT_EQ(odbc::groupedWithoutOrder(QString::fromUtf8(statement)), grouped) << statement;
}

TEST(OdbcConnectionString, AdoEntriesLeftOutAndValuesQuotedForTheDriver)
{
    struct Case {
        const char *ado;
        const char *odbc;
    };
    // The expected strings have their keys in alphabetical order whatever the order of the input:
    // Driver, Server, Pwd comes out as driver, pwd, server. ADO names are translated (Data Source
    // to DSN, User ID to UID, Password to PWD). A value with a semicolon goes into braces, where
    // only a closing brace is doubled, so p;w{ becomes {p;w{}.
    const Case cases[] = {
        {"Provider=MSDASQL;DSN=clinic", "dsn=clinic"},
        {"Provider=MSDASQL;Persist Security Info=False;Data Source=clinic;User ID=cashier;Password=pw",
         "DSN=clinic;PWD=pw;UID=cashier"},
        {"Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=127.0.0.1;Pwd={a;b}}c}",
         "driver={PostgreSQL Unicode};pwd={a;b}}c};server=127.0.0.1"},
        {"Provider=MSDASQL;DSN=x;Uid=u;Pwd=\"p;w{\"", "dsn=x;pwd={p;w{};uid=u"},
    };
    for (const Case &c : cases) {
        const auto cs = db::ConnectionString::parse(QString::fromUtf8(c.ado));
        EXPECT_EQ(odbc::odbcConnectionString(cs), QString::fromUtf8(c.odbc)) << c.ado;
    }
    // The reverse direction: the outer braces go and the doubled closing brace becomes one, giving
    // the bare password.
    EXPECT_EQ(odbc::connectionPassword(db::ConnectionString::parse(QStringLiteral("Pwd={a;b}}c}"))),
              QStringLiteral("a;b}c"));
}

// ---- against the server -------------------------------------------------------------------

struct Server {
    QString port, user, password, database;
    // Stays false when the server's information file cannot be opened or has too few entries.
    // SetUp of the fixture tests it before connecting.
    bool valid = false;
    static const Server &get()
    {
        // The static is built on the first call only, so every test of the process shares one
        // database. If creating the database throws, the static stays unset and the next call
        // tries again.
        static const Server s = [] {
            Server r;
            QFile f(QStringLiteral(MZSF_PG_INFO));
            if (!f.open(QIODevice::ReadOnly))
                return r;
            // The file holds port, user, password and database, in that order and separated by
            // spaces, so none of them may contain a space.
            const QStringList parts = QString::fromUtf8(f.readAll()).split(u' ', Qt::SkipEmptyParts);
            if (parts.size() < 4)
                return r;
            r.port = parts[0];
            r.user = parts[1];
            r.password = parts[2];
            r.database = parts[3];
            // A database of this process's own: tests run side by side on one server.
            const QString own = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
            // This connects to the database named in the file, since r.database still holds that
            // name; the new name may replace it only once the database exists. The name is t_ and
            // 16 lower-case hex digits, so it needs no quoting.
            odbc::OdbcSession(db::ConnectionString::parse(r.connectionString()))
                .execute(QStringLiteral("create database ") + own);
            r.database = own;
            r.valid = true;
            return r;
        }();
        return s;
    }
    QString connectionString(const QString &pwd) const
    {
        // All four values are filled in by one arg() call, so a %1 inside a password would not be
        // taken for another placeholder. The password is a parameter so that a test can try a
        // wrong one.
        return QStringLiteral("Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;"
                              "Database=%2;Uid=%3;Pwd=%4")
            .arg(port, database, user, pwd);
    }
    QString connectionString() const { return connectionString(password); }
};

// Rows held in memory, standing in for any provider's result.
class MemoryRowset : public db::Rowset {
public:
    MemoryRowset(std::vector<db::ColumnDesc> c, std::vector<std::vector<Variant>> r)
        : m_columns(std::move(c)), m_rows(std::move(r))
    {
    }
    const std::vector<db::ColumnDesc> &columns() const override { return m_columns; }
    bool fetch(std::vector<Variant> &row) override
    {
        // The position only moves forward, so a rowset can be read through once. Tests that copy
        // the same rows again build a new one for each copy.
        if (m_next >= m_rows.size())
            return false;
        row = m_rows[m_next++];
        return true;
    }

private:
    std::vector<db::ColumnDesc> m_columns;
    std::vector<std::vector<Variant>> m_rows;
    size_t m_next = 0;
};

std::vector<std::vector<Variant>> readAll(db::Rowset &rs)
{
    std::vector<std::vector<Variant>> rows;
    std::vector<Variant> row;
    // fetch() overwrites the same row each time, so a copy is stored. Reading starts wherever the
    // rowset stands, not at its first row.
    while (rs.fetch(row))
        rows.push_back(row);
    return rows;
}

std::unique_ptr<db::ProviderConnection> openSample()
{
    // Callers use the connection as a temporary and go on reading the rowset after it is gone, so
    // a rowset has to stay readable without its connection.
    return jet::JetProvider().open(db::ConnectionString::parse(QStringLiteral("Data Source=" MZSF_SAMPLE_MDB)),
                                   db::cmShareDenyNoneMode, {}, {});
}

// Each test gets a fresh session on the process's own database, next to the window and query that
// the base class provides. Tables stay in that database from one test to the next, hence the
// unique names and the sample table that is copied once.
class OdbcServer : public DataModuleTest {
protected:
    OdbcServer() : DataModuleTest(true) {}
    static void SetUpTestSuite()
    {
        // Google Test calls this again for each round of a repeated run, while the registration
        // belongs to the whole process.
        static bool registered = false;
        if (!registered) {
            odbc::registerOdbcProvider();
            registered = true;
        }
    }
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A fatal failure here makes Google Test skip the test body, so the tests can use session
        // without checking it for null.
        ASSERT_TRUE(Server::get().valid) << "the test server did not start (" MZSF_PG_INFO ")";
        session = std::make_unique<odbc::OdbcSession>(db::ConnectionString::parse(Server::get().connectionString()));
    }
    // A table name of this test's own.
    static QString freshName(const QString &stem)
    {
        // Twelve lower-case hex digits are added. With a lower-case stem the name means the same
        // quoted or not, and even the longest stem here gives 37 characters, within PostgreSQL's
        // usual limit of 63 bytes.
        return stem + u'_' + QUuid::createUuid().toString(QUuid::Id128).left(12);
    }
    // tb_sf of the sample, copied once for the whole run.
    void copySampleOnce()
    {
        // The flag lives as long as the process, like the database. Each test that reads tb_sf
        // calls this itself, so the tests work in any order or alone.
        static bool copied = false;
        if (copied)
            return;
        auto sample = openSample()->execute(QStringLiteral("select * from tb_sf"));
        EXPECT_EQ(odbc::copyTable(*sample, *session, QStringLiteral("tb_sf")), 3000);
        copied = true;
    }
    void loadServerWindow(const QString &connectionString)
    {
        QString text = definition(QStringLiteral("x"), QStringLiteral("MSDASQL"));
        // The searched text must match what definition() writes, character for character;
        // otherwise nothing is replaced and the window tries to open the source x.
        text.replace(QStringLiteral("'Provider=MSDASQL;Data Source=x;Persist Security Info=False'"),
                     u'\'' + connectionString + u'\'');
        load(text);
    }
    std::unique_ptr<odbc::OdbcSession> session;
};

TEST_F(OdbcServer, StatisticsFromTheServerMatchTheDatabaseFile)
{
    copySampleOnce();
    loadServerWindow(Server::get().connectionString());
    ASSERT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    press();
    ASSERT_EQ(query->fieldCount(), 2);
    EXPECT_EQ(query->field(0)->fieldName(), QStringLiteral("项目类型"));
    // PostgreSQL itself would call this column sum. The item has no alias, so it must carry the
    // name the database file's engine gives it.
    EXPECT_EQ(query->field(1)->fieldName(), QStringLiteral("Expr1001"));

    // The same groups in the same order, with the same exact totals.
    auto fromFile = openSample()->execute(kStatement);
    QStringList expected, got;
    // Totals are normalized before they become text, so 12.50 and 12.5 compare equal while a real
    // difference in any digit still shows.
    for (const auto &row : readAll(*fromFile))
        expected << row[0].toString() + u'=' + row[1].toDecimal().normalized().toString();
    for (query->first(); !query->eof(); query->next())
        got << query->field(0)->value().toString() + u'=' +
                   query->field(1)->value().toDecimal().normalized().toString();
    EXPECT_EQ(got, expected);
    // With no groups, two empty lists would match, and with a single one the order would prove
    // nothing.
    EXPECT_GT(expected.size(), 1);
}

TEST_F(OdbcServer, CopiedTableKeepsTypesAndValuesExactly)
{
    copySampleOnce();
    // Both sides are sorted by the same column because the rows are compared by position below,
    // and a select without an order promises none.
    auto fromFile = openSample()->execute(QStringLiteral("select * from tb_sf order by 编号"));
    auto fromServer = session->execute(QStringLiteral("select * from tb_sf order by 编号"));
    ASSERT_EQ(fromServer->columns().size(), fromFile->columns().size());
    for (size_t i = 0; i < fromFile->columns().size(); ++i) {
        const auto &a = fromFile->columns()[i];
        const auto &b = fromServer->columns()[i];
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(int(b.type), int(a.type)) << a.name.toStdString();
        if (a.type == db::FieldType::String) {
            EXPECT_EQ(b.size, a.size) << a.name.toStdString();
        }
    }
    const auto fileRows = readAll(*fromFile);
    const auto serverRows = readAll(*fromServer);
    ASSERT_EQ(serverRows.size(), fileRows.size());
    // Dates pass through the server's timestamps: the same instant to the millisecond, not
    // necessarily the same last bit of the day number.
    auto comparable = [](const Variant &v) {
        // A double near 45000 moves in steps of about 0.6 microseconds of a day number, so the two
        // sides can differ in the last bit. Text cut to milliseconds hides that; every other type
        // is compared as it is.
        return v.type() == Variant::Type::DateTime
                   ? Variant(dateTimeFromDayNumber(v.doubleValue()).toString(Qt::ISODateWithMs))
                   : v;
    };
    for (size_t r = 0; r < fileRows.size(); ++r)
        for (size_t c = 0; c < fileRows[r].size(); ++c)
            ASSERT_EQ(comparable(serverRows[r][c]), comparable(fileRows[r][c]))
                << "row " << r << " column " << c << ": " << serverRows[r][c].toString().toStdString() << " vs "
                << fileRows[r][c].toString().toStdString();
}

TEST_F(OdbcServer, HostileValuesAndNamesPassThroughAsData)
{
    const QStringList values = {
        QStringLiteral("O'Brien"),       QStringLiteral("'); DROP TABLE tb_sf; --"),
        QStringLiteral("a\"b;c"),        QStringLiteral("?"),
        QStringLiteral(":name"),         QStringLiteral("]}{"),
        QStringLiteral("挂号费😀\u00e9"), QString(),
    };
    const QString table = freshName(QStringLiteral("x\"; DROP TABLE tb_sf; --"));
    std::vector<std::vector<Variant>> rows;
    // The index goes into column n so that the rows can be read back in this order. The null
    // string, last in the list, is stored as a null value rather than as empty text.
    for (int i = 0; i < values.size(); ++i)
        rows.push_back({Variant(std::int64_t(i)), values[i].isNull() ? Variant() : Variant(values[i])});
    MemoryRowset hostile(
        {col(QStringLiteral("n"), db::FieldType::Integer), col(QStringLiteral("名 '称\""), db::FieldType::String, 40)},
        rows);
    EXPECT_EQ(odbc::copyTable(hostile, *session, table), values.size());

    auto back = session->execute(QStringLiteral("select * from %1 order by n").arg(session->quoteIdentifier(table)));
    EXPECT_EQ(back->columns()[1].name, QStringLiteral("名 '称\""));
    EXPECT_EQ(readAll(*back), rows);
    // The last value is left out because it is null, and "= null" matches no row in SQL. Each of
    // the others must find exactly its own row when bound as a parameter, the lone question mark
    // included.
    for (int i = 0; i < values.size() - 1; ++i) {
        auto found = session->execute(
            QStringLiteral("select count(*) from %1 where %2 = ?")
                .arg(session->quoteIdentifier(table), session->quoteIdentifier(QStringLiteral("名 '称\""))),
            {Variant(values[i])});
        const auto result = readAll(*found);
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0][0].toInt64(), 1) << values[i].toStdString();
    }
    // The sample table is still there.
    copySampleOnce();
    EXPECT_EQ(readAll(*session->execute(QStringLiteral("select count(*) from tb_sf")))[0][0].toInt64(), 3000);
}

TEST_F(OdbcServer, CopyNeverTouchesAnExistingTableAndLeavesNothingHalfDone)
{
    const QString table = freshName(QStringLiteral("kept"));
    session->execute(QStringLiteral("create table %1 (a integer)").arg(table));
    session->execute(QStringLiteral("insert into %1 values (7)").arg(table));
    // Its column is b where the existing table has a, so a replaced table would make the select of
    // a below fail.
    MemoryRowset other({col(QStringLiteral("b"), db::FieldType::String, 10)}, {{Variant(QStringLiteral("x"))}});
    for (odbc::CopyMethod method : {odbc::CopyMethod::OneTransaction, odbc::CopyMethod::StagingTable}) {
        try {
            odbc::copyTable(other, *session, table, {}, method);
            ADD_FAILURE() << "copied onto an existing table";
        } catch (const db::ProviderError &e) {
            // It says the table was left alone and how to look at it.
            EXPECT_TRUE(e.message().contains(QStringLiteral("没有改动它"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)))
                << e.message().toStdString();
        }
    }
    EXPECT_EQ(readAll(*session->execute(QStringLiteral("select a from %1").arg(table))),
              (std::vector<std::vector<Variant>>{{Variant(std::int64_t(7))}}));

    // A value the server refuses halfway through: the new table goes away again.
    const QString broken = freshName(QStringLiteral("broken"));
    // 250 good rows come before one of 27 characters for a column of 5, so the refusal comes when
    // rows have already been accepted for sending.
    std::vector<std::vector<Variant>> rows(250, {Variant(QStringLiteral("ok"))});
    rows.push_back({Variant(QStringLiteral("far too long for the column"))});
    for (odbc::CopyMethod method : {odbc::CopyMethod::OneTransaction, odbc::CopyMethod::StagingTable}) {
        MemoryRowset failing({col(QStringLiteral("b"), db::FieldType::String, 5)}, rows);
        EXPECT_THROW(odbc::copyTable(failing, *session, broken, {}, method), db::ProviderError);
        // Both the target's and the staging table's name are looked up. The query also shows that
        // the session is usable again: PostgreSQL refuses statements in a failed transaction until
        // it is rolled back.
        auto exists = session->execute(
            QStringLiteral("select count(*) from information_schema.tables where table_name in (?, ?)"),
            {Variant(broken), Variant(odbc::stagingTableName(broken))});
        EXPECT_EQ(readAll(*exists)[0][0].toInt64(), 0) << int(method);
    }
}

// Rows of three kinds of column, the date among them.
MemoryRowset killRows(int count)
{
    std::vector<std::vector<Variant>> rows;
    // The type repeats through twelve values, 项目0 to 项目11, and the date moves on by one minute a
    // row, a day having 1440.
    for (int i = 0; i < count; ++i)
        rows.push_back({Variant(std::int64_t(i)), Variant(QStringLiteral("项目%1").arg(i % 12)),
                        Variant::dateTime(45044.7057 + i / 1440.0)});
    return MemoryRowset({col(QStringLiteral("n"), db::FieldType::Integer),
                         col(QStringLiteral("项目类型"), db::FieldType::String, 20),
                         col(QStringLiteral("日期"), db::FieldType::DateTime)},
                        std::move(rows));
}

TEST_F(OdbcServer, CopyKilledAtAnyMomentLeavesNoTableUnderTheTargetsName)
{
    // The moments progress reports: the table just made, rows halfway, every row sent but not
    // yet made visible.
    const int total = 1050;
    for (odbc::CopyMethod method : {odbc::CopyMethod::Automatic, odbc::CopyMethod::StagingTable}) {
        // The child dies only when progress reports exactly this number, so copyTable has to
        // report 0, 500 and 1050. If it skips one, the child runs to the end and the status check
        // fails.
        for (std::int64_t moment : {std::int64_t(0), std::int64_t(500), std::int64_t(total)}) {
            const QString table = freshName(QStringLiteral("killed"));
            SCOPED_TRACE(QStringLiteral("%1 at %2 rows").arg(int(method)).arg(moment).toStdString());
            // Buffered output would be copied into the child by fork and could then be printed
            // twice.
            std::fflush(nullptr);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // A connection of the child's own, killed with it the way a user or the system
                // kills the program: no destructor, no rollback sent.
                try {
                    // The child also inherits the parent's session, but using that one connection
                    // from two processes would mix up their traffic.
                    odbc::OdbcSession own(db::ConnectionString::parse(Server::get().connectionString()));
                    MemoryRowset rows = killRows(total);
                    odbc::copyTable(
                        rows, own, table,
                        [&](std::int64_t n) {
                            if (n == moment)
                                raise(SIGKILL);
                        },
                        method);
                } catch (...) {
                }
                // Unlike exit, _exit runs no destructors or exit handlers, so the child cannot
                // close the connection it inherited, nor return and carry on with the remaining
                // tests.
                _exit(3); // the moment never came
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
            EXPECT_FALSE(session->hasTable(table));

            // A second copy goes through, over whatever the killed one left under its own name.
            MemoryRowset again = killRows(total);
            // The same name is used again, so a staging table left by the killed copy must not
            // stand in the way, and must be gone at the end.
            EXPECT_EQ(odbc::copyTable(again, *session, table, {}, method), total);
            EXPECT_EQ(readAll(*session->execute(
                          QStringLiteral("select count(*) from %1").arg(session->quoteIdentifier(table))))[0][0]
                          .toInt64(),
                      total);
            EXPECT_FALSE(session->hasTable(odbc::stagingTableName(table)));
        }
    }
}

TEST_F(OdbcServer, CopiedDatesShowTheStoredWallClockTimeInEveryZone)
{
    const QString table = freshName(QStringLiteral("dates"));
    const double stored = dayNumberFromDateTime(QDateTime(QDate(2023, 4, 28), QTime(16, 56, 19)));
    MemoryRowset rows({col(QStringLiteral("d"), db::FieldType::DateTime)}, {{Variant::dateTime(stored)}});
    // The zones of writer and reader differ by eight hours. Had the column kept an instant instead
    // of a wall clock time, the reader would see 00:56:19 on the 29th.
    session->execute(QStringLiteral("set time zone 'UTC'"));
    ASSERT_EQ(odbc::copyTable(rows, *session, table), 1);

    // The time zone is a setting of one session, so the reader needs its own.
    odbc::OdbcSession reader(db::ConnectionString::parse(Server::get().connectionString()));
    reader.execute(QStringLiteral("set time zone 'Asia/Shanghai'"));
    // The date is read twice: as a value through the driver, and as text the server writes itself,
    // so a shift on either path is seen.
    const auto back =
        readAll(*reader.execute(QStringLiteral("select d, d::text from %1").arg(reader.quoteIdentifier(table))));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0][1].toString(), QStringLiteral("2023-04-28 16:56:19"));
    EXPECT_EQ(dateTimeFromDayNumber(back[0][0].doubleValue()).toString(Qt::ISODate),
              QStringLiteral("2023-04-28T16:56:19"));
}

TEST_F(OdbcServer, FailuresReachTheUserWithTheDriversMessageAndNeverThePassword)
{
    struct Case {
        const char *what;
        QString connectionString;
        QString statement;
        QString expectedText;
    };
    const Server &s = Server::get();
    const QString wrongPassword = QStringLiteral("Wr0ng-Secret");
    QString stopped = s.connectionString();
    // Only the port changes, so user, password and database are right and the failure can only
    // come from connecting.
    stopped.replace(QStringLiteral("Port=") + s.port, QStringLiteral("Port=1"));
    const Case cases[] = {
        {"wrong password", s.connectionString(wrongPassword), {}, QStringLiteral("password authentication failed")},
        {"no server", stopped, {}, QStringLiteral("127.0.0.1")},
        {"missing table", s.connectionString(), QStringLiteral("select * from tb_missing"),
         QStringLiteral("tb_missing")},
    };
    for (const Case &c : cases) {
        shown.clear();
        loadServerWindow(c.connectionString);
        // An empty statement means that loading the window must already have failed. Otherwise the
        // connection is good and the failure has to come from opening the query.
        if (!c.statement.isEmpty()) {
            query->sql()->add(c.statement);
            try {
                query->open();
                ADD_FAILURE() << c.what << ": no failure";
            } catch (const Exception &e) {
                // Written in the form the message box uses, class name then message, so the checks
                // below serve both kinds of failure.
                shown.append(QStringLiteral("%1: %2").arg(QLatin1String(e.className()), e.message()));
            }
        }
        // Else the connection opened while the window was read, and its failure went to the box.
        ASSERT_EQ(shown.size(), 1) << c.what;
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("EOleException: "))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(c.expectedText)) << c.what << ": " << shown[0].toStdString();
        // Both passwords are looked for in every case, since the driver's message may repeat parts
        // of the connection string.
        EXPECT_FALSE(shown[0].contains(s.password)) << c.what;
        EXPECT_FALSE(shown[0].contains(wrongPassword)) << c.what;
    }
}

} // namespace
