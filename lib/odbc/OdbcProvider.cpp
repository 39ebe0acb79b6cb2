/*
 * Talks to database servers through the ODBC driver manager: opens a connection, runs statements
 * with or without bound values, reads results as Variants, and copies a rowset into a new table. A
 * session shares its connection handles with the statements it makes, and a rowset owns its
 * statement, so results can still be read after the session object is gone. Before reading, the
 * rowset looks at the SQL text itself to name unnamed expressions and to sort grouped rows.
 * Copying builds on the session's own calls: check the name, pick column types, create, insert in
 * batches inside a transaction, and rename where a staging table was used. Failures leave as
 * ProviderError with the password masked.
 */
#include "OdbcProvider.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QSet>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <cstring>

// wide and fromWide reinterpret pointers without converting anything, and byte counts are halved
// to get characters. Both hold only while SQLWCHAR is two bytes, so a driver manager built with a
// four-byte type stops the build here.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must speak UTF-16");

namespace mzsf::odbc {

namespace {

// The code and the source name below go into every ProviderError thrown here.
constexpr std::int32_t E_Fail = std::int32_t(0x80004005u);
const QString Source = QStringLiteral("MSDASQL");

// Points into the string's own buffer, so s has to outlive the call that uses the pointer and stay
// unchanged meanwhile. Callers cast the const away because the ODBC functions take plain pointers.
const SQLWCHAR *wide(const QString &s)
{
    return reinterpret_cast<const SQLWCHAR *>(s.utf16());
}

// Counts UTF-16 units, not bytes. Callers cap the count first, since ODBC reports the full length
// of a text even when the buffer got only part of it.
QString fromWide(const SQLWCHAR *p, qsizetype chars)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(p), chars);
}

// SQL_SUCCESS_WITH_INFO counts as success: it also reports text cut to the buffer, which readLong
// relies on to fetch the next piece.
bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The first diagnostic record of a handle, with the password blanked out wherever a driver
// might echo it.
QString diagnostic(SQLSMALLINT type, SQLHANDLE handle, const QString &password)
{
    // Five characters of SQLSTATE and the terminator.
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[2048];
    SQLSMALLINT length = 0;
    QString message;
    // With no handle there is nothing to ask, and the general text below is used. The length is
    // capped at 2047 because a longer message is cut in the buffer while its full length is still
    // reported.
    if (handle &&
        succeeded(SQLGetDiagRecW(type, handle, 1, state, &native, text, SQLSMALLINT(std::size(text)), &length)))
        message = fromWide(text, qMin<qsizetype>(length, qsizetype(std::size(text)) - 1));
    if (message.isEmpty())
        message = QStringLiteral("ODBC driver failure");
    // The test for an empty password is needed: QString::replace with an empty search text inserts
    // the stars around every character of the message.
    if (!password.isEmpty())
        message.replace(password, QStringLiteral("***"));
    return message;
}

// Words that cannot be a column name or an alias; expects lower case. They keep "a and b" from
// reading as a column with the alias b, and "case when x then y end" from ending in an alias
// called end.
bool isKeyword(const QString &lower)
{
    static const QSet<QString> words = {QStringLiteral("end"),      QStringLiteral("null"),    QStringLiteral("true"),
                                        QStringLiteral("false"),    QStringLiteral("and"),     QStringLiteral("or"),
                                        QStringLiteral("not"),      QStringLiteral("is"),      QStringLiteral("like"),
                                        QStringLiteral("in"),       QStringLiteral("between"), QStringLiteral("else"),
                                        QStringLiteral("then"),     QStringLiteral("when"),    QStringLiteral("case"),
                                        QStringLiteral("distinct"), QStringLiteral("all"),     QStringLiteral("as")};
    return words.contains(lower);
}

// Letters are those of Unicode, so a Chinese column name without quotes is one word. Digits pass
// as well, which is why tokenize tests for a number first.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#' || c == u'@';
}

// Splits text into top-level tokens: quoted names and strings whole, parentheses balanced into
// one token, punctuation one character each.
struct Token {
    // text keeps the quotes, brackets or parentheses around it. An operator such as <= comes out
    // as two Punct tokens.
    enum Kind { Word, QuotedName, String, Number, Group, Punct } kind;
    QString text;
};

// Sets ok to false and returns what it has so far when a comment, a quote or a parenthesis is
// never closed; both callers then give up their analysis. Comments and white space leave no token.
std::vector<Token> tokenize(const QString &text, bool &ok)
{
    std::vector<Token> out;
    ok = true;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            // A line comment without a line break after it runs to the end of the text.
            const qsizetype end = text.indexOf(u'\n', i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) {
                ok = false;
                return out;
            }
            i = end + 2;
            continue;
        }
        // Stays null when c opens no quoted text, and the block below is then skipped.
        QChar close;
        Token::Kind kind = Token::QuotedName;
        if (c == u'\'') {
            close = u'\'';
            kind = Token::String;
        } else if (c == u'"' || c == u'`') {
            close = c;
        } else if (c == u'[') {
            close = u']';
        }
        if (!close.isNull()) {
            qsizetype j = i + 1;
            for (;;) {
                j = text.indexOf(close, j);
                if (j < 0) {
                    ok = false;
                    return out;
                }
                // In 'it''s' the quote at offset 3 is followed by another one, so the search goes
                // on from offset 5 and the string ends at offset 6.
                if (close != u']' && j + 1 < n && text[j + 1] == close) {
                    j += 2; // a doubled quote stands for itself
                    continue;
                }
                break;
            }
            out.push_back({kind, text.mid(i, j + 1 - i)});
            i = j + 1;
            continue;
        }
        // Everything up to the matching parenthesis becomes one token, so commas, FROM or ORDER BY
        // inside a function call or a subquery stay invisible to the callers.
        if (c == u'(') {
            int depth = 0;
            qsizetype j = i;
            for (; j < n; ++j) {
                const QChar d = text[j];
                // Quoted text is jumped over, so the parenthesis in (a, ')') does not close the
                // group. A doubled quote needs no special case here: it ends one quoted run and
                // starts the next, and the depth is not touched.
                if (d == u'\'' || d == u'"' || d == u'`' || d == u'[') {
                    const QChar e = d == u'[' ? QChar(u']') : d;
                    const qsizetype k = text.indexOf(e, j + 1);
                    if (k < 0) {
                        ok = false;
                        return out;
                    }
                    j = k;
                    continue;
                }
                if (d == u'(')
                    ++depth;
                else if (d == u')' && --depth == 0)
                    break;
            }
            // The loop ran off the end without the depth coming back to 0.
            if (j >= n) {
                ok = false;
                return out;
            }
            out.push_back({Token::Group, text.mid(i, j + 1 - i)});
            i = j + 1;
            continue;
        }
        // Has to come before the word test, which accepts digits too: 10 taken as a word would
        // pass isName, and "select 10" would seem to have a named column. Letters are taken along,
        // so 1.5e3 is one token.
        if (c.isDigit() || (c == u'.' && i + 1 < n && text[i + 1].isDigit())) {
            qsizetype j = i;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == u'.'))
                ++j;
            out.push_back({Token::Number, text.mid(i, j - i)});
            i = j;
            continue;
        }
        if (isWordChar(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(text[j]))
                ++j;
            out.push_back({Token::Word, text.mid(i, j - i)});
            i = j;
            continue;
        }
        out.push_back({Token::Punct, QString(c)});
        ++i;
    }
    return out;
}

// A quoted name counts whatever it spells, so "end" in double quotes is a name while the bare word
// is not.
bool isName(const Token &t)
{
    return t.kind == Token::QuotedName || (t.kind == Token::Word && !isKeyword(t.text.toLower()));
}

// Whether one select-list item is given a name of its own by the server: a column reference
// ("a", "t.a", "[a b]") or an item with an alias. Star items cannot be counted: nullopt.
std::optional<bool> itemIsNamed(const std::vector<Token> &item)
{
    // An empty item, as in "a,,b", gives no answer either, and the caller drops the whole
    // analysis.
    if (item.empty())
        return std::nullopt;
    const Token &last = item.back();
    // Covers both * and t.*, since the star is the last token in each.
    if (last.kind == Token::Punct && last.text == u'*')
        return std::nullopt;
    // name, or name.name…
    bool reference = item.size() % 2 == 1;
    // Even positions have to be names and odd ones dots: t.a is name, dot, name. An even number of
    // tokens cannot fit this pattern and was ruled out above.
    for (size_t i = 0; reference && i < item.size(); ++i)
        reference = i % 2 == 0 ? isName(item[i]) : item[i].kind == Token::Punct && item[i].text == u'.';
    if (reference)
        return true;
    // "a + b" also ends in a name, but the token before it is an operator, so it falls through to
    // false. In "not x" the word before is a keyword, with the same result.
    if (item.size() >= 2 && isName(last)) {
        const Token &before = item[item.size() - 2];
        if (before.kind == Token::Word && before.text.compare(u"as", Qt::CaseInsensitive) == 0)
            return true;
        // "sum(x) total": an alias without AS follows a complete operand.
        if (before.kind == Token::Group || before.kind == Token::String || before.kind == Token::Number ||
            before.kind == Token::QuotedName ||
            (before.kind == Token::Word && before.text.compare(u"end", Qt::CaseInsensitive) == 0) || isName(before))
            return true;
    }
    return false;
}

} // namespace

// Tells whether the top level of a statement has GROUP BY but no ORDER BY. It looks at pairs of
// neighbouring words, so an ORDER BY inside a subquery, hidden in a Group token, does not count.
// Text that cannot be split into tokens gives false, and the rows then keep the server's order.
bool groupedWithoutOrder(const QString &statement)
{
    bool ok = false;
    const std::vector<Token> tokens = tokenize(statement, ok);
    if (!ok)
        return false;
    bool grouped = false;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind != Token::Word || tokens[i + 1].kind != Token::Word ||
            tokens[i + 1].text.compare(u"by", Qt::CaseInsensitive) != 0) {
            // A UNION gives false whether it stands before or after a GROUP BY.
            if (tokens[i].kind == Token::Word && tokens[i].text.compare(u"union", Qt::CaseInsensitive) == 0)
                return false;
            continue;
        }
        if (tokens[i].text.compare(u"order", Qt::CaseInsensitive) == 0)
            return false;
        if (tokens[i].text.compare(u"group", Qt::CaseInsensitive) == 0)
            grouped = true;
    }
    return grouped;
}

// Gives one flag for each item of the first select list, true where the server has no name to
// give. "select a, sum(b), c as d from t" gives false, true, false. An empty result means no
// answer: not a SELECT, a star in the list, an empty item or text that does not split. The rowset
// compares the size with its column count before it trusts the flags.
std::vector<bool> unnamedSelectItems(const QString &statement)
{
    bool ok = false;
    const std::vector<Token> tokens = tokenize(statement, ok);
    if (!ok || tokens.empty() || tokens[0].kind != Token::Word ||
        tokens[0].text.compare(u"select", Qt::CaseInsensitive) != 0)
        return {};
    size_t i = 1;
    auto word = [&](size_t k, const char16_t *w) {
        return k < tokens.size() && tokens[k].kind == Token::Word &&
               tokens[k].text.compare(QStringView(w), Qt::CaseInsensitive) == 0;
    };
    // Words before the list have to be stepped over, or "distinct a" would be read as part of the
    // first item.
    if (word(i, u"distinct") || word(i, u"all") || word(i, u"distinctrow"))
        ++i;
    // Skips TOP and the count behind it as one token each; a count in parentheses is a single
    // Group.
    if (word(i, u"top")) {
        i += 2;
        if (word(i, u"percent"))
            ++i;
    }
    std::vector<bool> unnamed;
    std::vector<Token> item;
    for (;; ++i) {
        // The list ends at FROM, INTO, a semicolon or the end of the text, so "select 1" works
        // without a FROM. Words inside parentheses cannot end it.
        const bool atEnd = i >= tokens.size() || word(i, u"from") || word(i, u"into") ||
                           (tokens[i].kind == Token::Punct && tokens[i].text == u';');
        if (atEnd || (tokens[i].kind == Token::Punct && tokens[i].text == u',')) {
            const auto named = itemIsNamed(item);
            if (!named)
                return {};
            // The last item has no comma behind it and is stored here as well, before the loop
            // stops.
            unnamed.push_back(!*named);
            item.clear();
            if (atEnd)
                break;
            continue;
        }
        item.push_back(tokens[i]);
    }
    return unnamed;
}

QString connectionPassword(const db::ConnectionString &cs)
{
    return cs.password();
}

// Rewrites an ADO connection string for the driver manager: entries that only ADO understands are
// dropped, a few keys get their ODBC names, and values with special characters go into braces.
QString odbcConnectionString(const db::ConnectionString &cs)
{
    static const QSet<QString> adoOnly = {QStringLiteral("provider"), QStringLiteral("persist security info"),
                                          QStringLiteral("mode"), QStringLiteral("extended properties")};
    const auto &entries = cs.entries();
    QStringList parts;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        QString key = it.key();
        // Keys are compared in lower case, here and below.
        if (adoOnly.contains(key))
            continue;
        // Data source and initial catalog are renamed only when the string has no dsn or database
        // entry of its own; otherwise the renamed entry would appear next to it a second time.
        if (key == u"user id")
            key = QStringLiteral("UID");
        else if (key == u"password")
            key = QStringLiteral("PWD");
        else if (key == u"data source" && !entries.contains(QStringLiteral("dsn")))
            key = QStringLiteral("DSN");
        else if (key == u"initial catalog" && !entries.contains(QStringLiteral("database")))
            key = QStringLiteral("DATABASE");
        if (key.contains(u'=') || key.contains(u';') || key.contains(u'{'))
            continue; // not a key any driver could mean
        QString value = it.value();
        // A value already in braces passes unchanged, since bracing it again would make the braces
        // part of the value. Otherwise a;b} becomes {a;b}}}, with the inner closing brace doubled.
        // Spaces at either end also call for braces.
        const bool braced = value.size() >= 2 && value.startsWith(u'{') && value.endsWith(u'}');
        if (!braced && (value.contains(u';') || value.contains(u'{') || value.contains(u'}') || value.contains(u'=') ||
                        value != value.trimmed()))
            value = u'{' + QString(value).replace(u"}"_qs, u"}}"_qs) + u'}';
        parts << key + u'=' + value;
    }
    return parts.join(u';');
}

// The environment and connection handles, owned together through a shared_ptr by the session and
// each of its statements. The last owner to go closes the connection.
struct OdbcSession::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    ~Handles()
    {
        // ODBC wants this order: disconnect, free the connection, free the environment. connected
        // is set only after a successful login, so a session that failed halfway frees just what
        // it had allocated.
        if (connected)
            SQLDisconnect(dbc);
        if (dbc)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

namespace {

// Reads the diagnostic before anything is unwound, while the handle still exists. The handle has
// to be the one the failed call was made on, or the parent when allocating a child failed.
[[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const QString &password)
{
    throw db::ProviderError(diagnostic(type, handle, password), E_Fail, Source);
}

// A statement handle that lives as long as the session and the rowset reading it.
class Statement {
public:
    Statement(std::shared_ptr<OdbcSession::Handles> h, QString password)
        : m_h(std::move(h)), m_password(std::move(password))
    {
        // A failed allocation leaves no statement to ask, so the connection handle supplies the
        // message.
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_h->dbc, &m_stmt)))
            fail(SQL_HANDLE_DBC, m_h->dbc, m_password);
    }
    ~Statement()
    {
        // Runs before the members are destroyed, so the statement is freed while m_h still holds
        // the connection open.
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
    // A copy would free the same handle twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    SQLHSTMT handle() const { return m_stmt; }
    const QString &password() const { return m_password; }
    void check(SQLRETURN rc) const
    {
        // SQL_NO_DATA is no failure: ODBC 3 returns it for an UPDATE or DELETE that touched no
        // row, and at the end of a result.
        if (!succeeded(rc) && rc != SQL_NO_DATA)
            fail(SQL_HANDLE_STMT, m_stmt, m_password);
    }

private:
    std::shared_ptr<OdbcSession::Handles> m_h;
    QString m_password;
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

// Values bound to markers must stay where they are until the statement has run.
class ParameterBinding {
public:
    // Binds value to marker number (1-based); type says how a Null or a value of another kind is
    // sent, when known.
    void bind(const Statement &stmt, SQLUSMALLINT number, const Variant &value, const db::ColumnDesc *type)
    {
        // SQLBindParameter keeps the addresses of data and length and reads them only at
        // SQLExecute. Each slot is therefore allocated by itself: a vector of plain slots would
        // move them as it grew.
        Slot &s = *m_slots.emplace_back(std::make_unique<Slot>());
        // The defaults send text; the cases below change only what differs. Currency and decimals
        // keep the text C type and change just the SQL type.
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        Variant v = value;
        db::FieldType kind = type ? type->type : db::FieldType::String;
        // Without a column the value's own type decides. A Null says nothing about its type and
        // goes out as text.
        if (!type) {
            switch (value.type()) {
            case Variant::Type::Null:
            case Variant::Type::String: kind = db::FieldType::String; break;
            case Variant::Type::Bool: kind = db::FieldType::Boolean; break;
            case Variant::Type::Int: kind = db::FieldType::LargeInt; break;
            case Variant::Type::Double: kind = db::FieldType::Float; break;
            case Variant::Type::Currency: kind = db::FieldType::Currency; break;
            case Variant::Type::Decimal: kind = db::FieldType::Decimal; break;
            case Variant::Type::DateTime: kind = db::FieldType::DateTime; break;
            case Variant::Type::Bytes: kind = db::FieldType::Bytes; break;
            }
        }
        switch (kind) {
        case db::FieldType::Byte:
        case db::FieldType::SmallInt:
        case db::FieldType::Integer:
        case db::FieldType::LargeInt:
            // All whole numbers are handed over as 64 bits, and the driver narrows them to the SQL
            // type named here. Byte shares SMALLINT, which holds 0 to 255.
            cType = SQL_C_SBIGINT;
            sqlType = kind == db::FieldType::LargeInt  ? SQL_BIGINT
                      : kind == db::FieldType::Integer ? SQL_INTEGER
                                                       : SQL_SMALLINT;
            s.i = v.toInt64();
            s.data = &s.i;
            break;
        case db::FieldType::Boolean:
            cType = SQL_C_BIT;
            sqlType = SQL_BIT;
            s.bit = v.toBool() ? 1 : 0;
            s.data = &s.bit;
            break;
        case db::FieldType::Float:
            cType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            s.d = v.toDouble();
            s.data = &s.d;
            break;
        case db::FieldType::Currency:
        case db::FieldType::Decimal: {
            // Sent as text: exact whatever the server's numeric representation.
            Decimal dec = v.toDecimal();
            // Brings the value to the four decimal places that the fixed 19,4 below announces:
            // 12.5 is then held as 125000 ten-thousandths.
            if (kind == db::FieldType::Currency)
                dec = dec.rescaled(4);
            sqlType = SQL_NUMERIC;
            // A known column gives its own precision and scale. Without one the precision is 38
            // and the scale is that of the value.
            size = kind == db::FieldType::Currency ? 19 : (type && type->precision ? type->precision : 38);
            digits = SQLSMALLINT(kind == db::FieldType::Currency ? 4 : (type ? type->scale : dec.scale));
            s.text = dec.toString();
            break;
        }
        case db::FieldType::DateTime: {
            cType = SQL_C_TYPE_TIMESTAMP;
            sqlType = SQL_TYPE_TIMESTAMP;
            // Twenty characters for the date, the time and the decimal point, plus three digits of
            // milliseconds.
            size = 23;
            digits = 3;
            const QDateTime dt =
                dateTimeFromDayNumber(v.type() == Variant::Type::DateTime ? v.doubleValue() : v.toDouble());
            s.ts.year = SQLSMALLINT(dt.date().year());
            s.ts.month = SQLUSMALLINT(dt.date().month());
            s.ts.day = SQLUSMALLINT(dt.date().day());
            s.ts.hour = SQLUSMALLINT(dt.time().hour());
            s.ts.minute = SQLUSMALLINT(dt.time().minute());
            s.ts.second = SQLUSMALLINT(dt.time().second());
            // ODBC counts the fraction in nanoseconds: 250 ms become 250000000.
            s.ts.fraction = SQLUINTEGER(dt.time().msec()) * 1000000u;
            s.data = &s.ts;
            break;
        }
        case db::FieldType::Bytes:
            cType = SQL_C_BINARY;
            sqlType = SQL_LONGVARBINARY;
            s.bytes = v.type() == Variant::Type::Bytes ? v.bytesValue() : v.toString().toUtf8();
            // At least 1 even for no bytes, because drivers may refuse a column size of 0. The
            // true length goes separately in s.length.
            size = SQLULEN(qMax<qsizetype>(1, s.bytes.size()));
            s.data = s.bytes.data();
            s.length = SQLLEN(s.bytes.size());
            break;
        case db::FieldType::Memo:
            sqlType = SQL_WLONGVARCHAR;
            s.text = v.toString();
            break;
        case db::FieldType::String:
        case db::FieldType::Guid: s.text = v.toString(); break;
        }
        // Reached by text and by the numbers sent as text. Lengths are in bytes, the column size
        // in characters, and a size already set for a number is kept.
        if (cType == SQL_C_WCHAR) {
            s.data = const_cast<ushort *>(s.text.utf16());
            s.length = SQLLEN(s.text.size() * sizeof(SQLWCHAR));
            if (!size)
                size = SQLULEN(qMax<qsizetype>(1, s.text.size()));
        }
        const bool variable = cType == SQL_C_WCHAR || cType == SQL_C_BINARY;
        // Taken before s.length may turn into the Null marker, which is negative and no buffer
        // length.
        const SQLLEN bufferLength = variable ? s.length : 0;
        if (value.isNull())
            s.length = SQL_NULL_DATA;
        else if (!variable)
            s.length = 0;
        // The address of s.length is kept as well and read when the statement runs; that is where
        // the driver finds SQL_NULL_DATA.
        stmt.check(SQLBindParameter(stmt.handle(), number, SQL_PARAM_INPUT, cType, sqlType, size, digits, s.data,
                                    bufferLength, &s.length));
    }

private:
    // Holds one value in whichever member fits its type, with data pointing at it. text and bytes
    // own the buffers that data points into, so they must not change after binding.
    struct Slot {
        void *data = nullptr;
        SQLLEN length = 0;
        SQLBIGINT i = 0;
        double d = 0;
        unsigned char bit = 0;
        SQL_TIMESTAMP_STRUCT ts{};
        QString text;
        QByteArray bytes;
    };
    std::vector<std::unique_ptr<Slot>> m_slots;
};

// Reads the result of an executed statement row by row, or from memory once orderRows has fetched
// and sorted it. A statement without a result has no columns, and fetch then returns false at
// once.
class OdbcRowset : public db::Rowset {
public:
    OdbcRowset(std::unique_ptr<Statement> stmt, const QString &commandText) : m_stmt(std::move(stmt))
    {
        SQLSMALLINT count = 0;
        m_stmt->check(SQLNumResultCols(m_stmt->handle(), &count));
        // The flags count only when there is one for each column the server reports. Otherwise the
        // names are judged by what the driver says.
        const std::vector<bool> unnamed = unnamedSelectItems(commandText);
        const bool useAnalysis = unnamed.size() == size_t(count);
        for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
            SQLWCHAR name[512];
            SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            m_stmt->check(SQLDescribeColW(m_stmt->handle(), i, name, SQLSMALLINT(std::size(name)), &nameLength,
                                          &sqlType, &size, &digits, &nullable));
            db::ColumnDesc c;
            c.name = fromWide(name, qMin<qsizetype>(nameLength, qsizetype(std::size(name)) - 1));
            // Starts as named, and the result of the call is not checked: a driver that does not
            // know this attribute leaves the column as named.
            SQLLEN unnamedAttr = SQL_NAMED;
            SQLColAttributeW(m_stmt->handle(), i, SQL_DESC_UNNAMED, nullptr, 0, nullptr, &unnamedAttr);
            // The desktop engine's name for an expression without an alias; reports refer to it.
            const bool expr = useAnalysis ? bool(unnamed[i - 1])
                                          : (c.name.isEmpty() || c.name == u"?column?" || unnamedAttr == SQL_UNNAMED);
            // The number follows the column's position, not the count of unnamed columns: in
            // "select a, sum(b)" the second column becomes Expr1001.
            if (expr)
                c.name = QStringLiteral("Expr%1").arg(1000 + int(i) - 1);
            describe(c, sqlType, size, digits);
            m_columns.push_back(c);
            m_sqlTypes.push_back(sqlType);
        }
        // Grouped rows come in the order the desktop engine gives them, which reports were laid
        // out with: by the grouped columns, Null first, in the Chinese (PRC) collation ignoring
        // letter case. A server has no order of its own there, and may change it from run to run.
        if (useAnalysis && groupedWithoutOrder(commandText)) {
            // The sort keys are the positions of the named items, from left to right: for "a, b,
            // sum(c)" they are 0 and 1. With no named item the rows keep the server's order.
            std::vector<size_t> keys;
            for (size_t i = 0; i < unnamed.size(); ++i)
                if (!unnamed[i])
                    keys.push_back(i);
            if (!keys.empty())
                orderRows(keys);
        }
    }

    const std::vector<db::ColumnDesc> &columns() const override { return m_columns; }

    bool fetch(std::vector<Variant> &row) override
    {
        if (m_buffered) {
            if (m_next >= m_rows.size())
                return false;
            // Moves the row out, so a sorted result can be read once only.
            row = std::move(m_rows[m_next++]);
            return true;
        }
        // SQLFetch on a statement without a result set is an error, so it is not called for one.
        if (m_columns.empty())
            return false;
        const SQLRETURN rc = SQLFetch(m_stmt->handle());
        if (rc == SQL_NO_DATA)
            return false;
        m_stmt->check(rc);
        row.resize(m_columns.size());
        // Columns are read from left to right, since many drivers let SQLGetData go only forward
        // within a row.
        for (size_t i = 0; i < m_columns.size(); ++i)
            row[i] = value(SQLUSMALLINT(i + 1), m_columns[i]);
        return true;
    }

private:
    // Fetches all remaining rows into memory and sorts them by the key columns, the first key
    // weighing most.
    void orderRows(const std::vector<size_t> &keys)
    {
        std::vector<Variant> row;
        // This works only while m_buffered is false, as fetch would otherwise read from m_rows
        // itself. The flag is therefore set last.
        while (fetch(row))
            m_rows.push_back(row);
        QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        auto order = [&collator](const Variant &a, const Variant &b) {
            // With a Null and b not, 0 - 1 puts a first; two Nulls give 0 and the next key
            // decides.
            if (a.isNull() || b.isNull())
                return int(b.isNull()) - int(a.isNull());
            if (a.type() == Variant::Type::String || b.type() == Variant::Type::String)
                return collator.compare(a.toString(), b.toString());
            // Compared as decimals, because double could make two large exact amounts look equal.
            if (a.type() == Variant::Type::Decimal || b.type() == Variant::Type::Decimal ||
                a.type() == Variant::Type::Currency || b.type() == Variant::Type::Currency)
                return compare(a.toDecimal(), b.toDecimal());
            const double x = a.toDouble(), y = b.toDouble();
            return x < y ? -1 : x > y ? 1 : 0;
        };
        // A stable sort leaves rows with equal keys in the order the server sent them.
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [&](const std::vector<Variant> &a, const std::vector<Variant> &b) {
                             for (size_t k : keys)
                                 if (const int c = order(a[k], b[k]); c != 0)
                                     return c < 0;
                             return false;
                         });
        m_buffered = true;
    }

    // Maps a driver's type to the field type that value later uses to choose how to read the
    // column. Only size, precision and scale that matter for the type are filled in.
    static void describe(db::ColumnDesc &c, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits)
    {
        switch (sqlType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
            // Short text is a column of up to 255 characters. A size of 0, which drivers use for
            // unlimited or unknown, and anything longer become Memo.
            if (size > 0 && size <= 255) {
                c.type = db::FieldType::String;
                c.size = int(size);
            } else {
                c.type = db::FieldType::Memo;
            }
            break;
        case SQL_LONGVARCHAR:
        case SQL_WLONGVARCHAR: c.type = db::FieldType::Memo; break;
        case SQL_TINYINT: c.type = db::FieldType::Byte; break;
        case SQL_SMALLINT: c.type = db::FieldType::SmallInt; break;
        case SQL_INTEGER: c.type = db::FieldType::Integer; break;
        case SQL_BIGINT: c.type = db::FieldType::LargeInt; break;
        case SQL_BIT: c.type = db::FieldType::Boolean; break;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE: c.type = db::FieldType::Float; break;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            // Money columns moved from the desktop engine keep their kind.
            if (size == 19 && digits == 4) {
                c.type = db::FieldType::Currency;
            } else {
                c.type = db::FieldType::Decimal;
            }
            c.precision = int(size);
            c.scale = digits;
            break;
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
        case SQL_DATE:
        case SQL_TIME:
        case SQL_TIMESTAMP: c.type = db::FieldType::DateTime; break;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: c.type = db::FieldType::Bytes; break;
        case SQL_GUID: c.type = db::FieldType::Guid; break;
        // A type not listed is read as text, which ODBC drivers can produce from nearly any type.
        default: c.type = db::FieldType::Memo; break;
        }
    }

    // Text and bytes come in pieces; each call returns the next one.
    template <typename Unit> bool readLong(SQLUSMALLINT column, SQLSMALLINT cType, std::vector<Unit> &out)
    {
        // Returns false for Null and true for a value, even an empty one, so the caller can tell
        // the two apart. 10000 characters arrive as 4095, 4095 and 1810.
        out.clear();
        Unit buffer[4096];
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(m_stmt->handle(), column, cType, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA)
                return true;
            m_stmt->check(rc);
            if (indicator == SQL_NULL_DATA)
                return false;
            // For text the driver always writes a terminator into the buffer, so one unit less
            // carries data; bytes have none.
            const size_t terminator = cType == SQL_C_WCHAR ? 1 : 0;
            const size_t room = std::size(buffer) - terminator;
            // The indicator gives the bytes that were left before this call, or SQL_NO_TOTAL when
            // the driver cannot tell. In both cases more than fits means the buffer is full.
            // SQL_NO_TOTAL is tested first because it is negative and would turn into a huge size.
            size_t got = indicator == SQL_NO_TOTAL || size_t(indicator) / sizeof(Unit) > room
                             ? room
                             : size_t(indicator) / sizeof(Unit);
            out.insert(out.end(), buffer, buffer + got);
            // Plain success marks the last piece; a cut one comes with SQL_SUCCESS_WITH_INFO and
            // the loop goes on.
            if (rc == SQL_SUCCESS)
                return true;
        }
    }

    // Reads one column of the current row, converted by the driver to the C type that fits the
    // field type. The indicator has to be looked at before the value, since a Null leaves the
    // variable as it was.
    Variant value(SQLUSMALLINT column, const db::ColumnDesc &c)
    {
        SQLHSTMT h = m_stmt->handle();
        SQLLEN indicator = 0;
        switch (c.type) {
        case db::FieldType::Byte:
        case db::FieldType::SmallInt:
        case db::FieldType::Integer:
        case db::FieldType::LargeInt: {
            SQLBIGINT v = 0;
            m_stmt->check(SQLGetData(h, column, SQL_C_SBIGINT, &v, 0, &indicator));
            return indicator == SQL_NULL_DATA ? Variant() : Variant(std::int64_t(v));
        }
        case db::FieldType::Boolean: {
            unsigned char v = 0;
            m_stmt->check(SQLGetData(h, column, SQL_C_BIT, &v, 0, &indicator));
            return indicator == SQL_NULL_DATA ? Variant() : Variant(v != 0);
        }
        case db::FieldType::Float: {
            double v = 0;
            m_stmt->check(SQLGetData(h, column, SQL_C_DOUBLE, &v, 0, &indicator));
            return indicator == SQL_NULL_DATA ? Variant() : Variant(v);
        }
        case db::FieldType::DateTime: {
            SQL_TIMESTAMP_STRUCT ts{};
            // Date, time and timestamp share one field type, so the driver's own type is needed to
            // tell a bare time apart.
            const SQLSMALLINT sqlType = m_sqlTypes[column - 1];
            if (sqlType == SQL_TYPE_TIME || sqlType == SQL_TIME) {
                SQL_TIME_STRUCT t{};
                m_stmt->check(SQLGetData(h, column, SQL_C_TYPE_TIME, &t, sizeof t, &indicator));
                if (indicator == SQL_NULL_DATA)
                    return {};
                // A bare time is the fraction of a day without a date: 18:00:00 gives 64800 /
                // 86400 = 0.75. Read as a timestamp, ODBC would add the current date.
                return Variant::dateTime((t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0);
            }
            m_stmt->check(SQLGetData(h, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator));
            if (indicator == SQL_NULL_DATA)
                return {};
            // Nanoseconds back to milliseconds, the reverse of what bind does; finer digits are
            // dropped.
            const QDateTime dt(QDate(ts.year, ts.month, ts.day),
                               QTime(ts.hour, ts.minute, ts.second, int(ts.fraction / 1000000u)));
            return Variant::dateTime(dayNumberFromDateTime(dt));
        }
        case db::FieldType::Bytes: {
            std::vector<char> bytes;
            if (!readLong(column, SQL_C_BINARY, bytes))
                return {};
            return Variant(QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
        // Exact numbers travel as text in this direction too, so no digit is lost through double.
        // Text that does not parse as a decimal raises an error naming it.
        case db::FieldType::Currency:
        case db::FieldType::Decimal: {
            std::vector<char16_t> text;
            if (!readLong(column, SQL_C_WCHAR, text))
                return {};
            const QString s = QString::fromUtf16(text.data(), qsizetype(text.size())).trimmed();
            const auto dec = Decimal::parse(s);
            if (!dec)
                throw db::ProviderError(QStringLiteral("数值 '%1' 无法读取").arg(s), E_Fail, Source);
            // Currency is kept as a count of ten-thousandths: 12.5 becomes 125000.
            if (c.type == db::FieldType::Currency)
                return Variant(Currency{std::int64_t(dec->rescaled(4).mantissa)});
            return Variant(*dec);
        }
        case db::FieldType::String:
        case db::FieldType::Memo:
        case db::FieldType::Guid: {
            std::vector<char16_t> text;
            if (!readLong(column, SQL_C_WCHAR, text))
                return {};
            return Variant(QString::fromUtf16(text.data(), qsizetype(text.size())));
        }
        }
        return {};
    }

    std::unique_ptr<Statement> m_stmt;
    std::vector<db::ColumnDesc> m_columns;
    std::vector<SQLSMALLINT> m_sqlTypes;
    bool m_buffered = false;
    std::vector<std::vector<Variant>> m_rows;
    size_t m_next = 0;
};

} // namespace

// Connects at once or throws. If it throws, m_h is already built and its destructor frees the
// handles made so far.
OdbcSession::OdbcSession(const db::ConnectionString &cs)
    : m_h(std::make_shared<Handles>()), m_password(connectionPassword(cs))
{
    // No handle exists yet that could give a diagnostic, so the message is fixed.
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_h->env)))
        throw db::ProviderError(QStringLiteral("ODBC 驱动程序管理器无法初始化"), E_Fail, Source);
    // The ODBC version has to be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(m_h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, m_h->env, &m_h->dbc)))
        fail(SQL_HANDLE_ENV, m_h->env, m_password);
    const QString text = odbcConnectionString(cs);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // SQL_DRIVER_NOPROMPT makes an incomplete string fail instead of opening a login dialog.
    const SQLRETURN rc =
        SQLDriverConnectW(m_h->dbc, nullptr, const_cast<SQLWCHAR *>(wide(text)), SQLSMALLINT(text.size()), out,
                          SQLSMALLINT(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT);
    if (!succeeded(rc))
        fail(SQL_HANDLE_DBC, m_h->dbc, m_password);
    m_h->connected = true;
    SQLWCHAR quote[8] = {};
    SQLSMALLINT quoteLength = 0;
    // The length comes back in bytes. A driver without quoted identifiers reports a blank, which
    // trims to nothing; the standard double quote is then used.
    if (succeeded(SQLGetInfoW(m_h->dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &quoteLength)))
        m_quote = fromWide(quote, quoteLength / SQLSMALLINT(sizeof(SQLWCHAR))).trimmed();
    if (m_quote.isEmpty())
        m_quote = QStringLiteral("\"");
}

// Gives up only the session's share of the handles; a rowset still being read keeps the connection
// open through its statement.
OdbcSession::~OdbcSession() = default;

std::unique_ptr<db::Rowset> OdbcSession::execute(const QString &commandText)
{
    return execute(commandText, {});
}

// Runs the text directly when there are no values, otherwise prepares it and binds one value to
// each marker in order. The statement then moves into the rowset, which needs the command text for
// its column names and sorting.
std::unique_ptr<db::Rowset> OdbcSession::execute(const QString &commandText, const std::vector<Variant> &parameters)
{
    auto stmt = std::make_unique<Statement>(m_h, m_password);
    if (parameters.empty()) {
        stmt->check(
            SQLExecDirectW(stmt->handle(), const_cast<SQLWCHAR *>(wide(commandText)), SQLINTEGER(commandText.size())));
    } else {
        stmt->check(
            SQLPrepareW(stmt->handle(), const_cast<SQLWCHAR *>(wide(commandText)), SQLINTEGER(commandText.size())));
        // Must live until SQLExecute has returned. Fetching afterwards no longer reads the bound
        // values.
        ParameterBinding binding;
        for (size_t i = 0; i < parameters.size(); ++i)
            binding.bind(*stmt, SQLUSMALLINT(i + 1), parameters[i], nullptr);
        stmt->check(SQLExecute(stmt->handle()));
    }
    return std::make_unique<OdbcRowset>(std::move(stmt), commandText);
}

// Prepares once and executes for each row that nextRow delivers, until it returns false. Each row
// must hold as many values as the statement has markers. Results are discarded.
void OdbcSession::executeForEach(const QString &commandText, const std::vector<db::ColumnDesc> &columnTypes,
                                 const std::function<bool(std::vector<Variant> &)> &nextRow)
{
    Statement stmt(m_h, m_password);
    stmt.check(SQLPrepareW(stmt.handle(), const_cast<SQLWCHAR *>(wide(commandText)), SQLINTEGER(commandText.size())));
    std::vector<Variant> row;
    while (nextRow(row)) {
        // A fresh binding for each row sets every marker to new addresses, so nothing of the
        // previous row is read again.
        ParameterBinding binding;
        // One row may hold several records end to end, so the column types repeat: with 3 columns,
        // value 4 (counted from 0) has the type of column 1.
        for (size_t i = 0; i < row.size(); ++i)
            binding.bind(stmt, SQLUSMALLINT(i + 1), row[i],
                         columnTypes.empty() ? nullptr : &columnTypes[i % columnTypes.size()]);
        stmt.check(SQLExecute(stmt.handle()));
        // Closes a cursor that may be open, so the same prepared statement can be executed again.
        SQLFreeStmt(stmt.handle(), SQL_CLOSE);
    }
}

// Doubles the closing mark inside the name, so it cannot end the identifier early: a"b becomes
// "a""b", and with brackets a]b becomes [a]]b].
QString OdbcSession::quoteIdentifier(const QString &name) const
{
    const QString close = m_quote == u"[" ? QStringLiteral("]") : m_quote;
    return m_quote + QString(name).replace(close, close + close) + close;
}

// Asks the driver which type name the server uses for a column, trying the candidates in order of
// preference, and falls back to standard names. The first usable row of SQLGetTypeInfo wins.
QString OdbcSession::columnTypeName(const db::ColumnDesc &column)
{
    std::vector<SQLSMALLINT> candidates;
    QString params;
    switch (column.type) {
    case db::FieldType::String:
        candidates = {SQL_WVARCHAR, SQL_VARCHAR};
        // At least 1, since a text column of length 0 cannot be declared.
        params = QStringLiteral("(%1)").arg(qMax(1, column.size));
        break;
    case db::FieldType::Memo: candidates = {SQL_WLONGVARCHAR, SQL_LONGVARCHAR}; break;
    case db::FieldType::Byte: candidates = {SQL_SMALLINT}; break;
    case db::FieldType::SmallInt: candidates = {SQL_SMALLINT}; break;
    case db::FieldType::Integer: candidates = {SQL_INTEGER}; break;
    case db::FieldType::LargeInt: candidates = {SQL_BIGINT}; break;
    case db::FieldType::Boolean: candidates = {SQL_BIT, SQL_SMALLINT}; break;
    case db::FieldType::Float: candidates = {SQL_DOUBLE, SQL_FLOAT}; break;
    case db::FieldType::Currency:
        candidates = {SQL_NUMERIC, SQL_DECIMAL};
        params = QStringLiteral("(19,4)");
        break;
    case db::FieldType::Decimal:
        candidates = {SQL_NUMERIC, SQL_DECIMAL};
        params = QStringLiteral("(%1,%2)").arg(column.precision > 0 ? column.precision : 28).arg(column.scale);
        break;
    case db::FieldType::DateTime: candidates = {SQL_TYPE_TIMESTAMP}; break;
    case db::FieldType::Bytes: candidates = {SQL_LONGVARBINARY, SQL_VARBINARY}; break;
    case db::FieldType::Guid:
        candidates = {SQL_GUID, SQL_CHAR};
        // Room for the 36 characters of a GUID and its two braces, used when the server has no
        // GUID type.
        params = QStringLiteral("(38)");
        break;
    }
    // The desktop database's dates have no zone: a zoned type would show them shifted to every
    // reader whose zone differs from the copier's.
    auto zoned = [](const QString &name) {
        // Matches names such as timestamptz and datetimeoffset.
        const QString n = name.toLower();
        return n.contains(QLatin1String("zone")) || n.endsWith(QLatin1String("tz")) ||
               n.contains(QLatin1String("offset"));
    };
    for (SQLSMALLINT type : candidates) {
        // A new statement for each candidate, so no open result is in the way of the next query.
        Statement stmt(m_h, m_password);
        if (!succeeded(SQLGetTypeInfoW(stmt.handle(), type)))
            continue;
        while (succeeded(SQLFetch(stmt.handle()))) {
            SQLWCHAR name[256];
            SQLLEN nameLength = 0;
            // Column 1 is the type's name. If it cannot be read, the next candidate is tried.
            if (!succeeded(SQLGetData(stmt.handle(), 1, SQL_C_WCHAR, name, sizeof name, &nameLength)) ||
                nameLength <= 0)
                break;
            QString typeName = fromWide(name, qMin<SQLLEN>(nameLength / 2, SQLLEN(std::size(name)) - 1));
            // Goes on to the next type the driver lists under the same code.
            if (column.type == db::FieldType::DateTime && zoned(typeName))
                continue;
            SQLWCHAR create[256];
            SQLLEN createLength = 0;
            QString createParams;
            // Column 6 names the parameters the type takes, such as a length, and is empty for a
            // type without any. Only with parameters there is "(50)" or "(19,4)" appended; a
            // native GUID type never gets one.
            if (succeeded(SQLGetData(stmt.handle(), 6, SQL_C_WCHAR, create, sizeof create, &createLength)) &&
                createLength > 0)
                createParams = fromWide(create, qMin<SQLLEN>(createLength / 2, SQLLEN(std::size(create)) - 1));
            if (type == SQL_GUID || (!createParams.isEmpty() && !params.isEmpty()))
                typeName += type == SQL_GUID ? QString() : params;
            return typeName;
        }
    }
    // Standard names, for a driver that lists no type.
    switch (column.type) {
    case db::FieldType::String: return QStringLiteral("VARCHAR") + params;
    case db::FieldType::Memo: return QStringLiteral("VARCHAR(8000)");
    case db::FieldType::Byte:
    case db::FieldType::SmallInt: return QStringLiteral("SMALLINT");
    case db::FieldType::Integer: return QStringLiteral("INTEGER");
    case db::FieldType::LargeInt: return QStringLiteral("BIGINT");
    case db::FieldType::Boolean: return QStringLiteral("SMALLINT");
    case db::FieldType::Float: return QStringLiteral("DOUBLE PRECISION");
    case db::FieldType::Currency:
    case db::FieldType::Decimal: return QStringLiteral("DECIMAL") + params;
    case db::FieldType::DateTime: return QStringLiteral("TIMESTAMP");
    case db::FieldType::Bytes: return QStringLiteral("VARBINARY(8000)");
    case db::FieldType::Guid: return QStringLiteral("CHAR(38)");
    }
    return QStringLiteral("VARCHAR(255)");
}

namespace {

// Turns autocommit off for the lifetime of the object; what was not committed is rolled back.
class Transaction {
public:
    // Keeps the bare connection handle, so it must not outlive the session. If switching
    // autocommit off fails, the destructor does not run and nothing is rolled back.
    Transaction(SQLHDBC dbc, QString password) : m_dbc(dbc), m_password(std::move(password))
    {
        if (!succeeded(
                SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
            fail(SQL_HANDLE_DBC, m_dbc, m_password);
    }
    ~Transaction()
    {
        // The rollback has to come before autocommit is switched on again, because ODBC commits an
        // open transaction at that switch.
        if (!m_done)
            SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }
    void commit()
    {
        // When the commit fails, m_done stays false and the destructor rolls back.
        if (!succeeded(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT)))
            fail(SQL_HANDLE_DBC, m_dbc, m_password);
        m_done = true;
    }

private:
    SQLHDBC m_dbc;
    QString m_password;
    bool m_done = false;
};

} // namespace

// Runs work and commits. An exception from work passes through to the caller after the destructor
// has rolled back. Calls must not be nested: the inner commit would also commit the outer work, as
// both share one connection.
void OdbcSession::inTransaction(const std::function<void()> &work)
{
    Transaction transaction(m_h->dbc, m_password);
    work();
    transaction.commit();
}

// SQL_TC_ALL means that creating tables and changing rows may be mixed in one transaction. Other
// answers, or none, give false, and copyTable then takes the way through a staging table.
bool OdbcSession::transactionalTableCreation()
{
    SQLUSMALLINT capable = 0;
    return succeeded(SQLGetInfoW(m_h->dbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr)) &&
           capable == SQL_TC_ALL;
}

bool OdbcSession::hasTable(const QString &name)
{
    // Asking for no rows of it sees exactly what CREATE TABLE would collide with: tables and
    // views, in whatever schema the session resolves the name to.
    try {
        // The rowset is dropped at once, which frees its statement. A server error is the answer
        // no. copyTable asks before it opens a transaction, since on servers such as PostgreSQL a
        // failed statement spoils the rest of one.
        execute(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(quoteIdentifier(name)));
        return true;
    } catch (const db::ProviderError &) {
        return false;
    }
}

// The table orders is staged as ~mzsf-copy~orders. The name has to go through quoteIdentifier, as
// its punctuation is not allowed in a bare name.
QString stagingTableName(const QString &table)
{
    // A prefix, not a suffix: a server that cuts long names keeps the two apart.
    return QStringLiteral("~mzsf-copy~") + table;
}

// Copies all rows of source into a new table and returns their number; an existing table of that
// name is refused. Where the server can undo a CREATE TABLE, one transaction covers everything.
// Elsewhere the rows go into a staging table that gets the real name only when it is full.
// progress may be empty; it is called with 0 first and then with the running count.
std::int64_t copyTable(db::Rowset &source, OdbcSession &target, const QString &table,
                       const std::function<void(std::int64_t)> &progress, CopyMethod method)
{
    const std::vector<db::ColumnDesc> &columns = source.columns();
    if (columns.empty())
        throw db::ProviderError(QStringLiteral("表 '%1' 没有字段").arg(table), E_Fail, Source);
    const QString quotedTable = target.quoteIdentifier(table);
    if (target.hasTable(table))
        throw db::ProviderError(
            QStringLiteral("服务器上已经有表 %1, 没有改动它 / table %1 already exists on the server and was left "
                           "untouched.\n查看它 / to look at it: SELECT count(*) FROM %1; 要重新复制, 先在服务器上"
                           "把它删掉或改名 / drop or rename it on the server to copy again")
                .arg(quotedTable),
            E_Fail, Source);
    // Automatic lets the server's abilities decide; the caller can also force either way.
    const bool oneTransaction = method == CopyMethod::OneTransaction ||
                                (method == CopyMethod::Automatic && target.transactionalTableCreation());
    const QString quotedInto = oneTransaction ? quotedTable : target.quoteIdentifier(stagingTableName(table));
    QStringList defs, names;
    for (const db::ColumnDesc &c : columns) {
        // Creating and inserting use the same list of quoted names, in the order of the source's
        // columns, which is also the order of the values in each row.
        names << target.quoteIdentifier(c.name);
        defs << names.back() + u' ' + target.columnTypeName(c);
    }
    const QString create = QStringLiteral("CREATE TABLE %1 (%2)").arg(quotedInto, defs.join(QStringLiteral(", ")));

    std::int64_t copied = 0;
    // Inserts everything in full batches and one shorter last batch. With 5 columns a batch has
    // 100 rows, the upper limit, so 250 rows go as 100, 100 and 50. With 50 columns it has 2000 /
    // 50 = 40 rows. It runs inside a transaction on both ways.
    auto fill = [&] {
        if (progress)
            progress(0);
        // Several rows per statement save most of the round trips; a server takes up to about
        // two thousand markers in one statement.
        const int perStatement = qMax(1, qMin(100, 2000 / int(columns.size())));
        const QString oneRow = u'(' + QStringList(qsizetype(columns.size()), QStringLiteral("?")).join(u',') + u')';
        // The number of rows is part of the text: two rows of three columns end in VALUES (?,?,?),
        // (?,?,?).
        auto insertText = [&](int rows) {
            return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                .arg(quotedInto, names.join(QStringLiteral(", ")),
                     QStringList(rows, oneRow).join(QStringLiteral(", ")));
        };
        std::vector<std::vector<Variant>> pending;
        std::vector<Variant> row;
        bool more = true;
        // Gathers a full batch and lays its rows end to end, as executeForEach expects. When the
        // source ends first it returns false and leaves the remaining rows in pending for the
        // shorter statement below. The count rises as a batch is handed over, just before it is
        // executed.
        auto nextFull = [&](std::vector<Variant> &flat) {
            flat.clear();
            while (int(pending.size()) < perStatement && (more = source.fetch(row)))
                pending.push_back(row);
            if (int(pending.size()) < perStatement)
                return false;
            for (auto &r : pending)
                flat.insert(flat.end(), r.begin(), r.end());
            copied += std::int64_t(pending.size());
            pending.clear();
            if (progress)
                progress(copied);
            return true;
        };
        target.executeForEach(insertText(perStatement), columns, nextFull);
        // The rest needs a statement with fewer markers, so it cannot use the one prepared above.
        // An empty source, or one that fills its batches exactly, leaves nothing here.
        if (!pending.empty()) {
            std::vector<Variant> flat;
            for (auto &r : pending)
                flat.insert(flat.end(), r.begin(), r.end());
            const auto count = pending.size();
            // Makes the callback deliver its one row and then end the loop.
            bool once = true;
            target.executeForEach(insertText(int(count)), columns, [&](std::vector<Variant> &out) {
                if (!once)
                    return false;
                once = false;
                out = flat;
                return true;
            });
            copied += std::int64_t(count);
            if (progress)
                progress(copied);
        }
    };

    if (oneTransaction) {
        // The table is only seen once it is full: a failure, a kill or a lost server rolls
        // the creation back with the rows.
        target.inTransaction([&] {
            target.execute(create);
            fill();
        });
        return copied;
    }
    // The staging name is ours alone; one left by a copy that was killed is dropped first.
    if (target.hasTable(stagingTableName(table)))
        target.execute(QStringLiteral("DROP TABLE %1").arg(quotedInto));
    // Created outside the transaction, because this server may not be able to roll back a CREATE
    // TABLE or may commit at that point.
    target.execute(create);
    try {
        target.inTransaction(fill);
        // Comes after the commit, so the real name appears only with all rows in place.
        target.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quotedInto, quotedTable));
    } catch (...) {
        // An error from the clean-up is swallowed so that the caller gets the first one, which the
        // throw below passes on. A staging table that could not be dropped is removed at the start
        // of the next copy of the same table.
        try {
            target.execute(QStringLiteral("DROP TABLE %1").arg(quotedInto));
        } catch (...) {
        }
        throw;
    }
    return copied;
}

std::unique_ptr<db::ProviderConnection> OdbcProvider::open(const db::ConnectionString &cs, int mode,
                                                           const QString &userName, const QString &password)
{
    Q_UNUSED(mode);
    // Without a separate login the connection string is used as it is.
    if (userName.isEmpty() && password.isEmpty())
        return std::make_unique<OdbcSession>(cs);
    // A login given to the connection goes to the driver as its own entries.
    auto brace = [](QString v) { return u'{' + v.replace(QStringLiteral("}"), QStringLiteral("}}")) + u'}'; };
    QString text = cs.text();
    // Braces let the name or password contain ; or =, and a closing brace inside is doubled: a}b
    // becomes {a}}b}. odbcConnectionString leaves values already in braces alone.
    if (!userName.isEmpty())
        text += QStringLiteral(";UID=") + brace(userName);
    if (!password.isEmpty())
        text += QStringLiteral(";PWD=") + brace(password);
    return std::make_unique<OdbcSession>(db::ConnectionString::parse(text));
}

void registerOdbcProvider()
{
    // Registered under the same name that the errors carry as their source; the factory makes a
    // new provider each time it is called.
    db::registerProvider(QStringLiteral("MSDASQL"), [] { return std::make_unique<OdbcProvider>(); });
}

} // namespace mzsf::odbc
