/*
 * Turns the text of one SQL statement into a tree for the engine to run. Control runs from parse
 * to a Parser, whose constructor has tokenize cut the whole text into tokens before any grammar is
 * looked at. The grammar is then read left to right by recursive descent, one method for each
 * level of operator precedence, with select laying out the clauses around them. Tokens and tree
 * nodes carry offsets into the original text, which the error messages turn into character
 * positions. Errors leave as exceptions, so the methods return only finished pieces. Statements
 * that change data are recognised by their first word and not parsed further.
 */
#include "SqlAst.h"

#include "JetDatabase.h"
#include "SqlFunctions.h"

#include <QDate>
#include <QSet>

namespace mzsf::jet::sql {

namespace {

// The words that tokenize marks as keywords, in upper case because the lookup is made with the
// upper-cased word. LEFT, RIGHT and INSERT are not among them and arrive as identifiers, so the
// parser compares their text itself. Adding a word here stops it from working as a column, table
// or function name unless it is written in brackets.
const QSet<QString> &keywords()
{
    static const QSet<QString> k = {
        QStringLiteral("SELECT"), QStringLiteral("DISTINCT"), QStringLiteral("DISTINCTROW"), QStringLiteral("ALL"),
        QStringLiteral("TOP"),    QStringLiteral("PERCENT"),  QStringLiteral("FROM"),        QStringLiteral("WHERE"),
        QStringLiteral("GROUP"),  QStringLiteral("BY"),       QStringLiteral("HAVING"),      QStringLiteral("ORDER"),
        QStringLiteral("ASC"),    QStringLiteral("DESC"),     QStringLiteral("AS"),          QStringLiteral("AND"),
        QStringLiteral("OR"),     QStringLiteral("XOR"),      QStringLiteral("NOT"),         QStringLiteral("IS"),
        QStringLiteral("NULL"),   QStringLiteral("LIKE"),     QStringLiteral("BETWEEN"),     QStringLiteral("IN"),
        QStringLiteral("MOD"),    QStringLiteral("TRUE"),     QStringLiteral("FALSE"),       QStringLiteral("JOIN"),
        QStringLiteral("INNER"),  QStringLiteral("ON"),       QStringLiteral("UNION"),       QStringLiteral("INTO"),
    };
    return k;
}

// Every code unit from 0x80 up may start a name, so Chinese names need no brackets. The
// ideographic space falls in that range too; tokenize skips it before asking here.
bool identStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.isHighSurrogate() || c.unicode() >= 0x80;
}
// Both halves of a surrogate pair pass, so a character outside the basic plane is not split. The
// ideographic space 0x3000 and the full-width comma 0xFF0C end a name, as ordinary spaces do.
bool identPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isSurrogate() ||
           (c.unicode() >= 0x80 && !c.isSpace() && c != QChar(0x3000) && c != QChar(0xFF0C));
}

// Reads the text between two # signs as a day number, the time of day being its fraction. Gives
// nullopt when no format fits the whole text or the date does not exist, such as 2/30/2024.
std::optional<double> parseDateLiteral(const QString &text)
{
    const QString t = text.trimmed();
    // With slashes, a year in front is read as such; otherwise the month comes first, so 3/4/2024
    // is 4 March.
    static const char *formats[] = {"yyyy-M-d H:m:s", "yyyy-M-d H:m", "yyyy-M-d",       "M/d/yyyy H:m:s",
                                    "M/d/yyyy H:m",   "M/d/yyyy",     "yyyy/M/d H:m:s", "yyyy/M/d"};
    for (const char *f : formats) {
        QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
        if (dt.isValid())
            return dayNumberFromDateTime(dt);
    }
    // A time without a date is only the fraction of a day: 18:00 is 64800000 ms of 86400000, which
    // gives 0.75.
    QTime tm = QTime::fromString(t, QStringLiteral("H:m:s"));
    if (!tm.isValid())
        tm = QTime::fromString(t, QStringLiteral("H:m"));
    if (tm.isValid())
        return tm.msecsSinceStartOfDay() / 86400000.0;
    return std::nullopt;
}

} // namespace

// pos counts from 0 and the message from 1. Callers count on control not coming back: tokenize
// would otherwise go on with a closing position of -1, and primary would run into its next case.
void syntaxError(const QString &sql, int pos)
{
    // When nothing but white space is left after pos, there is no text to quote, so the message
    // says that the statement is incomplete.
    QString near = sql.mid(pos, 20).trimmed();
    if (near.isEmpty())
        throwJetError(QStringLiteral("SQL 语句的语法错误: 第 %1 个字符处，语句不完整").arg(pos + 1), E_JetSyntax);
    // The quoted text is filled in last, so a percent sign and digit inside it are not taken for a
    // placeholder.
    throwJetError(QStringLiteral("SQL 语句的语法错误: 第 %1 个字符处，'%2' 附近").arg(pos + 1).arg(near), E_JetSyntax);
}

// Cuts the text into tokens, each with the half-open range [pos, end) it came from. The list
// always closes with an End token at the length of the text, so even an empty statement gives one
// token and the parser can look at the current token without testing for the end.
std::vector<Token> tokenize(const QString &sql)
{
    std::vector<Token> out;
    const int n = int(sql.size());
    int i = 0;
    while (true) {
        while (i < n && (sql[i].isSpace() || sql[i] == QChar(0x3000)))
            ++i;
        Token t;
        t.pos = i;
        if (i >= n) {
            t.kind = Tok::End;
            t.end = n;
            out.push_back(t);
            break;
        }
        const QChar c = sql[i];
        // A bracketed name runs to the next closing bracket, with no way to escape one. It skips
        // the keyword lookup, so [Order] is a plain name, and the bracketed flag keeps primary
        // from reading it as a function.
        if (c == u'[') {
            const int close = int(sql.indexOf(u']', i + 1));
            if (close < 0)
                syntaxError(sql, i);
            t.kind = Tok::Ident;
            t.text = sql.mid(i + 1, close - i - 1);
            t.bracketed = true;
            if (t.text.isEmpty())
                syntaxError(sql, i);
            i = close + 1;
        } else if (c == u'\'' || c == u'"') {
            QString s;
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                if (sql[j] == c) {
                    // A doubled quote stands for one quote character and does not close the
                    // string: 'it''s' gives it's. The other kind of quote is ordinary text here.
                    if (j + 1 < n && sql[j + 1] == c) {
                        s += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                s += sql[j++];
            }
            // Reported at the opening quote, since the scan has by now run to the end of the text.
            if (!closed)
                syntaxError(sql, i);
            t.kind = Tok::String;
            t.value = Variant(s);
            t.text = s;
            i = j;
        } else if (c == u'#') {
            const int close = int(sql.indexOf(u'#', i + 1));
            if (close < 0)
                syntaxError(sql, i);
            auto d = parseDateLiteral(sql.mid(i + 1, close - i - 1));
            if (!d)
                syntaxError(sql, i);
            t.kind = Tok::Date;
            t.value = Variant::dateTime(*d);
            // i moves only after the literal has been read, so the errors above point at the
            // opening # sign.
            i = close + 1;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && sql[i + 1].isDigit())) {
            // A sign is not part of the number; unary handles it. A point or an exponent makes the
            // number real, even when its value is whole.
            int j = i;
            bool real = false;
            while (j < n && sql[j].isDigit())
                ++j;
            if (j < n && sql[j] == u'.') {
                real = true;
                ++j;
                while (j < n && sql[j].isDigit())
                    ++j;
            }
            if (j < n && (sql[j] == u'e' || sql[j] == u'E')) {
                // The exponent is taken only when a digit follows the e and its optional sign. 2e5
                // is read whole, while in 2e the scan stays on the e and the check after the
                // number refuses it.
                int k = j + 1;
                if (k < n && (sql[k] == u'+' || sql[k] == u'-'))
                    ++k;
                if (k < n && sql[k].isDigit()) {
                    real = true;
                    j = k;
                    while (j < n && sql[j].isDigit())
                        ++j;
                }
            }
            const QString text = sql.mid(i, j - i);
            t.kind = Tok::Number;
            t.text = text;
            bool ok = false;
            // Whole numbers up to 2147483647 become Int. 2147483648 becomes a double, as does a
            // number too long for 64 bits, where ok stays false.
            const qlonglong v = real ? 0 : text.toLongLong(&ok);
            if (!real && ok && v <= 2147483647LL)
                t.value = Variant(int(v));
            else
                t.value = Variant(text.toDouble());
            i = j;
            // A number running straight into a name, as in 12abc, is an error; without this it
            // would become the number 12 with the alias abc in a select list.
            if (i < n && identStart(sql[i]) && !sql[i].isSpace())
                syntaxError(sql, t.pos);
        } else if (identStart(c)) {
            int j = i + 1;
            while (j < n && identPart(sql[j]))
                ++j;
            t.text = sql.mid(i, j - i);
            const QString up = t.text.toUpper();
            // Keywords keep their upper-cased text, which lets isKeyword compare exactly. Other
            // names keep the spelling of the statement.
            if (keywords().contains(up)) {
                t.kind = Tok::Keyword;
                t.text = up;
            } else {
                t.kind = Tok::Ident;
            }
            i = j;
        } else {
            // Tried before the single characters, or <= would come out as < followed by =. A lone
            // ! is in neither list and is refused.
            static const char *two[] = {"<>", "<=", ">=", "!="};
            t.kind = Tok::Op;
            bool matched = false;
            for (const char *op : two)
                if (sql.mid(i, 2) == QLatin1String(op)) {
                    t.text = QString::fromLatin1(op);
                    i += 2;
                    matched = true;
                    break;
                }
            if (!matched) {
                if (QStringLiteral("+-*/\\^&=<>(),.;?").contains(c)) {
                    t.text = QString(c);
                    ++i;
                } else {
                    syntaxError(sql, i);
                }
            }
        }
        // Each branch above has moved i just past its token, which makes i the exclusive end.
        t.end = i;
        out.push_back(std::move(t));
    }
    return out;
}

namespace {

// Recursive descent over the finished token list, with m_i as the only position. Each method
// starts at the first token of its construct and leaves m_i on the first token after it. One
// object reads one statement, as neither m_i nor m_nextParameter is set back.
class Parser {
public:
    Parser(const QString &sql, const std::vector<Variant> *parameters)
        : m_sql(sql), m_toks(tokenize(sql)), m_parameters(parameters)
    {
    }

    // Only SELECT gives a tree. The changing statements come back with just their kind set, the
    // rest of their tokens unread.
    ParsedStatement statement()
    {
        ParsedStatement s;
        if (!isKeyword("SELECT")) {
            const QString word = peek().text.toUpper();
            if (word == QLatin1String("INSERT") || word == QLatin1String("UPDATE") || word == QLatin1String("DELETE") ||
                word == QLatin1String("CREATE") || word == QLatin1String("DROP") || word == QLatin1String("ALTER")) {
                s.kind = StatementKind::Change;
                return s;
            }
            throwJetError(QStringLiteral("无效的 SQL 语句; 期待 'DELETE'、'INSERT'、'PROCEDURE'、'SELECT' 或 'UPDATE'"),
                          E_JetSyntax);
        }
        s.select = select();
        return s;
    }

private:
    // Reads the clauses in their one accepted order, each optional after FROM. A clause out of
    // place is not looked for again, so it ends up at the final check for the end of the statement
    // and is an error there.
    SelectStmt select()
    {
        SelectStmt st;
        expectKeyword("SELECT");
        for (;;) {
            if (acceptKeyword("DISTINCT") || acceptKeyword("DISTINCTROW")) {
                // DISTINCTROW is accepted but does not set the flag. The word just taken is at m_i
                // - 1, and the "or" keeps a DISTINCT seen earlier.
                st.distinct = st.distinct || m_toks[m_i - 1].text == QLatin1String("DISTINCT");
                continue;
            }
            if (acceptKeyword("ALL"))
                continue;
            break;
        }
        if (acceptKeyword("TOP")) {
            const Token &t = peek();
            // Relies on how tokenize types numbers: 5.0 and 2147483648 are doubles and so refused,
            // as is 0.
            if (t.kind != Tok::Number || t.value.type() != Variant::Type::Int || t.value.intValue() <= 0)
                syntaxError(m_sql, t.pos);
            st.top = t.value.intValue();
            ++m_i;
            if (acceptKeyword("PERCENT"))
                st.topPercent = true;
        }
        // select list
        do {
            SelectItem item;
            item.pos = peek().pos;
            // A star item is left without an expression; t.* also records its qualifier. It takes
            // three tokens of lookahead to tell t.* from a column t.x, which expression reads.
            if (isOp("*")) {
                ++m_i;
            } else if (peek().kind == Tok::Ident && peekAt(1).kind == Tok::Op && peekAt(1).text == QLatin1String(".") &&
                       peekAt(2).kind == Tok::Op && peekAt(2).text == QLatin1String("*")) {
                item.starQualifier = peek().text;
                m_i += 3;
            } else {
                item.expr = expression();
                if (acceptKeyword("AS")) {
                    item.alias = identifier();
                } else if (peek().kind == Tok::Ident) {
                    item.alias = identifier();
                }
            }
            st.items.push_back(std::move(item));
        } while (acceptOp(","));

        if (!acceptKeyword("FROM")) {
            if (peek().kind == Tok::End)
                throwJetError(QStringLiteral("SELECT 语句缺少 FROM 子句"), E_JetSyntax);
            syntaxError(m_sql, peek().pos);
        }
        st.tablePos = peek().pos;
        if (peek().kind != Tok::Ident)
            fromError();
        st.table = identifier();
        // LEFT and RIGHT are identifiers to the tokenizer, so without this test the LEFT of "FROM
        // a LEFT JOIN b" would be taken as the alias of a.
        auto joinWord = [this] {
            const QString up = peek().text.toUpper();
            return peek().kind == Tok::Ident && (up == QLatin1String("LEFT") || up == QLatin1String("RIGHT"));
        };
        if (acceptKeyword("AS"))
            st.tableAlias = identifier();
        else if (peek().kind == Tok::Ident && !joinWord())
            st.tableAlias = identifier();
        // Joins, table lists and subqueries are caught here to give the message about a single
        // table instead of a general syntax error.
        if (isOp(",") || isKeyword("JOIN") || isKeyword("INNER") || joinWord() || isOp("("))
            fromError();

        if (acceptKeyword("WHERE"))
            st.where = expression();
        if (acceptKeyword("GROUP")) {
            expectKeyword("BY");
            do
                st.groupBy.push_back(expression());
            while (acceptOp(","));
        }
        if (acceptKeyword("HAVING"))
            st.having = expression();
        if (acceptKeyword("ORDER")) {
            expectKeyword("BY");
            do {
                OrderItem o;
                o.expr = expression();
                // Ascending is the default, so ASC is merely stepped over.
                if (acceptKeyword("DESC"))
                    o.descending = true;
                else
                    acceptKeyword("ASC");
                st.orderBy.push_back(std::move(o));
            } while (acceptOp(","));
        }
        // One semicolon may close the statement, and nothing but white space may follow it.
        if (acceptOp(";")) {
            if (peek().kind != Tok::End)
                throwJetError(QStringLiteral("在 SQL 语句结尾之后找到字符 (第 %1 个字符)").arg(peek().pos + 1),
                              E_JetSyntax);
        } else if (peek().kind != Tok::End) {
            syntaxError(m_sql, peek().pos);
        }
        return st;
    }

    [[noreturn]] void fromError()
    {
        throwJetError(QStringLiteral("FROM 子句语法错误: 第 %1 个字符处 (只支持单个表)").arg(peek().pos + 1),
                      E_JetSyntax);
    }

    // References stay valid while m_i moves, as m_toks does not change after construction. There
    // is no bounds check: m_i is advanced only past tokens already matched as something other than
    // End.
    const Token &peek() const { return m_toks[m_i]; }
    // Clamped to the End token, so looking ahead near the end of the text is allowed.
    const Token &peekAt(size_t k) const { return m_toks[std::min(m_i + k, m_toks.size() - 1)]; }
    bool isKeyword(const char *k) const { return peek().kind == Tok::Keyword && peek().text == QLatin1String(k); }
    bool isOp(const char *o) const { return peek().kind == Tok::Op && peek().text == QLatin1String(o); }
    bool acceptKeyword(const char *k)
    {
        if (!isKeyword(k))
            return false;
        ++m_i;
        return true;
    }
    bool acceptOp(const char *o)
    {
        if (!isOp(o))
            return false;
        ++m_i;
        return true;
    }
    void expectKeyword(const char *k)
    {
        if (!acceptKeyword(k))
            syntaxError(m_sql, peek().pos);
    }
    void expectOp(const char *o)
    {
        if (!acceptOp(o))
            syntaxError(m_sql, peek().pos);
    }
    QString identifier()
    {
        if (peek().kind != Tok::Ident)
            syntaxError(m_sql, peek().pos);
        return m_toks[m_i++].text;
    }
    // The end offset of the token taken last, used to close a node whose last token is not an
    // argument, such as a bracket or NULL.
    int lastEnd() const { return m_i ? m_toks[m_i - 1].end : 0; }

    // Sets only the start; the caller fills in end once the last part of the node is known.
    ExprPtr make(Expr::Kind k, int begin)
    {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->begin = begin;
        return e;
    }
    // The offsets are read from the operands before they are moved into args, after which l and r
    // are null.
    ExprPtr binary(const QString &op, ExprPtr l, ExprPtr r)
    {
        auto e = make(Expr::Binary, l->begin);
        e->name = op;
        e->end = r->end;
        e->args.push_back(std::move(l));
        e->args.push_back(std::move(r));
        return e;
    }

    // Precedence, lowest first: OR/XOR, AND, NOT, comparison, &, + -, MOD, \, * /, unary -, ^.
    ExprPtr expression() { return orExpr(); }
    // OR and XOR share one level and group from the left: a OR b XOR c is (a OR b) XOR c.
    ExprPtr orExpr()
    {
        auto l = andExpr();
        for (;;) {
            if (acceptKeyword("OR"))
                l = binary(QStringLiteral("OR"), std::move(l), andExpr());
            else if (acceptKeyword("XOR"))
                l = binary(QStringLiteral("XOR"), std::move(l), andExpr());
            else
                return l;
        }
    }
    ExprPtr andExpr()
    {
        auto l = notExpr();
        while (acceptKeyword("AND"))
            l = binary(QStringLiteral("AND"), std::move(l), notExpr());
        return l;
    }
    // Calls itself for its operand, so NOT NOT a works. The operand reaches down to comparison,
    // which makes NOT a = b mean NOT (a = b).
    ExprPtr notExpr()
    {
        if (isKeyword("NOT")) {
            const int b = peek().pos;
            ++m_i;
            auto e = make(Expr::Unary, b);
            e->name = QStringLiteral("NOT");
            e->args.push_back(notExpr());
            e->end = e->args[0]->end;
            return e;
        }
        return comparison();
    }
    // The loop takes each finished comparison as the left side of the next: a = b = c is (a = b) =
    // c. Operands are read with concat, one level down, so they hold no bare AND, OR or NOT.
    ExprPtr comparison()
    {
        auto l = concat();
        for (;;) {
            const Token &t = peek();
            if (t.kind == Tok::Op &&
                (t.text == QLatin1String("=") || t.text == QLatin1String("<>") || t.text == QLatin1String("!=") ||
                 t.text == QLatin1String("<") || t.text == QLatin1String(">") || t.text == QLatin1String("<=") ||
                 t.text == QLatin1String(">="))) {
                // Both spellings of "not equal" become <>, so the tree has a single name for it.
                QString op = t.text == QLatin1String("!=") ? QStringLiteral("<>") : t.text;
                ++m_i;
                l = binary(op, std::move(l), concat());
                continue;
            }
            if (isKeyword("IS")) {
                ++m_i;
                auto e = make(Expr::IsNull, l->begin);
                e->negated = acceptKeyword("NOT");
                expectKeyword("NULL");
                e->end = lastEnd();
                e->args.push_back(std::move(l));
                l = std::move(e);
                continue;
            }
            bool negated = false;
            // A NOT after an operand belongs to LIKE, BETWEEN or IN. When none of them follows,
            // the position goes back to the NOT, so that a NOT b is reported at that word. Only
            // this one token is ever read twice.
            size_t save = m_i;
            if (isKeyword("NOT")) {
                ++m_i;
                negated = true;
            }
            if (acceptKeyword("LIKE")) {
                auto e = make(Expr::Like, l->begin);
                e->negated = negated;
                e->args.push_back(std::move(l));
                e->args.push_back(concat());
                e->end = e->args[1]->end;
                l = std::move(e);
                continue;
            }
            // Reading the bounds with concat leaves the AND between them for expectKeyword. In a
            // BETWEEN 1 AND 2 AND b = 3 the second AND therefore joins two conditions. args holds
            // the value, the lower and the upper bound in the order written.
            if (acceptKeyword("BETWEEN")) {
                auto e = make(Expr::Between, l->begin);
                e->negated = negated;
                e->args.push_back(std::move(l));
                e->args.push_back(concat());
                expectKeyword("AND");
                e->args.push_back(concat());
                e->end = e->args[2]->end;
                l = std::move(e);
                continue;
            }
            // args[0] is the value tested and the rest is the list, which needs at least one
            // entry. A SELECT in the brackets is a syntax error, raised by primary.
            if (acceptKeyword("IN")) {
                auto e = make(Expr::In, l->begin);
                e->negated = negated;
                e->args.push_back(std::move(l));
                expectOp("(");
                do
                    e->args.push_back(expression());
                while (acceptOp(","));
                expectOp(")");
                e->end = lastEnd();
                l = std::move(e);
                continue;
            }
            m_i = save;
            return l;
        }
    }
    // Binds looser than +, so 'a' & 1 + 2 is 'a' & (1 + 2).
    ExprPtr concat()
    {
        auto l = additive();
        while (acceptOp("&"))
            l = binary(QStringLiteral("&"), std::move(l), additive());
        return l;
    }
    ExprPtr additive()
    {
        auto l = modulo();
        for (;;) {
            if (acceptOp("+"))
                l = binary(QStringLiteral("+"), std::move(l), modulo());
            else if (acceptOp("-"))
                l = binary(QStringLiteral("-"), std::move(l), modulo());
            else
                return l;
        }
    }
    ExprPtr modulo()
    {
        auto l = intDiv();
        while (acceptKeyword("MOD"))
            l = binary(QStringLiteral("MOD"), std::move(l), intDiv());
        return l;
    }
    ExprPtr intDiv()
    {
        auto l = multiplicative();
        while (acceptOp("\\"))
            l = binary(QStringLiteral("\\"), std::move(l), multiplicative());
        return l;
    }
    ExprPtr multiplicative()
    {
        auto l = unary();
        for (;;) {
            if (acceptOp("*"))
                l = binary(QStringLiteral("*"), std::move(l), unary());
            else if (acceptOp("/"))
                l = binary(QStringLiteral("/"), std::move(l), unary());
            else
                return l;
        }
    }
    // Signs may be repeated, and a plus leaves no node. The operand goes through power, so -2^2 is
    // -(2^2). As multiplicative reads its operands here, 2 * -3 needs no brackets.
    ExprPtr unary()
    {
        if (isOp("-") || isOp("+")) {
            const Token &t = peek();
            const int b = t.pos;
            const bool minus = t.text == QLatin1String("-");
            ++m_i;
            auto inner = unary();
            if (!minus)
                return inner;
            auto e = make(Expr::Unary, b);
            e->name = QStringLiteral("-");
            e->end = inner->end;
            e->args.push_back(std::move(inner));
            return e;
        }
        return power();
    }
    // Groups from the left: 2^3^2 is (2^3)^2, or 64. The exponent is a primary, so a signed one is
    // written in brackets, as in 2^(-1).
    ExprPtr power()
    {
        auto l = primary();
        while (acceptOp("^"))
            l = binary(QStringLiteral("^"), std::move(l), primary());
        return l;
    }
    ExprPtr primary()
    {
        const Token &t = peek();
        switch (t.kind) {
        case Tok::Number:
        case Tok::String:
        case Tok::Date: {
            auto e = make(Expr::Literal, t.pos);
            e->value = t.value;
            e->end = t.end;
            ++m_i;
            return e;
        }
        case Tok::Keyword:
            // NULL sets no value and so keeps the one a new node starts with. Any other keyword
            // cannot begin an operand.
            if (t.text == QLatin1String("NULL") || t.text == QLatin1String("TRUE") ||
                t.text == QLatin1String("FALSE")) {
                auto e = make(Expr::Literal, t.pos);
                if (t.text == QLatin1String("TRUE"))
                    e->value = Variant(true);
                else if (t.text == QLatin1String("FALSE"))
                    e->value = Variant(false);
                e->end = t.end;
                ++m_i;
                return e;
            }
            syntaxError(m_sql, t.pos);
        case Tok::Op:
            // A bound value stands in the tree as a literal; it never passes through the lexer.
            if (t.text == QLatin1String("?")) {
                // Values are handed out in the order the question marks stand in the text. This
                // holds because the parser reads left to right and its one step back, in
                // comparison, crosses no parameter.
                if (!m_parameters || m_nextParameter >= m_parameters->size())
                    throwJetError(QStringLiteral("至少一个参数没有被指定值"), E_JetParam);
                auto e = make(Expr::Literal, t.pos);
                e->value = (*m_parameters)[m_nextParameter++];
                e->end = t.end;
                ++m_i;
                return e;
            }
            // Brackets leave no node of their own; the shape of the tree carries the grouping.
            if (t.text == QLatin1String("(")) {
                ++m_i;
                auto e = expression();
                expectOp(")");
                return e;
            }
            syntaxError(m_sql, t.pos);
        case Tok::Ident: {
            const int b = t.pos;
            QString name = t.text;
            const bool bracketed = t.bracketed;
            ++m_i;
            // Only an unbracketed name directly before an opening bracket is a call. The function
            // is looked up by its upper-cased name, and a null result stays in the node without an
            // error here.
            if (!bracketed && isOp("(")) {
                ++m_i;
                auto e = make(Expr::Call, b);
                e->name = name.toUpper();
                e->qualifier = name; // as written, for messages
                e->fn = findFunction(e->name);
                // The star is an argument only for functions that carry TakesStar. Elsewhere it
                // falls to expression, which refuses it. Empty brackets give a call without
                // arguments.
                if (isOp("*") && e->fn && e->fn->has(TakesStar)) {
                    ++m_i;
                    e->star = true;
                } else if (!isOp(")")) {
                    if (isKeyword("DISTINCT"))
                        syntaxError(m_sql, peek().pos);
                    do
                        e->args.push_back(expression());
                    while (acceptOp(","));
                }
                expectOp(")");
                e->end = lastEnd();
                return e;
            }
            auto e = make(Expr::Column, b);
            // At most one qualifier is read, and the part after the dot must be a name; t.* in a
            // select list was already dealt with by select.
            if (isOp(".")) {
                ++m_i;
                e->qualifier = name;
                name = identifier();
            }
            e->name = name;
            e->end = lastEnd();
            return e;
        }
        case Tok::End:
        default: syntaxError(m_sql, t.pos);
        }
    }

    // A reference, like the parameter pointer below, so both must outlive the parser; parse keeps
    // it within a single call.
    const QString &m_sql;
    std::vector<Token> m_toks;
    size_t m_i = 0;
    const std::vector<Variant> *m_parameters;
    size_t m_nextParameter = 0;
};

} // namespace

// parameters may be null when the statement has no question marks. Since the whole text is
// tokenized first, an unclosed string near the end is reported ahead of a grammar error before it,
// and also in statements that are not parsed further.
ParsedStatement parse(const QString &sql, const std::vector<Variant> *parameters)
{
    Parser p(sql, parameters);
    return p.statement();
}

} // namespace mzsf::jet::sql
