/*
 * Checks the data access layer from the connection down to single fields. The DbTest cases read a
 * window definition whose connection uses a fake provider: the test puts results or errors into
 * fake::state(), runs press(), and then looks both at the components and at what the provider
 * recorded. The database file has to exist before load() if the connection is to open, because the
 * definition stores Connected = True. The plain tests need no provider; they call the message and
 * parameter functions directly or run TMemoryDataSet over rows held in memory.
 */
#include "FakeProvider.h"

#include "DataTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

using namespace mzsf;
using namespace testdata;
using db::ColumnDesc;
using db::FieldType;

namespace {

// Three rows chosen for their nulls: a group without a name, a complete row, and a group without a
// total. The amounts are in ten-thousandths, so 1234500 is 123.45. Both columns are read-only,
// which is the default of col().
fake::Result statisticsResult()
{
    fake::Result r;
    r.columns = {col(QStringLiteral("项目类型"), FieldType::String, 20),
                 col(QStringLiteral("Expr1001"), FieldType::Currency, 0, 19, 4)};
    r.rows = {{Variant(), Variant(Currency{15000})},
              {Variant(QStringLiteral("挂号费")), Variant(Currency{1234500})},
              {Variant(QStringLiteral("西药费")), Variant()}};
    return r;
}

// The program's window over the fake provider unless told otherwise.
QString definition(const QString &dataSource, const QString &provider = QString::fromLatin1(fake::name()))
{
    // The qualification matters: a plain definition() would find this function first and call
    // itself without end.
    return testdata::definition(dataSource, provider);
}

// Adds the fake provider, its answer to the statistics statement and a database path to the shared
// fixture. The path names no file until createFile() runs, and the tests use that to play a
// missing database.
class DbTest : public DataModuleTest {
protected:
    // Shown errors carry their class name, so the tests can expect texts such as "EOleException:
    // ...".
    DbTest() : DataModuleTest(true) {}

    void SetUp() override
    {
        DataModuleTest::SetUp();
        fake::install();
        // The key is the bare statement, though the command reaches the provider with CR LF after
        // it; the fake finds the result all the same.
        fake::state().results.insert(kStatement, statisticsResult());
        // A fatal failure in SetUp() keeps the test body from running without a folder.
        ASSERT_TRUE(dir.isValid());
        dbFile = dir.filePath(QStringLiteral("mzsf.mdb"));
    }

    // The content does not matter to the fake provider; the connection opens once the file is
    // there.
    void createFile()
    {
        QFile f(dbFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    QTemporaryDir dir;
    QString dbFile;
};

TEST_F(DbTest, ConnectionNeedsCom)
{
    // SetUp() has started COM once, so this brings the count to zero. The CoInitialize() at the
    // end restores it for the matching call in TearDown().
    com::CoUninitialize();
    try {
        TADOConnection c;
        FAIL() << "created without COM";
    } catch (const Exception &e) {
        // The failure comes from the constructor as a plain Exception, not as an EOleException, so
        // handlers for provider errors do not catch it.
        EXPECT_STREQ(e.className(), "Exception");
        EXPECT_EQ(e.message(), QStringLiteral("Error creating object.  Please verify that the Microsoft Data "
                                              "Access Components 2.1 (or later) have been properly installed"));
    }
    com::CoInitialize();
}

TEST_F(DbTest, StoredSettingsAndDefaults)
{
    // Without the file the stored Connected = True would fail during load().
    createFile();
    load(definition(dbFile));
    EXPECT_FALSE(conn->loginPrompt());
    EXPECT_EQ(conn->mode(), Ado::cmShareDenyNone);
    // The definition says nothing about this setting or the connection options, cursor location
    // and timeouts below, so these are the defaults surviving a load.
    EXPECT_TRUE(conn->keepConnection());
    EXPECT_EQ(conn->connectOptions(), Ado::coConnectUnspecified);
    EXPECT_EQ(conn->cursorLocation(), Ado::clUseClient);
    EXPECT_EQ(conn->connectionTimeout(), 15);
    EXPECT_EQ(conn->commandTimeout(), 30);
    EXPECT_EQ(query->connection(), conn);
    EXPECT_EQ(query->cursorType(), Ado::ctStatic);
    EXPECT_EQ(query->cursorLocation(), Ado::clUseClient);
    EXPECT_EQ(query->lockType(), Ado::ltOptimistic);
    EXPECT_EQ(query->commandType(), Ado::cmdText);
    EXPECT_TRUE(query->paramCheck());
    EXPECT_EQ(query->parameters()->count(), 0);
    // The stored SQL holds one empty line, and a line contributes its text plus CR LF, so the
    // command text is a bare line break and not empty.
    EXPECT_EQ(query->commandText(), QStringLiteral("\r\n"));
    EXPECT_FALSE(query->active());
    EXPECT_EQ(source->dataSet(), query);
    EXPECT_TRUE(source->enabled());
    EXPECT_TRUE(source->autoEdit());
    // Fresh components show what the definition changed: the cursor type went from keyset to
    // static, the mode from unknown to share-deny-none, and the login prompt from on to off.
    TADOQuery fresh;
    EXPECT_EQ(fresh.cursorType(), Ado::ctKeyset);
    EXPECT_EQ(TADOConnection().mode(), Ado::cmUnknown);
    EXPECT_TRUE(TADOConnection().loginPrompt());
}

TEST_F(DbTest, OpensAfterLoadingWithAllSettings)
{
    createFile();
    load(definition(dbFile));
    EXPECT_TRUE(conn->connected());
    EXPECT_EQ(conn->openAttempts(), 1);
    EXPECT_TRUE(shown.isEmpty());
    // Connected is stored before Mode: the open waited for the whole definition.
    EXPECT_EQ(fake::state().lastMode, 16);
    // The definition gives no user or password, and with LoginPrompt off nobody is asked, so the
    // provider gets empty ones.
    EXPECT_EQ(fake::state().lastUser, QString());
    EXPECT_EQ(fake::state().lastPassword, QString());

    // Presses never open the connection again.
    press();
    press();
    EXPECT_EQ(conn->openAttempts(), 1);
    // Counted on the provider's side as well, so a reopening that openAttempts() did not count
    // would still be noticed.
    EXPECT_EQ(fake::state().opens, 1);
    // Closing the query keeps the connection.
    query->close();
    EXPECT_TRUE(conn->connected());
}

TEST_F(DbTest, MissingSourceAtStartThenTwoAttemptsPerPressThenFileAppears)
{
    // The file is missing. The failed open goes to the exception handler instead of leaving
    // load(), so the remaining components are still read and found.
    load(definition(dbFile));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("EOleException: Could not find file '")));
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("mzsf.mdb'"))) << shown[0].toStdString();
    EXPECT_FALSE(conn->connected());
    EXPECT_EQ(conn->openAttempts(), 1);

    // The second round shows that a failed press leaves nothing behind that changes the next one.
    for (int round = 0; round < 2; ++round) {
        const int before = conn->openAttempts();
        // The steps of press() are written out here so that the attempts can be counted between
        // them. Closing and clearing make none, adding the statement makes one, and opening makes
        // another.
        query->close();
        query->sql()->clear();
        query->sql()->add(kStatement); // silent attempt
        // The failed attempt made by add() neither throws nor reaches the handler; only the
        // counter tells of it.
        EXPECT_EQ(conn->openAttempts(), before + 1);
        try {
            query->open();
            FAIL() << "opened without a database";
        } catch (const EOleException &e) {
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("mzsf.mdb'")));
            EXPECT_EQ(e.errorCode(), std::int32_t(0x80004005u));
            EXPECT_EQ(e.source(), QStringLiteral("Fake"));
        }
        EXPECT_EQ(conn->openAttempts(), before + 2);
        EXPECT_FALSE(query->active());
        EXPECT_EQ(query->fieldCount(), 0);
        // The statement survives the failed open, so the text is ready for another try.
        EXPECT_EQ(query->commandText(), kStatement + QStringLiteral("\r\n"));
    }
    // Still only the error from loading: the silent attempts were not shown, and the errors from
    // open() went to the caller.
    EXPECT_EQ(shown.size(), 1);

    createFile();
    // Nothing is loaded again; the press alone opens the connection and then the query once the
    // file exists.
    press();
    EXPECT_TRUE(conn->connected());
    EXPECT_TRUE(query->active());
    EXPECT_EQ(query->recordCount(), 3);
    const int attempts = conn->openAttempts();
    press();
    // With the connection open, neither adding the text nor opening the query tries to connect.
    EXPECT_EQ(conn->openAttempts(), attempts);
}

TEST_F(DbTest, UnknownProviderFailsTheOpenClearly)
{
    // The file is present, so the provider name is the one thing that can fail.
    createFile();
    load(definition(dbFile, QStringLiteral("No.Such.Provider")));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("EOleException: Provider \"No.Such.Provider\" cannot be found. "
                                       "It may not be properly installed"));
    try {
        // The same failure has two ways out: during loading it was shown, while a direct open()
        // throws it to the caller together with its code.
        conn->open();
        FAIL();
    } catch (const EOleException &e) {
        EXPECT_EQ(e.errorCode(), db::E_ADO_PROVIDER_NOT_FOUND);
    }
}

TEST_F(DbTest, ProviderFromSettingWhenConnectionStringNamesNone)
{
    createFile();
    TADOConnection c;
    // The string has no Provider part, so the open depends on the separate provider setting.
    c.setConnectionString(QStringLiteral("Data Source=%1").arg(dbFile));
    c.setProvider(QString::fromLatin1(fake::name()));
    c.open();
    EXPECT_TRUE(c.connected());
    c.setConnected(false);
    EXPECT_FALSE(c.connected());
}

TEST_F(DbTest, QueryStatesAfterGoodAndFailedPresses)
{
    createFile();
    load(definition(dbFile));
    // The connection opened during loading, but the query waits for the first press.
    EXPECT_EQ(query->state(), TDataSet::dsInactive);

    press();
    EXPECT_EQ(query->state(), TDataSet::dsBrowse);
    EXPECT_EQ(fake::state().lastCommand, kStatement + QStringLiteral("\r\n"));
    ASSERT_EQ(query->fieldCount(), 2);
    EXPECT_EQ(query->field(0)->fieldName(), QStringLiteral("项目类型"));
    EXPECT_EQ(query->field(1)->fieldName(), QStringLiteral("Expr1001"));
    EXPECT_EQ(query->field(1)->displayLabel(), QStringLiteral("Expr1001"));
    // Field names are matched without regard to case, and the lookup gives the same object as the
    // index.
    EXPECT_EQ(query->fieldByName(QStringLiteral("expr1001")), query->field(1));
    EXPECT_EQ(query->recNo(), 1);
    // An open starts on the first row with bof() already true; eof() stays false because there are
    // rows.
    EXPECT_TRUE(query->bof());
    EXPECT_FALSE(query->eof());
    query->last();
    EXPECT_EQ(query->recNo(), 3);

    // The table goes away: the next press fails and leaves nothing behind.
    fake::state().results[kStatement].error = QStringLiteral(
        "Microsoft Jet 数据库引擎找不到输入表或查询 'tb_sf'。 确定它是否存在，以及它的名称的拼写是否正确.. \r\n");
    // The query is still open on the old rows here. The press closes it before the new open fails,
    // so neither the old rows nor the old fields may remain.
    try {
        press();
        FAIL();
    } catch (const EOleException &e) {
        // The blank, line break and stops at the end are cut, while the full stop inside the
        // sentence stays.
        EXPECT_EQ(e.message(), QStringLiteral("Microsoft Jet 数据库引擎找不到输入表或查询 'tb_sf'。 "
                                              "确定它是否存在，以及它的名称的拼写是否正确"));
        EXPECT_EQ(e.errorCode(), std::int32_t(0x80040E14u));
    }
    EXPECT_EQ(query->state(), TDataSet::dsInactive);
    EXPECT_EQ(query->fieldCount(), 0);
    EXPECT_EQ(query->recordCount(), 0);
    // Only the command failed, so the connection is kept and the next press does not need a new
    // one.
    EXPECT_TRUE(conn->connected());
    EXPECT_EQ(query->commandText(), kStatement + QStringLiteral("\r\n"));
    EXPECT_THROW(query->fieldByName(QStringLiteral("Expr1001")), EDatabaseError);

    // The cause is gone: the next press works again, back on the first row.
    fake::state().results[kStatement].error.clear();
    press();
    // The cursor stood on row 3 before the failure; a new open does not go back to it.
    EXPECT_EQ(query->recNo(), 1);
    EXPECT_EQ(query->recordCount(), 3);
}

TEST_F(DbTest, EmptyResultAndBareLineBreak)
{
    createFile();
    load(definition(dbFile));
    // The columns are kept, so the query opens with its fields but without rows.
    fake::Result empty = statisticsResult();
    empty.rows.clear();
    fake::state().results[kStatement] = empty;
    press();
    EXPECT_TRUE(query->active());
    EXPECT_TRUE(query->isEmpty());
    // With no rows both ends hold at once and the record number is 0, while a row in browse state
    // is counted from 1.
    EXPECT_TRUE(query->eof() && query->bof());
    EXPECT_EQ(query->recNo(), 0);
    // The field objects exist without a current row, and their value reads as null.
    EXPECT_TRUE(query->field(1)->isNull());
    // Moving in an empty but open data set does nothing and raises nothing.
    query->next();
    EXPECT_EQ(query->recNo(), 0);

    // Before the first press the command text is CR LF alone, and it reaches the provider.
    query->close();
    // One empty line, not an empty list: the text becomes CR LF, so it is passed on and the
    // provider refuses it.
    query->sql()->setStrings({QString()});
    EXPECT_THROW(query->open(), EOleException);
    EXPECT_EQ(fake::state().lastCommand, QStringLiteral("\r\n"));
}

TEST_F(DbTest, QueryWithoutConnection)
{
    TADOQuery q;
    // The component's name opens the expected message.
    q.setName(QStringLiteral("ADOQuery1"));
    // Adding text without a connection raises nothing; the error waits for open().
    q.sql()->add(kStatement);
    try {
        q.open();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("ADOQuery1: Missing Connection or ConnectionString"));
    }
}

TEST_F(DbTest, ConnectionDestroyedBeforeQuery)
{
    createFile();
    // Held by pointer so that the connection can be destroyed while the query still lives.
    auto c = std::make_unique<TADOConnection>();
    c->setConnectionString(QStringLiteral("Provider=%1;Data Source=%2").arg(QLatin1String(fake::name()), dbFile));
    TADOQuery q;
    q.setConnection(c.get());
    q.sql()->add(kStatement);
    // The connection was never opened by hand; opening the query does it.
    q.open();
    EXPECT_TRUE(q.active());
    // The query has to close and forget its connection here. Otherwise the open() below would
    // reach a destroyed object instead of raising the missing-connection error.
    c.reset();
    EXPECT_FALSE(q.active());
    EXPECT_EQ(q.connection(), nullptr);
    EXPECT_THROW(q.open(), EDatabaseError);
}

// The code is unsigned so that values such as 0x80004005 can be written directly; the test
// converts it to the signed form the function takes.
struct MessageCase {
    const char *description;
    std::uint32_t code;
    const char *expected;
};

TEST(OleMessage, TrimmingAndFallbacks)
{
    // Blanks, control characters and "." are cut from the end only, and the Chinese full stop is
    // kept. When nothing remains, as with "..." and code 2, the system's text for the code is used
    // if there is one, else eight upper-case hex digits. Code 0 also takes the hex form, so a
    // failure does not read as success.
    const MessageCase cases[] = {
        {"Could not find file 'C:\\mzsf.mdb'.", 0x80004005u, "Could not find file 'C:\\mzsf.mdb'"},
        {"trailing blanks and stops . . .  ", 0x80004005u, "trailing blanks and stops"},
        {"control\r\n\t\x01", 0x80004005u, "control"},
        {"inner. stops. stay", 0x80004005u, "inner. stops. stay"},
        {"  leading blanks stay", 0x80004005u, "  leading blanks stay"},
        {"不存在。", 0x80004005u, "不存在。"},
        {"...", 2u, "No such file or directory"},
        {"", 2u, "No such file or directory"},
        {"", 0x80040E37u, "OLE error 80040E37"},
        {" .\r\n", 0x800a0e7au, "OLE error 800A0E7A"},
        {"", 0u, "OLE error 00000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(db::oleErrorMessage(QString::fromUtf8(c.description), std::int32_t(c.code)),
                  QString::fromUtf8(c.expected))
            << c.description;
}

TEST(OleMessage, ProviderErrorsBecomeOleExceptions)
{
    try {
        // The result type is spelled out because the body only throws and would otherwise be
        // deduced as void. The empty description also shows that the message falls back to the
        // code while the source is kept.
        db::oleCall([]() -> int { throw db::ProviderError(QStringLiteral(""), 0x80040E10, QStringLiteral("Src")); });
        FAIL();
    } catch (const EOleException &e) {
        EXPECT_STREQ(e.className(), "EOleException");
        EXPECT_EQ(e.message(), QStringLiteral("OLE error 80040E10"));
        EXPECT_EQ(e.source(), QStringLiteral("Src"));
    }
    // Any other failure of an engine is still reported as the layer's failure.
    EXPECT_THROW(db::oleCall([]() -> int { throw std::runtime_error("boom"); }), EOleException);
    // Even an exception that already has a class of its own is turned into an EOleException, so
    // callers have one type to catch.
    EXPECT_THROW(db::oleCall([]() -> int { throw EReadError(QStringLiteral("bad page")); }), EOleException);
}

// Names are listed in the order of their markers, with repeats kept.
struct ParamCase {
    const char *text;
    const char *parsed;
    const char *names; // comma-separated
};

TEST(ParamCheck, MarkersOutsideQuotedText)
{
    // A colon starts a marker only outside '...', "...", [...] and #...#, and only with a name
    // right after it. In 'it''s :x' & :y the doubled quote does not end the quoted text, so :x
    // stays and :y becomes "?". A doubled colon gives one plain colon, and an unclosed quote
    // protects the rest of the text.
    const ParamCase cases[] = {
        {"select 项目类型,sum(单项累计) from tb_sf group by 项目类型\r\n",
         "select 项目类型,sum(单项累计) from tb_sf group by 项目类型\r\n", ""},
        {"select * from t where a = :a and b=:B_2", "select * from t where a = ? and b=?", "a,B_2"},
        {"where 项目类型 = :类型", "where 项目类型 = ?", "类型"},
        {"where s = ':notaparam' and t = \":nor\"", "where s = ':notaparam' and t = \":nor\"", ""},
        {"where [odd:name] = 1", "where [odd:name] = 1", ""},
        {"where d = #2024-01-01 12:30:00#", "where d = #2024-01-01 12:30:00#", ""},
        {"select 'it''s :x' & :y", "select 'it''s :x' & ?", "y"},
        {"a :: b", "a : b", ""},
        {"a : b and c:", "a : b and c:", ""},
        {"x = :p or y = :p", "x = ? or y = ?", "p,p"},
        {"unterminated ':x", "unterminated ':x", ""},
    };
    for (const auto &c : cases) {
        // A fresh list for each row keeps the names of one text out of the next.
        QStringList names;
        EXPECT_EQ(db::parseParameters(QString::fromUtf8(c.text), names), QString::fromUtf8(c.parsed)) << c.text;
        EXPECT_EQ(names.join(QLatin1Char(',')), QString::fromUtf8(c.names)) << c.text;
    }
}

TEST_F(DbTest, ParametersFollowTheText)
{
    createFile();
    load(definition(dbFile));
    // Loading may already have asked the provider, so the test counts from here.
    const int describes = fake::state().describes;
    query->sql()->setText(QStringLiteral("select * from t where a = :a or b = :b or c = :a"));
    // The collection holds one entry per name: :a, :b and :a again give two parameters, although
    // the text sent keeps three "?" marks.
    EXPECT_EQ(query->parameters()->count(), 2);
    EXPECT_EQ(query->parameters()->parameter(1)->name(), QStringLiteral("b"));
    EXPECT_EQ(query->commandText(), QStringLiteral("select * from t where a = ? or b = ? or c = ?\r\n"));
    // One change of the text asks the provider once, however many markers it holds.
    EXPECT_EQ(fake::state().describes, describes + 1);

    // An empty list gives an empty command text, unlike a list with one empty line, and the old
    // parameters go with it.
    query->sql()->clear();
    EXPECT_EQ(query->commandText(), QString());
    EXPECT_EQ(query->parameters()->count(), 0);
    EXPECT_EQ(fake::state().describes, describes + 1); // nothing to describe

    // Without ParamCheck the text passes as it is and nobody is asked.
    query->setParamCheck(false);
    // The check is off, so the colon is ordinary text and reaches the command text unchanged.
    query->sql()->add(QStringLiteral("select :x"));
    EXPECT_EQ(query->commandText(), QStringLiteral("select :x\r\n"));
    EXPECT_EQ(query->parameters()->count(), 0);
    EXPECT_EQ(fake::state().describes, describes + 1);
}

TEST_F(DbTest, ChangingTheTextClosesTheQuery)
{
    createFile();
    load(definition(dbFile));
    press();
    ASSERT_TRUE(query->active());
    // The open rows belong to the old text, so a change of a single line closes the query.
    query->sql()->add(QStringLiteral("-- more"));
    EXPECT_FALSE(query->active());
}

// One column description and value with its expected text in each of two locales.
struct TextCase {
    FieldType type;
    int size, precision, scale;
    Variant value;
    const char *point; // text with "." as the decimal separator
    const char *comma; // with ","
};

TEST(Fields, DisplayTextsAndWidths)
{
    // A single is shown with 7 significant digits and a double with 15, so 0.1f prints as 0.1 as a
    // single but 0.100000001490116 once widened. The Decimal row is 12345678901234567 times
    // 1000000 at scale 10, that is 1234567890123.4567 with its trailing zeros dropped. A date at
    // midnight, such as 45000.0, prints without a time.
    const TextCase cases[] = {
        {FieldType::String, 20, 0, 0, Variant(QStringLiteral("挂号费")), "挂号费", "挂号费"},
        {FieldType::String, 20, 0, 0, Variant(), "", ""},
        {FieldType::String, 20, 0, 0, Variant(QString()), "", ""},
        {FieldType::Memo, 0, 0, 0, Variant(QStringLiteral("long text")), "long text", "long text"},
        {FieldType::Integer, 0, 0, 0, Variant(std::int64_t(-2147483647 - 1)), "-2147483648", "-2147483648"},
        {FieldType::LargeInt, 0, 0, 0, Variant(std::int64_t(1234567890123456789LL)), "1234567890123456789",
         "1234567890123456789"},
        {FieldType::SmallInt, 0, 0, 0, Variant(), "", ""},
        {FieldType::Byte, 0, 0, 0, Variant(255), "255", "255"},
        {FieldType::Float, 0, 0, 0, Variant(1.5), "1.5", "1,5"},
        {FieldType::Float, 0, 0, 0, Variant(1234567.0), "1234567", "1234567"},
        {FieldType::Float, 0, 0, 0, Variant(0.1 + 0.2), "0.3", "0,3"},
        {FieldType::Float, 0, 0, 0, Variant(1e20), "1E20", "1E20"},
        {FieldType::Float, 0, 0, 0, Variant(-2.5e-7), "-2.5E-7", "-2,5E-7"},
        {FieldType::Float, 0, 0, 0, Variant::single(2583.2092f), "2583.209", "2583,209"},
        {FieldType::Float, 0, 0, 0, Variant::single(0.1f), "0.1", "0,1"},
        {FieldType::Float, 0, 0, 0, Variant(double(0.1f)), "0.100000001490116", "0,100000001490116"},
        {FieldType::Currency, 0, 19, 4, Variant(Currency{123456700}), "12345.67", "12345,67"},
        {FieldType::Currency, 0, 19, 4, Variant(Currency{-50000}), "-5", "-5"},
        {FieldType::Currency, 0, 19, 4, Variant(Currency{9223372036854775807LL}), "922337203685477.5807",
         "922337203685477,5807"},
        {FieldType::Currency, 0, 19, 4, Variant(), "", ""},
        {FieldType::Decimal, 0, 28, 6, Variant(Decimal{__int128(12345678901234567LL) * 1000000, 10}),
         "1234567890123.4567", "1234567890123,4567"},
        {FieldType::Decimal, 0, 10, 2, Variant(Decimal{100, 2}), "1", "1"},
        {FieldType::Boolean, 0, 0, 0, Variant(true), "True", "True"},
        {FieldType::Boolean, 0, 0, 0, Variant(false), "False", "False"},
        {FieldType::DateTime, 0, 0, 0, Variant::dateTime(45000.5), "2023-03-15 12:00:00", "2023-03-15 12:00:00"},
        {FieldType::DateTime, 0, 0, 0, Variant::dateTime(45000.0), "2023-03-15", "2023-03-15"},
    };
    // A default-constructed QLocale copies the current default, which is put back below so that
    // later tests do not run with German settings.
    const QLocale saved;
    for (int pass = 0; pass < 2; ++pass) {
        // German settings change the decimal separator only; no thousands separator appears, as
        // 12345,67 shows.
        QLocale::setDefault(pass == 0 ? QLocale::c() : QLocale(QLocale::German, QLocale::Germany));
        for (const auto &c : cases) {
            // A new data set for each row and pass, so no text formed under the other locale can
            // be reused.
            TMemoryDataSet ds;
            ds.columns = {col(QStringLiteral("F"), c.type, c.size, c.precision, c.scale)};
            ds.rows = {{c.value}};
            ds.open();
            EXPECT_EQ(ds.field(0)->displayText(), QString::fromUtf8(pass == 0 ? c.point : c.comma))
                << int(c.type) << " pass " << pass;
        }
    }
    QLocale::setDefault(saved);

    struct WidthCase {
        FieldType type;
        int size, precision, scale;
        int width;
        TField::TAlignment alignment;
    };
    // Text is as wide as its size, and a decimal has one place more than its precision: 10 gives
    // 11 and 28 gives 29. Currency gives 20 even when the description has no precision, and a
    // Boolean's 5 is the length of "False".
    const WidthCase widths[] = {
        {FieldType::String, 20, 0, 0, 20, TField::taLeftJustify},
        {FieldType::String, 255, 0, 0, 255, TField::taLeftJustify},
        {FieldType::Integer, 0, 0, 0, 10, TField::taRightJustify},
        {FieldType::SmallInt, 0, 0, 0, 10, TField::taRightJustify},
        {FieldType::LargeInt, 0, 0, 0, 10, TField::taRightJustify},
        {FieldType::Float, 0, 0, 0, 10, TField::taRightJustify},
        {FieldType::Currency, 0, 19, 4, 20, TField::taRightJustify},
        {FieldType::Currency, 0, 0, 0, 20, TField::taRightJustify},
        {FieldType::Decimal, 0, 10, 2, 11, TField::taRightJustify},
        {FieldType::Decimal, 0, 28, 0, 29, TField::taRightJustify},
        {FieldType::Boolean, 0, 0, 0, 5, TField::taLeftJustify},
    };
    for (const auto &w : widths) {
        TMemoryDataSet ds;
        ds.columns = {col(QStringLiteral("F"), w.type, w.size, w.precision, w.scale)};
        // There are no rows, so width and alignment must come from the column description alone.
        ds.open();
        EXPECT_EQ(ds.field(0)->displayWidth(), w.width) << int(w.type);
        EXPECT_EQ(ds.field(0)->alignment(), w.alignment) << int(w.type);
    }
}

TEST(Fields, KindsAndParsing)
{
    TMemoryDataSet ds;
    // The first three columns are made writable; the last keeps col()'s read-only default.
    ds.columns = {col(QStringLiteral("s"), FieldType::String, 10, 0, 0, false),
                  col(QStringLiteral("i"), FieldType::SmallInt, 0, 0, 0, false),
                  col(QStringLiteral("c"), FieldType::Currency, 0, 19, 4, false),
                  col(QStringLiteral("ro"), FieldType::Integer)};
    ds.rows = {{Variant(QStringLiteral("a")), Variant(1), Variant(Currency{10000}), Variant(7)}};
    ds.writable = true;
    ds.open();
    EXPECT_NE(qobject_cast<TStringField *>(ds.field(0)), nullptr);
    EXPECT_NE(qobject_cast<TSmallintField *>(ds.field(1)), nullptr);
    EXPECT_NE(qobject_cast<TBCDField *>(ds.field(2)), nullptr);
    EXPECT_TRUE(ds.field(3)->readOnly());
    EXPECT_FALSE(ds.field(0)->readOnly());

    // Assigning needs an edit first, even where the column and the data set are writable.
    EXPECT_THROW(ds.field(0)->setAsString(QStringLiteral("b")), EDatabaseError); // not editing
    ds.edit();
    // Blanks around a number are ignored, and the value is stored as a number, not as the typed
    // text.
    ds.field(1)->setAsString(QStringLiteral(" 42 "));
    EXPECT_EQ(ds.field(1)->value(), Variant(std::int64_t(42)));
    // Text that is not a number and a number that does not fit raise different classes: 40000
    // converts, but it exceeds the 32767 of a 16-bit integer.
    EXPECT_THROW(ds.field(1)->setAsString(QStringLiteral("x")), EConvertError);
    EXPECT_THROW(ds.field(1)->setAsString(QStringLiteral("40000")), EDatabaseError);
    ds.field(2)->setAsString(QStringLiteral("12.3456"));
    EXPECT_EQ(ds.field(2)->value(), Variant(Currency{123456}));
    // Clearing the text of a string field makes it null, not an empty string.
    ds.field(0)->setAsString(QString());
    EXPECT_TRUE(ds.field(0)->isNull());
    // The column's own read-only mark holds during an edit too.
    EXPECT_THROW(ds.field(3)->setAsString(QStringLiteral("8")), EDatabaseError);
    ds.post();
    // The refused assignments neither ended the edit nor stored anything; the single post counts
    // once.
    EXPECT_EQ(ds.stored, 1);
}

// Records what a control would be told.
class RecordingLink : public TDataLink {
public:
    QStringList events;

protected:
    // The same callback reports opening and closing, so the state at the moment of the call
    // decides which word is recorded.
    void activeChanged() override { events << (active() ? "open" : "close"); }
    void dataSetChanged() override { events << "change"; }
    void dataSetScrolled(int d) override { events << QStringLiteral("scroll %1").arg(d); }
    void recordChanged(int f) override { events << QStringLiteral("record %1").arg(f); }
    void editingChanged() override { events << (editing() ? "edit" : "browse"); }
};

TEST(DataLinks, TwoViewsFollowOneCursor)
{
    TMemoryDataSet ds;
    ds.columns = {col(QStringLiteral("n"), FieldType::Integer)};
    ds.rows = {{Variant(1)}, {Variant(2)}, {Variant(3)}};
    TDataSource source;
    source.setDataSet(&ds);
    // One link goes through a data source and the other straight to the data set; both must hear
    // the same events.
    RecordingLink grid, report;
    grid.setDataSource(&source);
    report.setDataSet(&ds); // a report reads the data set without a source

    ds.open();
    ds.next();
    ds.next();
    ds.next(); // at the end: no move, no event
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.recNo(), 3);
    ds.first();
    // The cursor goes from row 1 to 2, to 3 and back to 1. The third next() only sets eof(), so it
    // leaves no entry, and first() is reported as one move of -2.
    const QStringList expected = {"open", "scroll 1", "scroll 1", "scroll -2"};
    EXPECT_EQ(grid.events, expected);
    EXPECT_EQ(report.events, expected);
    grid.events.clear();

    // A report walking with controls disabled: one change at the end.
    ds.disableControls();
    // The walk moves twice and then reaches eof(), but the links hear nothing until
    // enableControls() sends a single change. The cursor stays on the last row and is not put
    // back.
    while (!ds.eof())
        ds.next();
    ds.enableControls();
    EXPECT_EQ(grid.events, QStringList{"change"});
    EXPECT_EQ(ds.recNo(), 3);
    grid.events.clear();

    // A disabled source tells its controls the data set is gone; enabling brings it back.
    source.setEnabled(false);
    // This move happens while the source is disabled, so the grid gets no scroll entry, only the
    // close and open around it.
    ds.prior();
    source.setEnabled(true);
    EXPECT_EQ(grid.events, (QStringList{"close", "open"}));
    grid.events.clear();

    ds.close();
    EXPECT_EQ(grid.events, QStringList{"close"});
    EXPECT_EQ(ds.fieldCount(), 0);
    EXPECT_EQ(ds.recNo(), 0);

    // Links and sources let go of a data set that goes away.
    {
        // This data set is destroyed at the end of the block while the source and the report still
        // refer to it.
        TMemoryDataSet gone;
        gone.columns = ds.columns;
        gone.open();
        source.setDataSet(&gone);
        report.setDataSet(&gone);
    }
    EXPECT_EQ(source.dataSet(), nullptr);
    EXPECT_EQ(report.dataSet(), nullptr);
    // The grid has lost its data set through the source, although the source itself is still
    // there.
    EXPECT_FALSE(grid.active());
}

TEST(DataSet, CursorMoves)
{
    TMemoryDataSet ds;
    ds.columns = {col(QStringLiteral("n"), FieldType::Integer)};
    for (int i = 1; i <= 5; ++i)
        ds.rows.push_back({Variant(i)});
    // Moving in a closed data set is an error, whereas in an open but empty one it does nothing.
    EXPECT_THROW(ds.next(), EDatabaseError);
    ds.open();
    // The result is the distance really moved: from row 1 of 5, ten steps forward stop after 4 and
    // set eof().
    EXPECT_EQ(ds.moveBy(10), 4);
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.field(0)->asInteger(), 5);
    EXPECT_EQ(ds.moveBy(-2), -2);
    EXPECT_FALSE(ds.eof() || ds.bof());
    // From row 3 only two steps back are possible, so -10 gives -2 and sets bof().
    EXPECT_EQ(ds.moveBy(-10), -2);
    EXPECT_TRUE(ds.bof());
    ds.setRecNo(4);
    EXPECT_EQ(ds.recNo(), 4);
    ds.last();
    EXPECT_TRUE(ds.eof());
    // Rows are counted from 0 here but from 1 in recNo(), so index 1 is the second row. An index
    // past the end gives null instead of an error.
    EXPECT_EQ(ds.recordValue(1, 0), Variant(2));
    EXPECT_TRUE(ds.recordValue(9, 0).isNull());
    // Walking the way a report does.
    int sum = 0;
    // Landing on the last row does not yet set eof() in this walk; the next() after it does. So
    // row 5 is still added and the sum is 1 + 2 + 3 + 4 + 5 = 15.
    for (ds.first(); !ds.eof(); ds.next())
        sum += int(ds.field(0)->asInteger());
    EXPECT_EQ(sum, 15);
}

TEST(DataSet, EditingRefusedByTheEngineStaysInEditing)
{
    TMemoryDataSet ds;
    ds.columns = {col(QStringLiteral("s"), FieldType::String, 10, 0, 0, false)};
    ds.rows = {{Variant(QStringLiteral("a"))}, {Variant(QStringLiteral("b"))}};
    ds.writable = true;
    // With a refusal set, each attempt to store a change throws this text and is not counted.
    ds.refusal = QStringLiteral("操作必须使用一个可更新的查询");
    ds.open();

    ds.edit();
    ds.field(0)->setValue(Variant(QStringLiteral("changed")));
    try {
        ds.next(); // leaving the row posts it
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), ds.refusal);
    }
    // The post failed before the cursor moved, so the user stays on the same row with the edit
    // still open and can correct or cancel it.
    EXPECT_EQ(ds.state(), TDataSet::dsEdit);
    EXPECT_EQ(ds.recNo(), 1);
    ds.cancel();
    EXPECT_EQ(ds.field(0)->asString(), QStringLiteral("a"));

    ds.append();
    // The new row is counted before it is posted.
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.recNo(), 3);
    // Dropping the untouched row must not try to store it; with the refusal still set, that would
    // throw.
    ds.next(); // an untouched new row is dropped
    EXPECT_EQ(ds.state(), TDataSet::dsBrowse);
    EXPECT_EQ(ds.recordCount(), 2);

    ds.insert();
    // A value has been set, so this row is no longer untouched and has to be stored or discarded.
    ds.field(0)->setValue(Variant(QStringLiteral("new")));
    EXPECT_THROW(ds.post(), EDatabaseError);
    EXPECT_EQ(ds.state(), TDataSet::dsInsert);
    // Closing does not post, so the pending row goes without another refusal.
    ds.close(); // discarded, not stored
    EXPECT_EQ(ds.stored, 0);
    ds.open();
    EXPECT_EQ(ds.recordCount(), 2);

    EXPECT_THROW(ds.deleteRecord(), EDatabaseError);
    // A refused delete leaves the row in place; it goes only after the engine has accepted the
    // change.
    EXPECT_EQ(ds.recordCount(), 2);
    ds.refusal.clear();
    ds.deleteRecord();
    EXPECT_EQ(ds.recordCount(), 1);
    // Deletes pass through the same counter as updates and inserts, and this is the first change
    // accepted.
    EXPECT_EQ(ds.stored, 1);
    ds.deleteRecord();
    EXPECT_TRUE(ds.isEmpty());
    // An empty data set has no current row to delete, so this fails although the engine would now
    // accept it.
    EXPECT_THROW(ds.deleteRecord(), EDatabaseError);

    ds.writable = false;
    EXPECT_THROW(ds.edit(), EDatabaseError);
}

TEST_F(DbTest, PostingToTheProviderRaisesItsMessage)
{
    createFile();
    load(definition(dbFile));
    fake::Result r = statisticsResult();
    // One writable column is enough for the query to count as modifiable; the other column stays
    // read-only.
    r.columns[0].readOnly = false;
    fake::state().results[kStatement] = r;
    fake::state().changeRefusal = QStringLiteral("操作必须使用一个可更新的查询。 ");
    press();
    EXPECT_TRUE(query->canModify());
    EXPECT_TRUE(query->field(1)->readOnly());
    query->edit();
    query->field(0)->setAsString(QStringLiteral("x"));
    try {
        query->post();
        FAIL();
    } catch (const EDatabaseError &e) {
        // Only the blank at the end is cut; the Chinese full stop belongs to the message.
        EXPECT_EQ(e.message(), QStringLiteral("操作必须使用一个可更新的查询。"));
    }
    // The refused post keeps the edit open, as it does for the data set in memory.
    EXPECT_EQ(query->state(), TDataSet::dsEdit);
    // A press discards the edit.
    press();
    EXPECT_EQ(query->state(), TDataSet::dsBrowse);
    // The first row's name is null in the provider's result, so empty text proves that the typed
    // "x" is gone.
    EXPECT_EQ(query->field(0)->displayText(), QString());
    // Neither the refused post nor the discarded edit reached the provider as a change.
    EXPECT_EQ(fake::state().changes, 0);

    // A writable column is not sufficient by itself: with a read-only lock canModify() is false.
    query->setLockType(Ado::ltReadOnly);
    EXPECT_FALSE(query->canModify());
}

} // namespace
