#pragma once

#include "core/Variant.h"
#include "db/Provider.h"

#include <QString>
#include <memory>
#include <vector>

namespace mzsf::jet::sql {

enum class Tok { End, Ident, Number, String, Date, Op, Keyword };

struct Token {
    Tok kind = Tok::End;
    QString text;  // identifiers as written (brackets removed); keywords upper-cased
    Variant value; // literals
    int pos = 0;   // offset in the statement
    int end = 0;
    bool bracketed = false;
};

// Splits a statement into tokens; throws a syntax error for an unterminated literal.
std::vector<Token> tokenize(const QString &sql);

struct TypeInfo {
    db::FieldType type = db::FieldType::String;
    int size = 0;
    int precision = 0;
    int scale = 0;
};

struct SqlFunction;

struct Expr {
    enum Kind { Literal, Column, Unary, Binary, IsNull, Like, Between, In, Call, GroupRef, AggRef };
    Kind kind = Literal;
    int begin = 0, end = 0; // source range
    Variant value;
    QString name;      // column name, function name (upper-cased) or operator
    QString qualifier; // table qualifier of a column
    bool negated = false;
    bool star = false;               // COUNT(*)
    int index = -1;                  // column index, group key or aggregate slot
    const SqlFunction *fn = nullptr; // a call's row in the function table; null for an unknown name
    std::vector<std::unique_ptr<Expr>> args;
    TypeInfo type;
};
using ExprPtr = std::unique_ptr<Expr>;

struct SelectItem {
    ExprPtr expr; // null for "*" or "t.*"
    QString alias;
    QString starQualifier;
    int pos = 0;
};

struct OrderItem {
    ExprPtr expr;
    bool descending = false;
};

struct SelectStmt {
    bool distinct = false;
    long long top = -1;
    bool topPercent = false;
    std::vector<SelectItem> items;
    QString table;
    QString tableAlias;
    int tablePos = 0;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    std::vector<OrderItem> orderBy;
};

// What a statement asks of the engine. Only a query is parsed past its first word; a
// statement that would change the data or the tables is known by that word.
enum class StatementKind { Select, Change };

struct ParsedStatement {
    StatementKind kind = StatementKind::Select;
    SelectStmt select; // for StatementKind::Select
};

// Tokenises and parses one statement; throws db::ProviderError with the position of a syntax
// error, or the engine's error for a statement that is neither of the two kinds. Each "?"
// takes the next of the bound values.
ParsedStatement parse(const QString &sql, const std::vector<Variant> *parameters = nullptr);

[[noreturn]] void syntaxError(const QString &sql, int pos);

} // namespace mzsf::jet::sql
