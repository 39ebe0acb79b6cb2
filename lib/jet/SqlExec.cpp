#include "SqlEngine.h"

#include "GroupIndex.h"
#include "JetDatabase.h"
#include "SqlAst.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <sched.h>
#include <string>

namespace mzsf::jet {

using namespace sql;
using db::FieldType;

namespace {

// Text compares and groups as the Chinese (PRC) collation does, ignoring letter case.
const QCollator &collator()
{
    static thread_local QCollator c = [] {
        QCollator k(QLocale(QLocale::Chinese, QLocale::China));
        k.setCaseSensitivity(Qt::CaseInsensitive);
        return k;
    }();
    return c;
}

[[noreturn]] void typeMismatch() { throwJetError(QStringLiteral("标准表达式中数据类型不匹配"), E_JetTypeMismatch); }
[[noreturn]] void overflow() { throwJetError(QStringLiteral("溢出"), E_JetOverflow); }

bool isExact(Variant::Type t)
{
    return t == Variant::Type::Int || t == Variant::Type::Currency || t == Variant::Type::Decimal ||
           t == Variant::Type::Bool;
}

// Text as a number where the engine converts it (arithmetic, comparisons with numbers).
std::optional<Variant> numberFromText(const QString &s)
{
    const QString t = s.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong i = t.toLongLong(&ok);
    if (ok)
        return Variant(std::int64_t(i));
    const double d = t.toDouble(&ok);
    if (ok)
        return Variant(d);
    return std::nullopt;
}

Variant asNumber(const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Bool: return Variant(v.boolValue() ? -1 : 0);
    case Variant::Type::DateTime: return Variant(v.doubleValue());
    case Variant::Type::String: {
        auto n = numberFromText(v.stringValue());
        if (!n)
            typeMismatch();
        return *n;
    }
    case Variant::Type::Bytes: typeMismatch();
    default: return v;
    }
}

int rankOf(Variant::Type t)
{
    switch (t) {
    case Variant::Type::Bool:
    case Variant::Type::Int: return 1;
    case Variant::Type::Currency: return 2;
    case Variant::Type::Decimal: return 3;
    default: return 4; // double
    }
}

Decimal toDec(const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Int: return Decimal::fromInt(v.intValue());
    case Variant::Type::Bool: return Decimal::fromInt(v.boolValue() ? -1 : 0);
    case Variant::Type::Currency: return Decimal::fromCurrency(v.currencyValue());
    case Variant::Type::Decimal: return v.decimalValue();
    default: return Decimal::fromInt(0);
    }
}

int cmpNumbers(const Variant &a, const Variant &b)
{
    if (isExact(a.type()) && isExact(b.type())) {
        if (a.type() == Variant::Type::Int && b.type() == Variant::Type::Int)
            return a.intValue() < b.intValue() ? -1 : a.intValue() > b.intValue();
        return compare(toDec(a), toDec(b));
    }
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : x > y;
}

// Both non-null. Throws a type mismatch for text that is no number against a number.
int compareValues(const Variant &a, const Variant &b)
{
    const bool as = a.type() == Variant::Type::String, bs = b.type() == Variant::Type::String;
    if (as && bs)
        return collator().compare(a.stringValue(), b.stringValue());
    if (a.type() == Variant::Type::Bytes || b.type() == Variant::Type::Bytes) {
        if (a.type() != b.type())
            typeMismatch();
        const int c = std::memcmp(a.bytesValue().constData(), b.bytesValue().constData(),
                                  size_t(std::min(a.bytesValue().size(), b.bytesValue().size())));
        return c ? (c < 0 ? -1 : 1) : (a.bytesValue().size() < b.bytesValue().size() ? -1 : a.bytesValue().size() > b.bytesValue().size());
    }
    return cmpNumbers(asNumber(a), asNumber(b));
}

// Order for ORDER BY: NULL first, values of types that do not compare by their type.
int sortCompare(const Variant &a, const Variant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    try {
        return compareValues(a, b);
    } catch (const db::ProviderError &) {
        const int ra = a.type() == Variant::Type::String ? 1 : 0, rb = b.type() == Variant::Type::String ? 1 : 0;
        return ra < rb ? -1 : ra > rb;
    }
}

Variant boolV(bool b) { return Variant(b); }

bool truthy(const Variant &v)
{
    if (v.isNull())
        return false;
    if (v.type() == Variant::Type::Bool)
        return v.boolValue();
    if (v.type() == Variant::Type::String) {
        return asNumber(v).toDouble() != 0;
    }
    return v.toDouble() != 0;
}

Variant arithmetic(const QString &op, const Variant &a0, const Variant &b0)
{
    if (a0.isNull() || b0.isNull())
        return Variant();
    if (op == QLatin1String("+") && a0.type() == Variant::Type::String && b0.type() == Variant::Type::String)
        return Variant(a0.stringValue() + b0.stringValue());
    const bool dateA = a0.type() == Variant::Type::DateTime, dateB = b0.type() == Variant::Type::DateTime;
    const Variant a = asNumber(a0), b = asNumber(b0);
    if (op == QLatin1String("/")) {
        const double y = b.toDouble();
        if (y == 0)
            throwJetError(QStringLiteral("被零除"), E_JetFail);
        return Variant(a.toDouble() / y);
    }
    if (op == QLatin1String("^"))
        return Variant(std::pow(a.toDouble(), b.toDouble()));
    if (op == QLatin1String("\\") || op == QLatin1String("MOD")) {
        const std::int64_t x = std::llround(a.toDouble()), y = std::llround(b.toDouble());
        if (y == 0)
            throwJetError(QStringLiteral("被零除"), E_JetFail);
        return Variant(std::int64_t(op == QLatin1String("MOD") ? x % y : x / y));
    }
    const int r = std::max(rankOf(a.type()), rankOf(b.type()));
    Variant result;
    if (r == 4) {
        const double x = a.toDouble(), y = b.toDouble();
        result = Variant(op == QLatin1String("+") ? x + y : op == QLatin1String("-") ? x - y : x * y);
    } else if (r == 1) {
        const std::int64_t x = a.toInt64(), y = b.toInt64();
        std::int64_t z;
        bool bad = op == QLatin1String("+")   ? __builtin_add_overflow(x, y, &z)
                   : op == QLatin1String("-") ? __builtin_sub_overflow(x, y, &z)
                                              : __builtin_mul_overflow(x, y, &z);
        result = bad ? Variant(op == QLatin1String("+") ? double(x) + double(y)
                               : op == QLatin1String("-") ? double(x) - double(y)
                                                          : double(x) * double(y))
                     : Variant(z);
    } else {
        const Decimal x = toDec(a), y = toDec(b);
        Decimal z = op == QLatin1String("+") ? x + y : op == QLatin1String("-") ? x - y : x * y;
        if (r == 2) {
            // currency keeps four places
            z = z.rescaled(std::max(z.scale, 4));
            if (z.scale > 4)
                z = z.rescaled(4);
            else
                z = z.rescaled(4);
            if (z.mantissa > INT64_MAX || z.mantissa < INT64_MIN)
                overflow();
            result = Variant(Currency{std::int64_t(z.mantissa)});
        } else {
            result = Variant(z);
        }
    }
    if ((dateA || dateB) && op != QLatin1String("*") && !(dateA && dateB))
        return Variant::dateTime(result.toDouble());
    return result;
}

// Wildcards: * and % any run, ? and _ one character, # one digit, [abc] [!a-z] a set.
// Matched on code points, so a character outside the BMP is one character.
using U32 = std::u32string;

bool isDigit32(char32_t c) { return c >= U'0' && c <= U'9'; }

struct LikeToken {
    enum Kind { Any, One, Digit, Set, Char } kind = Char;
    char32_t ch = 0;
    U32 set;
    bool negated = false;

    bool matches(char32_t c) const
    {
        switch (kind) {
        case One: return true;
        case Digit: return isDigit32(c);
        case Char: return c == ch;
        case Set: {
            bool in = false;
            for (size_t k = 0; k < set.size() && !in; ++k) {
                if (k + 2 < set.size() && set[k + 1] == U'-') {
                    in = c >= set[k] && c <= set[k + 2];
                    k += 2;
                } else {
                    in = set[k] == c;
                }
            }
            return in != negated;
        }
        default: return false;
        }
    }
};

std::vector<LikeToken> likeTokens(const U32 &p)
{
    std::vector<LikeToken> out;
    for (size_t i = 0; i < p.size(); ++i) {
        LikeToken t;
        const char32_t c = p[i];
        if (c == U'*' || c == U'%') {
            if (!out.empty() && out.back().kind == LikeToken::Any)
                continue;
            t.kind = LikeToken::Any;
        } else if (c == U'?' || c == U'_') {
            t.kind = LikeToken::One;
        } else if (c == U'#') {
            t.kind = LikeToken::Digit;
        } else if (c == U'[' && p.find(U']', i + 1) != U32::npos) {
            const size_t close = p.find(U']', i + 1);
            t.kind = LikeToken::Set;
            t.set = p.substr(i + 1, close - i - 1);
            if (!t.set.empty() && (t.set[0] == U'!' || (t.set[0] == U'^' && t.set.size() > 1))) {
                t.negated = true;
                t.set.erase(0, 1);
            }
            i = close;
        } else {
            t.ch = c;
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Every token but "any run" takes exactly one character, so going back to the last "any
// run" is enough: time grows with text times pattern, never exponentially.
bool likeMatch(const U32 &s, const U32 &pattern)
{
    const std::vector<LikeToken> p = likeTokens(pattern);
    size_t i = 0, j = 0, mark = 0;
    long star = -1;
    while (i < s.size()) {
        if (j < p.size() && p[j].kind != LikeToken::Any && p[j].matches(s[i])) {
            ++i;
            ++j;
        } else if (j < p.size() && p[j].kind == LikeToken::Any) {
            star = long(j++);
            mark = i;
        } else if (star >= 0) {
            j = size_t(star) + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < p.size() && p[j].kind == LikeToken::Any)
        ++j;
    return j == p.size();
}

U32 folded(const QString &s)
{
    const QList<uint> u = s.toCaseFolded().toUcs4();
    return U32(u.begin(), u.end());
}

struct Ctx {
    const JetTableCursor *cur = nullptr;
    const std::vector<Variant> *keys = nullptr;
    const std::vector<Variant> *aggs = nullptr;
};

Variant eval(const Expr &e, const Ctx &c);

Variant callScalar(const Expr &e, const Ctx &c)
{
    std::vector<Variant> a;
    a.reserve(e.args.size());
    const QString &f = e.name;
    if (f == QLatin1String("IIF")) {
        return truthy(eval(*e.args[0], c)) ? eval(*e.args[1], c) : eval(*e.args[2], c);
    }
    for (const auto &x : e.args)
        a.push_back(eval(*x, c));
    if (f == QLatin1String("NZ"))
        return a[0].isNull() ? (a.size() > 1 ? a[1] : Variant(0)) : a[0];
    if (f == QLatin1String("ISNULL"))
        return boolV(a[0].isNull());
    for (const auto &v : a)
        if (v.isNull())
            return Variant();
    if (f == QLatin1String("UCASE") || f == QLatin1String("UPPER"))
        return Variant(a[0].toString().toUpper());
    if (f == QLatin1String("LCASE") || f == QLatin1String("LOWER"))
        return Variant(a[0].toString().toLower());
    if (f == QLatin1String("LEN"))
        return Variant(int(a[0].toString().size()));
    if (f == QLatin1String("TRIM"))
        return Variant(a[0].toString().trimmed());
    if (f == QLatin1String("LTRIM")) {
        QString s = a[0].toString();
        int i = 0;
        while (i < s.size() && s[i] == u' ')
            ++i;
        return Variant(s.mid(i));
    }
    if (f == QLatin1String("RTRIM")) {
        QString s = a[0].toString();
        int i = int(s.size());
        while (i > 0 && s[i - 1] == u' ')
            --i;
        return Variant(s.left(i));
    }
    if (f == QLatin1String("LEFT") || f == QLatin1String("RIGHT")) {
        const std::int64_t n = asNumber(a[1]).toInt64();
        if (n < 0)
            throwJetError(QStringLiteral("无效的过程调用或参数"), E_JetFail);
        const QString s = a[0].toString();
        return Variant(f == QLatin1String("LEFT") ? s.left(int(n)) : s.right(int(n)));
    }
    if (f == QLatin1String("MID")) {
        const std::int64_t start = asNumber(a[1]).toInt64();
        if (start < 1)
            throwJetError(QStringLiteral("无效的过程调用或参数"), E_JetFail);
        const std::int64_t len = a.size() > 2 ? asNumber(a[2]).toInt64() : -1;
        return Variant(a[0].toString().mid(int(start - 1), int(len)));
    }
    if (f == QLatin1String("ABS")) {
        Variant v = asNumber(a[0]);
        return sortCompare(v, Variant(0)) < 0 ? arithmetic(QStringLiteral("-"), Variant(0), v) : v;
    }
    if (f == QLatin1String("CSTR"))
        return Variant(a[0].toString());
    if (f == QLatin1String("CLNG") || f == QLatin1String("CINT")) {
        const double d = asNumber(a[0]).toDouble();
        return Variant(std::int64_t(std::nearbyint(d)));
    }
    if (f == QLatin1String("CDBL"))
        return Variant(asNumber(a[0]).toDouble());
    if (f == QLatin1String("CCUR")) {
        Variant v = asNumber(a[0]);
        if (v.type() == Variant::Type::Double)
            return Variant(Currency{std::int64_t(std::nearbyint(v.doubleValue() * 10000))});
        return arithmetic(QStringLiteral("+"), Variant(Currency{0}), v);
    }
    throwJetError(QStringLiteral("表达式中 '%1' 函数未定义").arg(f), E_JetSyntax);
}

Variant eval(const Expr &e, const Ctx &c)
{
    switch (e.kind) {
    case Expr::Literal: return e.value;
    case Expr::Column: return c.cur->value(e.index);
    case Expr::GroupRef: return (*c.keys)[size_t(e.index)];
    case Expr::AggRef: return (*c.aggs)[size_t(e.index)];
    case Expr::Unary: {
        const Variant v = eval(*e.args[0], c);
        if (v.isNull())
            return v;
        if (e.name == QLatin1String("NOT"))
            return boolV(!truthy(v));
        return arithmetic(QStringLiteral("-"), Variant(0), v);
    }
    case Expr::Binary: {
        const QString &op = e.name;
        if (op == QLatin1String("AND")) {
            const Variant l = eval(*e.args[0], c);
            if (!l.isNull() && !truthy(l))
                return boolV(false);
            const Variant r = eval(*e.args[1], c);
            if (!r.isNull() && !truthy(r))
                return boolV(false);
            if (l.isNull() || r.isNull())
                return Variant();
            return boolV(true);
        }
        if (op == QLatin1String("OR")) {
            const Variant l = eval(*e.args[0], c);
            if (!l.isNull() && truthy(l))
                return boolV(true);
            const Variant r = eval(*e.args[1], c);
            if (!r.isNull() && truthy(r))
                return boolV(true);
            if (l.isNull() || r.isNull())
                return Variant();
            return boolV(false);
        }
        const Variant l = eval(*e.args[0], c);
        const Variant r = eval(*e.args[1], c);
        if (op == QLatin1String("XOR")) {
            if (l.isNull() || r.isNull())
                return Variant();
            return boolV(truthy(l) != truthy(r));
        }
        if (op == QLatin1String("&")) {
            if (l.isNull() && r.isNull())
                return Variant();
            return Variant(l.toString() + r.toString());
        }
        if (op == QLatin1String("=") || op == QLatin1String("<>") || op == QLatin1String("<") ||
            op == QLatin1String(">") || op == QLatin1String("<=") || op == QLatin1String(">=")) {
            if (l.isNull() || r.isNull())
                return Variant();
            const int k = compareValues(l, r);
            if (op == QLatin1String("="))
                return boolV(k == 0);
            if (op == QLatin1String("<>"))
                return boolV(k != 0);
            if (op == QLatin1String("<"))
                return boolV(k < 0);
            if (op == QLatin1String(">"))
                return boolV(k > 0);
            if (op == QLatin1String("<="))
                return boolV(k <= 0);
            return boolV(k >= 0);
        }
        return arithmetic(op, l, r);
    }
    case Expr::IsNull: return boolV(eval(*e.args[0], c).isNull() != e.negated);
    case Expr::Like: {
        const Variant v = eval(*e.args[0], c), p = eval(*e.args[1], c);
        if (v.isNull() || p.isNull())
            return Variant();
        const bool m = likeMatch(folded(v.toString()), folded(p.toString()));
        return boolV(m != e.negated);
    }
    case Expr::Between: {
        const Variant v = eval(*e.args[0], c), lo = eval(*e.args[1], c), hi = eval(*e.args[2], c);
        if (v.isNull() || lo.isNull() || hi.isNull())
            return Variant();
        const bool in = compareValues(v, lo) >= 0 && compareValues(v, hi) <= 0;
        return boolV(in != e.negated);
    }
    case Expr::In: {
        const Variant v = eval(*e.args[0], c);
        if (v.isNull())
            return Variant();
        bool sawNull = false;
        for (size_t i = 1; i < e.args.size(); ++i) {
            const Variant x = eval(*e.args[i], c);
            if (x.isNull()) {
                sawNull = true;
                continue;
            }
            if (compareValues(v, x) == 0)
                return boolV(!e.negated);
        }
        if (sawNull)
            return Variant();
        return boolV(e.negated);
    }
    case Expr::Call: return callScalar(e, c);
    }
    return Variant();
}

// ---------------------------------------------------------------------------------------
// Typing

int typeRank(FieldType t)
{
    switch (t) {
    case FieldType::Byte:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Boolean: return 1;
    case FieldType::LargeInt: return 2;
    case FieldType::Currency: return 3;
    case FieldType::Decimal: return 4;
    default: return 5;
    }
}

TypeInfo ti(FieldType t, int size = 0, int precision = 0, int scale = 0) { return TypeInfo{t, size, precision, scale}; }

TypeInfo literalType(const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Null: return ti(FieldType::String, 0);
    case Variant::Type::Bool: return ti(FieldType::Boolean);
    case Variant::Type::Int: return ti(v.intValue() > INT32_MAX || v.intValue() < INT32_MIN ? FieldType::LargeInt : FieldType::Integer);
    case Variant::Type::Double: return ti(FieldType::Float);
    case Variant::Type::Currency: return ti(FieldType::Currency, 0, 19, 4);
    case Variant::Type::Decimal: return ti(FieldType::Decimal, 0, 28, v.decimalValue().scale);
    case Variant::Type::DateTime: return ti(FieldType::DateTime);
    case Variant::Type::String: return ti(FieldType::String, std::max<int>(1, int(v.stringValue().size())));
    case Variant::Type::Bytes: return ti(FieldType::Bytes);
    }
    return ti(FieldType::String);
}

TypeInfo numericResult(const TypeInfo &a, const TypeInfo &b)
{
    const int r = std::max(typeRank(a.type), typeRank(b.type));
    switch (r) {
    case 1: return ti(FieldType::Integer);
    case 2: return ti(FieldType::LargeInt);
    case 3: return ti(FieldType::Currency, 0, 19, 4);
    case 4: return ti(FieldType::Decimal, 0, 28, std::max(a.scale, b.scale));
    default: return ti(FieldType::Float);
    }
}

TypeInfo sumType(const TypeInfo &a)
{
    switch (a.type) {
    case FieldType::Byte:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Boolean: return ti(FieldType::LargeInt);
    case FieldType::Currency: return ti(FieldType::Currency, 0, 19, 4);
    case FieldType::Decimal: return ti(FieldType::Decimal, 0, 28, a.scale);
    default: return ti(FieldType::Float);
    }
}

bool isTextType(FieldType t) { return t == FieldType::String || t == FieldType::Memo; }

void infer(Expr &e)
{
    for (auto &a : e.args)
        infer(*a);
    switch (e.kind) {
    case Expr::Literal: e.type = literalType(e.value); break;
    case Expr::Column: break; // set at resolution
    case Expr::GroupRef:
    case Expr::AggRef: break;
    case Expr::Unary:
        e.type = e.name == QLatin1String("NOT") ? ti(FieldType::Boolean) : e.args[0]->type;
        if (e.type.type == FieldType::Byte || e.type.type == FieldType::Boolean)
            e.type = ti(FieldType::Integer);
        if (isTextType(e.type.type))
            e.type = ti(FieldType::Float);
        break;
    case Expr::Binary: {
        const QString &op = e.name;
        const TypeInfo &a = e.args[0]->type, &b = e.args[1]->type;
        if (op == QLatin1String("AND") || op == QLatin1String("OR") || op == QLatin1String("XOR") ||
            op == QLatin1String("=") || op == QLatin1String("<>") || op == QLatin1String("<") ||
            op == QLatin1String(">") || op == QLatin1String("<=") || op == QLatin1String(">="))
            e.type = ti(FieldType::Boolean);
        else if (op == QLatin1String("&"))
            e.type = ti(FieldType::String, 255);
        else if (op == QLatin1String("/") || op == QLatin1String("^"))
            e.type = ti(FieldType::Float);
        else if (op == QLatin1String("\\") || op == QLatin1String("MOD"))
            e.type = ti(FieldType::Integer);
        else if (op == QLatin1String("+") && isTextType(a.type) && isTextType(b.type))
            e.type = ti(FieldType::String, 255);
        else if ((a.type == FieldType::DateTime) != (b.type == FieldType::DateTime) && op != QLatin1String("*"))
            e.type = ti(FieldType::DateTime);
        else if (a.type == FieldType::DateTime && b.type == FieldType::DateTime)
            e.type = ti(FieldType::Float);
        else if (isTextType(a.type) || isTextType(b.type))
            e.type = ti(FieldType::Float);
        else
            e.type = numericResult(a, b);
        break;
    }
    case Expr::IsNull:
    case Expr::Like:
    case Expr::Between:
    case Expr::In: e.type = ti(FieldType::Boolean); break;
    case Expr::Call: {
        const QString &f = e.name;
        const TypeInfo a = e.args.empty() ? ti(FieldType::Integer) : e.args[0]->type;
        if (f == QLatin1String("COUNT"))
            e.type = ti(FieldType::Integer);
        else if (f == QLatin1String("SUM"))
            e.type = sumType(a);
        else if (f == QLatin1String("AVG"))
            e.type = a.type == FieldType::Currency ? ti(FieldType::Currency, 0, 19, 4) : ti(FieldType::Float);
        else if (f == QLatin1String("MIN") || f == QLatin1String("MAX") || f == QLatin1String("FIRST") ||
                 f == QLatin1String("LAST") || f == QLatin1String("NZ") || f == QLatin1String("ABS"))
            e.type = a;
        else if (f == QLatin1String("IIF"))
            e.type = e.args[1]->type;
        else if (f == QLatin1String("LEN") || f == QLatin1String("CLNG") || f == QLatin1String("CINT"))
            e.type = ti(FieldType::Integer);
        else if (f == QLatin1String("CDBL"))
            e.type = ti(FieldType::Float);
        else if (f == QLatin1String("CCUR"))
            e.type = ti(FieldType::Currency, 0, 19, 4);
        else if (f == QLatin1String("ISNULL"))
            e.type = ti(FieldType::Boolean);
        else
            e.type = ti(FieldType::String, 255);
        break;
    }
    }
}

Variant coerce(const Variant &v, const TypeInfo &t)
{
    if (v.isNull())
        return v;
    switch (t.type) {
    case FieldType::String:
    case FieldType::Memo:
        return v.type() == Variant::Type::String ? v : Variant(v.toString());
    case FieldType::Byte:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        if (v.type() == Variant::Type::Int)
            return v;
        if (v.type() == Variant::Type::Bool)
            return Variant(v.boolValue() ? -1 : 0);
        if (v.type() == Variant::Type::Double)
            return Variant(std::int64_t(std::nearbyint(v.doubleValue())));
        return v;
    case FieldType::Float:
        if (v.type() == Variant::Type::Double)
            return v;
        if (v.isNumeric() || v.type() == Variant::Type::DateTime || v.type() == Variant::Type::Bool)
            return Variant(v.type() == Variant::Type::Bool ? (v.boolValue() ? -1.0 : 0.0) : v.toDouble());
        return v;
    case FieldType::Currency:
        if (v.type() == Variant::Type::Int)
            return Variant(Currency{v.intValue() * Currency::Scale});
        if (v.type() == Variant::Type::Double)
            return Variant(Currency{std::int64_t(std::nearbyint(v.doubleValue() * 10000))});
        return v;
    case FieldType::DateTime:
        if (v.type() == Variant::Type::Double)
            return Variant::dateTime(v.doubleValue());
        return v;
    default: return v;
    }
}

// ---------------------------------------------------------------------------------------
// Aggregates

enum class AggFn : std::uint8_t { CountStar, Count, Sum, Avg, Min, Max, First, Last };
enum class SumKind : std::uint8_t { Int, Currency, Decimal, Float };
// A sum over a plain column of a fixed-width number type reads the row's bytes directly.
enum class DirectArg : std::uint8_t { None, Money, Long, Short, Byte, Double, Single };

struct AggSpec {
    AggFn fn = AggFn::CountStar;
    SumKind sum = SumKind::Float;
    DirectArg direct = DirectArg::None;
    int column = -1; // the argument, when it is a plain column
    const Expr *arg = nullptr;
    TypeInfo argType;
    TypeInfo type;
    size_t offset = 0; // of its state within a group's block
};

struct CountState {
    std::int64_t count = 0;
};
struct SumState {
    __int128 isum = 0;
    double fsum = 0;
    std::int64_t count = 0; // also says whether any value was summed
};
struct DecimalState {
    Decimal dsum;
    std::int64_t count = 0;
};
struct ValueState {
    Variant v;
    bool any = false;
};

AggFn aggFnOf(const QString &name, bool star)
{
    if (star)
        return AggFn::CountStar;
    if (name == QLatin1String("COUNT"))
        return AggFn::Count;
    if (name == QLatin1String("SUM"))
        return AggFn::Sum;
    if (name == QLatin1String("AVG"))
        return AggFn::Avg;
    if (name == QLatin1String("MIN"))
        return AggFn::Min;
    if (name == QLatin1String("MAX"))
        return AggFn::Max;
    if (name == QLatin1String("FIRST"))
        return AggFn::First;
    return AggFn::Last;
}

SumKind sumKindOf(const TypeInfo &argType)
{
    switch (sumType(argType).type) {
    case FieldType::LargeInt:
    case FieldType::Integer: return SumKind::Int;
    case FieldType::Currency: return SumKind::Currency;
    case FieldType::Decimal: return SumKind::Decimal;
    default: return SumKind::Float;
    }
}

DirectArg directArgOf(int jetType)
{
    switch (jetType) {
    case JetMoney: return DirectArg::Money;
    case JetLong: return DirectArg::Long;
    case JetInt: return DirectArg::Short;
    case JetByte: return DirectArg::Byte;
    case JetDouble: return DirectArg::Double;
    case JetFloat: return DirectArg::Single;
    default: return DirectArg::None;
    }
}

size_t stateSize(const AggSpec &a)
{
    switch (a.fn) {
    case AggFn::CountStar:
    case AggFn::Count: return sizeof(CountState);
    case AggFn::Sum:
    case AggFn::Avg: return a.sum == SumKind::Decimal ? sizeof(DecimalState) : sizeof(SumState);
    default: return sizeof(ValueState);
    }
}

bool holdsValue(const AggSpec &a) { return a.fn >= AggFn::Min; }

void constructState(std::byte *block, const AggSpec &a)
{
    void *s = block + a.offset;
    switch (a.fn) {
    case AggFn::CountStar:
    case AggFn::Count: new (s) CountState; break;
    case AggFn::Sum:
    case AggFn::Avg:
        if (a.sum == SumKind::Decimal)
            new (s) DecimalState;
        else
            new (s) SumState;
        break;
    default: new (s) ValueState; break;
    }
}

void addToSum(void *state, const AggSpec &a, const Variant &v)
{
    if (a.sum == SumKind::Decimal) {
        auto &s = *static_cast<DecimalState *>(state);
        ++s.count;
        s.dsum = s.dsum + toDec(asNumber(v));
        return;
    }
    auto &s = *static_cast<SumState *>(state);
    ++s.count;
    switch (a.sum) {
    case SumKind::Int: {
        const Variant n = v.type() == Variant::Type::Int ? v : asNumber(v);
        if (n.type() == Variant::Type::Double)
            s.fsum += n.doubleValue();
        else
            s.isum += n.toInt64();
        break;
    }
    case SumKind::Currency:
        if (v.type() == Variant::Type::Currency)
            s.isum += v.currencyValue().units;
        else {
            const Variant c = coerce(asNumber(v), ti(FieldType::Currency));
            s.isum += c.type() == Variant::Type::Currency ? c.currencyValue().units : toDec(c).rescaled(4).mantissa;
        }
        break;
    default: s.fsum += asNumber(v).toDouble(); break;
    }
}

void addDirect(SumState &s, DirectArg d, const std::uint8_t *p)
{
    ++s.count;
    switch (d) {
    case DirectArg::Money: {
        std::int64_t v;
        std::memcpy(&v, p, 8);
        s.isum += v;
        break;
    }
    case DirectArg::Long: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        s.isum += v;
        break;
    }
    case DirectArg::Short: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        s.isum += v;
        break;
    }
    case DirectArg::Byte: s.isum += p[0]; break;
    case DirectArg::Double: {
        double v;
        std::memcpy(&v, p, 8);
        s.fsum += v;
        break;
    }
    case DirectArg::Single: {
        float v;
        std::memcpy(&v, p, 4);
        s.fsum += double(v);
        break;
    }
    case DirectArg::None: break;
    }
}

void aggUpdate(std::byte *block, const AggSpec &a, const Ctx &ctx)
{
    void *state = block + a.offset;
    switch (a.fn) {
    case AggFn::CountStar: ++static_cast<CountState *>(state)->count; return;
    case AggFn::Count:
        if (a.column >= 0 ? !ctx.cur->raw(a.column).null : !eval(*a.arg, ctx).isNull())
            ++static_cast<CountState *>(state)->count;
        return;
    case AggFn::Sum:
    case AggFn::Avg: {
        if (a.direct != DirectArg::None) {
            const RawField f = ctx.cur->raw(a.column);
            if (!f.null)
                addDirect(*static_cast<SumState *>(state), a.direct, f.data);
            return;
        }
        const Variant v = eval(*a.arg, ctx);
        if (!v.isNull())
            addToSum(state, a, v);
        return;
    }
    case AggFn::First: {
        Variant v = eval(*a.arg, ctx);
        auto &s = *static_cast<ValueState *>(state);
        if (!s.any)
            s.v = std::move(v);
        s.any = true;
        return;
    }
    case AggFn::Last: {
        auto &s = *static_cast<ValueState *>(state);
        s.v = eval(*a.arg, ctx);
        s.any = true;
        return;
    }
    case AggFn::Min:
    case AggFn::Max: {
        Variant v = eval(*a.arg, ctx);
        if (v.isNull())
            return;
        auto &s = *static_cast<ValueState *>(state);
        if (!s.any) {
            s.v = std::move(v);
        } else {
            const int k = compareValues(v, s.v);
            if (a.fn == AggFn::Min ? k < 0 : k > 0)
                s.v = std::move(v);
        }
        s.any = true;
        return;
    }
    }
}

Variant aggResult(const std::byte *block, const AggSpec &a)
{
    const void *state = block + a.offset;
    switch (a.fn) {
    case AggFn::CountStar:
    case AggFn::Count: return Variant(static_cast<const CountState *>(state)->count);
    case AggFn::First:
    case AggFn::Last: return static_cast<const ValueState *>(state)->v;
    case AggFn::Min:
    case AggFn::Max: {
        const auto &s = *static_cast<const ValueState *>(state);
        return s.any ? s.v : Variant();
    }
    case AggFn::Sum:
    case AggFn::Avg: break;
    }
    if (a.sum == SumKind::Decimal) {
        const auto &s = *static_cast<const DecimalState *>(state);
        if (!s.count)
            return Variant();
        if (a.fn == AggFn::Avg)
            return Variant(s.dsum.toDouble() / double(s.count));
        static const __int128 limit = [] {
            __int128 x = 1;
            for (int i = 0; i < 29; ++i)
                x *= 10;
            return x;
        }();
        if (s.dsum.mantissa >= limit || s.dsum.mantissa <= -limit)
            overflow();
        return Variant(s.dsum);
    }
    const auto &s = *static_cast<const SumState *>(state);
    if (!s.count)
        return Variant();
    if (a.fn == AggFn::Sum) {
        switch (a.sum) {
        case SumKind::Int:
            if (s.fsum != 0)
                return Variant(double(s.isum) + s.fsum);
            if (s.isum > INT64_MAX || s.isum < INT64_MIN)
                overflow();
            return Variant(std::int64_t(s.isum));
        case SumKind::Currency:
            if (s.isum > INT64_MAX || s.isum < INT64_MIN)
                overflow();
            return Variant(Currency{std::int64_t(s.isum)});
        default: return Variant(s.fsum);
        }
    }
    if (a.sum == SumKind::Currency) {
        // Exact mean rounded half to even on the fourth place.
        __int128 q = s.isum / s.count, r = s.isum % s.count;
        const __int128 twice = (r < 0 ? -r : r) * 2;
        if (twice > s.count || (twice == s.count && (q % 2) != 0))
            q += s.isum < 0 ? -1 : 1;
        return Variant(Currency{std::int64_t(q)});
    }
    double total = s.fsum;
    if (a.sum == SumKind::Int)
        total += double(s.isum);
    return Variant(total / double(s.count));
}

// ---------------------------------------------------------------------------------------
// Groups

// One entry per group: its key in collation form, the stored bytes of its first row's key
// (or its key values, where those bytes do not decode on their own), and a block holding
// the states of its aggregates.
class GroupTable {
public:
    GroupTable(std::vector<AggSpec> aggs, size_t keyCount, bool keepValues)
        : m_aggs(std::move(aggs)), m_keyCount(keyCount), m_keepValues(keepValues)
    {
        size_t at = 0;
        for (AggSpec &a : m_aggs) {
            a.offset = at;
            at += (stateSize(a) + 15) & ~size_t(15);
            m_holdsValues = m_holdsValues || holdsValue(a);
        }
        m_stride = std::max<size_t>(at, 16);
    }
    GroupTable(const GroupTable &) = delete;
    GroupTable &operator=(const GroupTable &) = delete;
    ~GroupTable()
    {
        if (m_holdsValues)
            for (std::byte *b : m_blocks)
                for (const AggSpec &a : m_aggs)
                    if (holdsValue(a))
                        reinterpret_cast<ValueState *>(b + a.offset)->~ValueState();
    }

    const std::vector<AggSpec> &aggs() const { return m_aggs; }
    size_t size() const { return m_blocks.size(); }
    bool keepsValues() const { return m_keepValues; }
    std::byte *block(std::uint32_t g) { return m_blocks[g]; }
    const std::byte *block(std::uint32_t g) const { return m_blocks[g]; }

    // The group whose key is keyValues, made when new; raw is the stored bytes of the key,
    // kept with a new group as its first row's spelling.
    std::uint32_t groupFor(const std::vector<Variant> &keyValues, std::string_view raw = {})
    {
        m_canon.clear();
        for (const Variant &v : keyValues)
            appendKeyPart(m_canon, v);
        const std::uint32_t h = hashBytes(m_canon);
        const std::uint32_t found = m_groups.find(m_canon, h);
        if (found != ByteKeyMap::npos)
            return found;
        const std::uint32_t g = newGroup(m_canon, h, raw);
        if (m_keepValues)
            m_values.insert(m_values.end(), keyValues.begin(), keyValues.end());
        return g;
    }

private:
    std::uint32_t newGroup(std::string_view key, std::uint32_t h, std::string_view raw)
    {
        const std::uint32_t g = m_groups.insert(key, h, 0);
        // States and spelling side by side: the rows are made from one place in memory.
        std::byte *b = static_cast<std::byte *>(m_arena.allocate(m_stride + 4 + raw.size()));
        for (const AggSpec &a : m_aggs)
            constructState(b, a);
        const std::uint32_t n = std::uint32_t(raw.size());
        std::memcpy(b + m_stride, &n, 4);
        if (!raw.empty())
            std::memcpy(b + m_stride + 4, raw.data(), raw.size());
        m_blocks.push_back(b);
        return g;
    }

public:

    // The collation key of group g.
    std::string_view key(std::uint32_t g) const { return m_groups.key(g); }
    // The group of that collation key, made with that spelling when new.
    std::uint32_t adopt(std::string_view key, std::string_view raw)
    {
        const std::uint32_t h = hashBytes(key);
        const std::uint32_t found = m_groups.find(key, h);
        return found != ByteKeyMap::npos ? found : newGroup(key, h, raw);
    }

    // Same stored bytes, same group: a row whose key bytes were seen needs no collation key.
    std::uint32_t findRaw(std::string_view raw, std::uint32_t hash) const
    {
        const std::uint32_t e = m_raw.find(raw, hash);
        return e == ByteKeyMap::npos ? e : m_raw.value(e);
    }
    void addRaw(std::string_view raw, std::uint32_t hash, std::uint32_t g) { m_raw.insert(raw, hash, g); }

    // Groups in key order; the lookup tables are no longer needed after this.
    std::vector<std::uint32_t> finish()
    {
        std::vector<std::uint32_t> order = orderedEntries(m_groups);
        m_groups.dropIndex();
        m_raw.dropIndex();
        return order;
    }

    const Variant *values(std::uint32_t g) const { return m_values.data() + size_t(g) * m_keyCount; }
    std::string_view firstRaw(std::uint32_t g) const
    {
        std::uint32_t n;
        std::memcpy(&n, m_blocks[g] + m_stride, 4);
        return {reinterpret_cast<const char *>(m_blocks[g] + m_stride + 4), n};
    }

private:
    std::vector<AggSpec> m_aggs;
    size_t m_keyCount;
    bool m_keepValues;
    bool m_holdsValues = false;
    size_t m_stride = 16;
    ByteKeyMap m_groups; // collation keys; entry n is group n
    ByteKeyMap m_raw;    // stored key bytes to group
    std::vector<std::byte *> m_blocks;
    std::vector<Variant> m_values;
    Arena m_arena;
    std::string m_canon;
};
// ---------------------------------------------------------------------------------------
// Planning

QString exprText(const QString &sql, const Expr &e) { return sql.mid(e.begin, e.end - e.begin).trimmed(); }

QString canonical(const Expr &e)
{
    QString s;
    switch (e.kind) {
    case Expr::Literal: s = QStringLiteral("L%1:%2").arg(int(e.value.type())).arg(e.value.toString()); break;
    case Expr::Column: s = QStringLiteral("C%1").arg(e.index); break;
    case Expr::GroupRef: s = QStringLiteral("G%1").arg(e.index); break;
    case Expr::AggRef: s = QStringLiteral("A%1").arg(e.index); break;
    default:
        s = QStringLiteral("%1:%2:%3:%4(").arg(int(e.kind)).arg(e.name).arg(e.negated).arg(e.star);
        for (const auto &a : e.args)
            s += canonical(*a) + u',';
        s += u')';
    }
    return s;
}

bool containsAggregate(const Expr &e)
{
    if (e.kind == Expr::Call && isAggregateName(e.name))
        return true;
    for (const auto &a : e.args)
        if (containsAggregate(*a))
            return true;
    return false;
}

ExprPtr cloneExpr(const Expr &e)
{
    auto c = std::make_unique<Expr>();
    c->kind = e.kind;
    c->begin = e.begin;
    c->end = e.end;
    c->value = e.value;
    c->name = e.name;
    c->qualifier = e.qualifier;
    c->negated = e.negated;
    c->star = e.star;
    c->index = e.index;
    c->type = e.type;
    for (const auto &a : e.args)
        c->args.push_back(cloneExpr(*a));
    return c;
}

struct FunctionArity {
    const char *name;
    int min, max;
};

const FunctionArity kFunctions[] = {
    {"SUM", 1, 1},   {"COUNT", 1, 1}, {"AVG", 1, 1},   {"MIN", 1, 1},    {"MAX", 1, 1},
    {"FIRST", 1, 1}, {"LAST", 1, 1},  {"IIF", 3, 3},   {"NZ", 1, 2},     {"ISNULL", 1, 1},
    {"UCASE", 1, 1}, {"UPPER", 1, 1}, {"LCASE", 1, 1}, {"LOWER", 1, 1},  {"LEN", 1, 1},
    {"TRIM", 1, 1},  {"LTRIM", 1, 1}, {"RTRIM", 1, 1}, {"LEFT", 2, 2},   {"RIGHT", 2, 2},
    {"MID", 2, 3},   {"ABS", 1, 1},   {"CSTR", 1, 1},  {"CLNG", 1, 1},   {"CINT", 1, 1},
    {"CDBL", 1, 1},  {"CCUR", 1, 1},
};

class Planner {
public:
    Planner(const QString &sql, SelectStmt &st, JetTableCursor &cur, bool jet4)
        : m_sql(sql), m_st(st), m_cur(cur), m_jet4(jet4)
    {
    }

    [[noreturn]] void unknownColumn(const Expr &e)
    {
        const QString shown = e.qualifier.isEmpty() ? e.name : e.qualifier + u'.' + e.name;
        throwJetError(QStringLiteral("至少一个参数没有被指定值: 表 '%1' 中没有字段 '%2'")
                          .arg(m_cur.tableName(), shown),
                      E_JetParam);
    }

    bool qualifierMatches(const QString &q) const
    {
        return q.isEmpty() || q.compare(m_st.table, Qt::CaseInsensitive) == 0 ||
               (!m_st.tableAlias.isEmpty() && q.compare(m_st.tableAlias, Qt::CaseInsensitive) == 0);
    }

    // aliases: select-list aliases usable where the column names do not resolve (ORDER BY).
    void resolve(ExprPtr &e, const std::vector<SelectItem> *aliases = nullptr)
    {
        if (e->kind == Expr::Column) {
            const int idx = qualifierMatches(e->qualifier) ? m_cur.columnIndex(e->name) : -1;
            if (idx < 0) {
                if (aliases && e->qualifier.isEmpty())
                    for (const auto &it : *aliases)
                        if (it.expr && !it.alias.isEmpty() && it.alias.compare(e->name, Qt::CaseInsensitive) == 0) {
                            e = cloneExpr(*it.expr);
                            return;
                        }
                unknownColumn(*e);
            }
            e->index = idx;
            const db::ColumnDesc d = m_cur.columns()[size_t(idx)].describe(m_jet4);
            e->type = TypeInfo{d.type, d.size, d.precision, d.scale};
            return;
        }
        if (e->kind == Expr::Call) {
            const FunctionArity *fa = nullptr;
            for (const auto &f : kFunctions)
                if (e->name == QLatin1String(f.name))
                    fa = &f;
            if (!fa)
                throwJetError(QStringLiteral("表达式中 '%1' 函数未定义").arg(e->qualifier), E_JetSyntax);
            const int n = int(e->args.size()) + (e->star ? 1 : 0);
            if (n < fa->min || n > fa->max)
                throwJetError(QStringLiteral("表达式 '%1' 中函数的参数个数错误").arg(exprText(m_sql, *e)),
                              E_JetSyntax);
            if (isAggregateName(e->name))
                for (const auto &a : e->args)
                    if (containsAggregate(*a))
                        throwJetError(QStringLiteral("表达式 '%1' 中不能有合计函数").arg(exprText(m_sql, *e)),
                                      E_JetSyntax);
        }
        for (auto &a : e->args)
            resolve(a, aliases);
    }

    // Grouped statements: group expressions become key references, aggregates slots; any
    // other column is an error.
    void toGroupContext(ExprPtr &e)
    {
        const QString c = canonical(*e);
        for (size_t i = 0; i < m_groupCanon.size(); ++i)
            if (m_groupCanon[i] == c) {
                auto r = std::make_unique<Expr>();
                r->kind = Expr::GroupRef;
                r->index = int(i);
                r->type = e->type;
                r->begin = e->begin;
                r->end = e->end;
                e = std::move(r);
                return;
            }
        if (e->kind == Expr::Call && isAggregateName(e->name)) {
            int slot = -1;
            for (size_t i = 0; i < m_aggCanon.size(); ++i)
                if (m_aggCanon[i] == c)
                    slot = int(i);
            if (slot < 0) {
                slot = int(m_aggs.size());
                m_aggCanon.push_back(c);
                AggSpec s;
                s.fn = aggFnOf(e->name, e->star);
                s.type = e->type;
                if (!e->args.empty()) {
                    m_aggArgs.push_back(std::move(e->args[0]));
                    s.arg = m_aggArgs.back().get();
                    s.argType = s.arg->type;
                    s.sum = sumKindOf(s.argType);
                    const FieldType at = s.argType.type;
                    if ((s.fn == AggFn::Sum || s.fn == AggFn::Avg) &&
                        (at == FieldType::Memo || at == FieldType::Bytes || at == FieldType::Guid))
                        typeMismatch();
                    if (s.arg->kind == Expr::Column) {
                        const int jt = m_cur.columns()[size_t(s.arg->index)].type;
                        if (s.fn == AggFn::Count && jt != JetMemo && jt != JetOle)
                            s.column = s.arg->index; // counted by its null flag, not decoded
                        if (s.fn == AggFn::Sum || s.fn == AggFn::Avg) {
                            // A calculated column's bytes follow its result, not its type.
                            const bool calculated = m_cur.columns()[size_t(s.arg->index)].calculated;
                            s.direct = calculated ? DirectArg::None : directArgOf(jt);
                            if (s.direct != DirectArg::None)
                                s.column = s.arg->index;
                        }
                    }
                }
                m_aggs.push_back(s);
            }
            auto r = std::make_unique<Expr>();
            r->kind = Expr::AggRef;
            r->index = slot;
            r->type = e->type;
            r->begin = e->begin;
            r->end = e->end;
            e = std::move(r);
            return;
        }
        if (e->kind == Expr::Column)
            throwJetError(QStringLiteral("试图执行的查询中不包含作为合计函数一部分的特定表达式 '%1'")
                              .arg(exprText(m_sql, *e)),
                          E_JetSyntax);
        for (auto &a : e->args)
            toGroupContext(a);
    }

    const QString &m_sql;
    SelectStmt &m_st;
    JetTableCursor &m_cur;
    bool m_jet4;
    std::vector<QString> m_groupCanon;
    std::vector<QString> m_aggCanon;
    std::vector<AggSpec> m_aggs;
    std::vector<ExprPtr> m_aggArgs;
};

// ---------------------------------------------------------------------------------------

// Tells the statement's follower, if any, the rows read every few thousand rows; a
// cancel there ends the statement.
class RowProgress {
public:
    RowProgress() : m_follower(db::beginStatementProgress()) {}
    void rowRead()
    {
        if ((++m_rows & 0x3FFF) == 0)
            rowsSoFar(m_rows);
    }
    void rowsSoFar(long long rows)
    {
        if (m_follower && !m_follower->rowsRead(rows))
            throw EAbort(QStringLiteral("操作已被用户取消"));
    }

private:
    std::unique_ptr<db::StatementProgress> m_follower;
    long long m_rows = 0;
};

// The groups of a grouped statement in key order, turned into rows one at a time.
struct GroupedRows {
    std::unique_ptr<GroupTable> table;
    std::vector<std::uint32_t> order;
    std::vector<int> keyCols;
    std::vector<Variant> keys, aggs;

    void load(std::uint32_t g, const JetTableCursor &cur)
    {
        if (table->keepsValues()) {
            const Variant *v = table->values(g);
            std::copy(v, v + keys.size(), keys.begin());
        } else {
            // Decoded from the stored bytes of the group's first row: that row's spelling.
            const std::string_view raw = table->firstRaw(g);
            size_t at = 0;
            for (size_t k = 0; k < keyCols.size(); ++k) {
                RawField f;
                if (raw[at++]) {
                    std::uint32_t n;
                    std::memcpy(&n, raw.data() + at, 4);
                    at += 4;
                    f.data = reinterpret_cast<const std::uint8_t *>(raw.data() + at);
                    f.size = int(n);
                    f.null = false;
                    at += n;
                }
                keys[k] = cur.decode(keyCols[k], f);
            }
        }
        const std::vector<AggSpec> &specs = table->aggs();
        for (size_t a = 0; a < specs.size(); ++a)
            aggs[a] = aggResult(table->block(g), specs[a]);
    }
};

class SqlRowset : public db::Rowset {
public:
    const std::vector<db::ColumnDesc> &columns() const override { return m_columns; }

    bool fetch(std::vector<Variant> &row) override
    {
        if (m_grouped) {
            GroupedRows &gr = *m_grouped;
            Ctx gctx;
            gctx.keys = &gr.keys;
            gctx.aggs = &gr.aggs;
            while (m_pos < gr.order.size()) {
                if (m_pos + 8 < gr.order.size())
                    __builtin_prefetch(gr.table->block(gr.order[m_pos + 8]));
                gr.load(gr.order[m_pos++], *m_cursor);
                if (m_stmt.having && !truthy(eval(*m_stmt.having, gctx)))
                    continue;
                row.resize(m_stmt.items.size());
                for (size_t i = 0; i < m_stmt.items.size(); ++i)
                    row[i] = coerce(eval(*m_stmt.items[i].expr, gctx), m_types[i]);
                return true;
            }
            return false;
        }
        if (m_materialized) {
            if (m_pos >= m_rows.size())
                return false;
            row = std::move(m_rows[m_pos++]);
            return true;
        }
        if (m_remaining == 0)
            return false;
        Ctx ctx;
        ctx.cur = m_cursor.get();
        while (m_cursor->next()) {
            m_progress->rowRead();
            if (m_where && !truthy(eval(*m_where, ctx)))
                continue;
            row.resize(m_outputs.size());
            for (size_t i = 0; i < m_outputs.size(); ++i)
                row[i] = coerce(eval(*m_outputs[i], ctx), m_types[i]);
            if (m_remaining > 0)
                --m_remaining;
            return true;
        }
        m_remaining = 0;
        return false;
    }

    std::vector<db::ColumnDesc> m_columns;
    std::vector<TypeInfo> m_types;
    bool m_materialized = false;
    std::vector<std::vector<Variant>> m_rows;
    size_t m_pos = 0;
    // streaming
    SelectStmt m_stmt;
    std::unique_ptr<JetTableCursor> m_cursor;
    const Expr *m_where = nullptr;
    std::vector<const Expr *> m_outputs;
    long long m_remaining = -1;
    std::unique_ptr<RowProgress> m_progress;
    std::unique_ptr<GroupedRows> m_grouped;
    std::shared_ptr<JetDatabase> m_db;
};

struct OutRow {
    std::vector<Variant> values;
    std::vector<Variant> order;
};

void finishRows(std::vector<OutRow> &rows, const SelectStmt &st, SqlRowset &rs)
{
    if (!st.orderBy.empty()) {
        std::stable_sort(rows.begin(), rows.end(), [&](const OutRow &a, const OutRow &b) {
            for (size_t i = 0; i < st.orderBy.size(); ++i) {
                int c = sortCompare(a.order[i], b.order[i]);
                if (st.orderBy[i].descending)
                    c = -c;
                if (c)
                    return c < 0;
            }
            return false;
        });
    }
    if (st.distinct) {
        // DISTINCT compares like grouping; without ORDER BY the rows come out sorted.
        ByteKeyMap seen;
        std::string key;
        std::vector<OutRow> kept;
        for (auto &r : rows) {
            key.clear();
            for (const auto &v : r.values)
                appendKeyPart(key, v);
            const std::uint32_t h = hashBytes(key);
            if (seen.find(key, h) != ByteKeyMap::npos)
                continue;
            seen.insert(key, h, std::uint32_t(kept.size()));
            kept.push_back(std::move(r));
        }
        if (st.orderBy.empty()) {
            std::vector<OutRow> sorted;
            sorted.reserve(kept.size());
            for (std::uint32_t e : orderedEntries(seen))
                sorted.push_back(std::move(kept[seen.value(e)]));
            kept = std::move(sorted);
        }
        rows = std::move(kept);
    }
    if (st.top > 0) {
        size_t n = size_t(st.top);
        if (st.topPercent)
            n = size_t(std::ceil(double(rows.size()) * double(std::min<long long>(st.top, 100)) / 100.0));
        if (n < rows.size()) {
            // Rows that tie with the last one on the sort keys come along.
            size_t end = n;
            if (!st.orderBy.empty() && n > 0)
                while (end < rows.size()) {
                    bool same = true;
                    for (size_t i = 0; i < st.orderBy.size() && same; ++i)
                        same = sortCompare(rows[end].order[i], rows[n - 1].order[i]) == 0;
                    if (!same)
                        break;
                    ++end;
                }
            rows.resize(end);
        }
    }
    rs.m_rows.reserve(rows.size());
    for (auto &r : rows) {
        for (size_t i = 0; i < r.values.size(); ++i)
            r.values[i] = coerce(r.values[i], rs.m_types[i]);
        rs.m_rows.push_back(std::move(r.values));
    }
    rs.m_materialized = true;
}

void appendRawKey(std::string &key, const RawField &f)
{
    if (f.null) {
        key.push_back('\0');
        return;
    }
    key.push_back('\1');
    const std::uint32_t n = std::uint32_t(f.size);
    key.append(reinterpret_cast<const char *>(&n), 4);
    if (f.data)
        key.append(reinterpret_cast<const char *>(f.data), f.size);
}

} // namespace

namespace {

// What the scan of a grouped statement needs to know of it.
struct ScanPlan {
    const SelectStmt &st;
    bool rawKeys;
    const std::vector<int> &keyCols;
};

// The rows of cur into the groups of table; tick() once per row read.
template <typename Tick>
void groupRows(const ScanPlan &plan, JetTableCursor &cur, GroupTable &table, Tick &&tick)
{
    const SelectStmt &st = plan.st;
    const std::vector<AggSpec> &aggs = table.aggs();
    Ctx ctx;
    ctx.cur = &cur;
    std::string raw;
    std::vector<Variant> keyValues(st.groupBy.size());
    while (cur.next()) {
        tick();
        if (st.where && !truthy(eval(*st.where, ctx)))
            continue;
        std::uint32_t gi = 0;
        if (!st.groupBy.empty()) {
            std::uint32_t h = 0;
            if (plan.rawKeys) {
                raw.clear();
                for (int c : plan.keyCols)
                    appendRawKey(raw, cur.raw(c));
                h = hashBytes(raw);
                gi = table.findRaw(raw, h);
            } else {
                gi = ByteKeyMap::npos;
            }
            if (gi == ByteKeyMap::npos) {
                for (size_t i = 0; i < st.groupBy.size(); ++i)
                    keyValues[i] = eval(*st.groupBy[i], ctx);
                gi = table.groupFor(keyValues, raw);
                if (plan.rawKeys)
                    table.addRaw(raw, h, gi);
            }
        }
        std::byte *block = table.block(gi);
        for (const AggSpec &a : aggs)
            aggUpdate(block, a, ctx);
    }
}

// Parts of a table can be grouped side by side when the rows need no expression and every
// total adds up exactly whatever the order: counts and sums of whole numbers or currency.
// Floating-point sums stay in table order.
bool canScanInParts(const ScanPlan &plan, const std::vector<AggSpec> &aggs)
{
    if (!plan.rawKeys || plan.st.where)
        return false;
    for (const AggSpec &a : aggs) {
        const bool exact = (a.fn == AggFn::Sum || a.fn == AggFn::Avg) && a.direct != DirectArg::None &&
                           (a.sum == SumKind::Int || a.sum == SumKind::Currency);
        if (!(a.fn == AggFn::CountStar || (a.fn == AggFn::Count && a.column >= 0) || exact))
            return false;
    }
    return true;
}

int scanParts(size_t pages)
{
    cpu_set_t set;
    int cpus = 1;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = CPU_COUNT(&set);
    // A part of less than a megabyte does not pay for its thread.
    return int(std::clamp<size_t>(std::min<size_t>(size_t(cpus), pages / 256), 1, 8));
}

void mergeStates(std::byte *into, const std::byte *from, const std::vector<AggSpec> &aggs)
{
    for (const AggSpec &a : aggs) {
        if (a.fn == AggFn::CountStar || a.fn == AggFn::Count) {
            reinterpret_cast<CountState *>(into + a.offset)->count += reinterpret_cast<const CountState *>(from + a.offset)->count;
        } else {
            auto &x = *reinterpret_cast<SumState *>(into + a.offset);
            const auto &y = *reinterpret_cast<const SumState *>(from + a.offset);
            x.isum += y.isum;
            x.count += y.count;
        }
    }
}

// Groups the table in parts, one thread each, and merges the parts in table order, so every
// group keeps the spelling of its first row. Progress and cancelling stay on this thread.
void scanInParts(const ScanPlan &plan, JetTableCursor &cursor, GroupTable &table, int parts, RowProgress &progress,
                 long long rowsBefore)
{
    struct Part {
        std::unique_ptr<JetTableCursor> cur;
        std::unique_ptr<GroupTable> table;
        std::exception_ptr error;
        bool done = false;
    };
    std::vector<Part> work(static_cast<size_t>(parts));
    const size_t pages = cursor.pageListSize();
    for (size_t k = 0; k < work.size(); ++k) {
        work[k].cur = cursor.part(pages * k / work.size(), pages * (k + 1) / work.size());
        work[k].table = std::make_unique<GroupTable>(table.aggs(), plan.keyCols.size(), false);
    }
    std::atomic<long long> rowsRead{rowsBefore};
    std::atomic<bool> stop{false};
    std::atomic<int> running{parts};
    std::vector<std::thread> threads;
    struct Joiner {
        std::vector<std::thread> &t;
        std::atomic<bool> &stop;
        ~Joiner()
        {
            stop = true;
            for (auto &x : t)
                x.join();
        }
    } joiner{threads, stop};
    for (Part &p : work)
        threads.emplace_back([&plan, &p, &rowsRead, &stop, &running] {
            try {
                long long n = 0;
                groupRows(plan, *p.cur, *p.table, [&] {
                    if ((++n & 0x3FFF) == 0) {
                        rowsRead += 0x4000;
                        if (stop)
                            throw EAbort(QString());
                    }
                });
                rowsRead += n & 0x3FFF;
            } catch (...) {
                p.error = std::current_exception();
            }
            --running;
        });
    while (running > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        progress.rowsSoFar(rowsRead);
    }
    // The first failure in table order is the statement's.
    for (Part &p : work)
        if (p.error)
            std::rethrow_exception(p.error);
    std::string canon;
    for (Part &p : work) {
        GroupTable &t = *p.table;
        for (std::uint32_t g = 0; g < t.size(); ++g)
            mergeStates(table.block(table.adopt(t.key(g), t.firstRaw(g))), t.block(g), table.aggs());
        p.table.reset();
    }
}

} // namespace

bool readsFileNoMore(const db::Rowset &rowset)
{
    const auto *rs = dynamic_cast<const SqlRowset *>(&rowset);
    return rs && (rs->m_grouped || rs->m_materialized);
}

std::unique_ptr<db::Rowset> executeOnce(const std::shared_ptr<JetDatabase> &db, const QString &commandText)
{
    const QString trimmed = commandText.trimmed();
    QString body = trimmed;
    while (body.endsWith(u';'))
        body = body.left(body.size() - 1).trimmed();
    static const QString invalid =
        QStringLiteral("无效的 SQL 语句; 期待 'DELETE'、'INSERT'、'PROCEDURE'、'SELECT' 或 'UPDATE'");
    if (body.isEmpty())
        throwJetError(invalid, E_JetSyntax);
    {
        const std::vector<Token> toks = tokenize(commandText);
        const Token &first = toks.front();
        const QString word = first.text.toUpper();
        if (!(first.kind == Tok::Keyword && word == QLatin1String("SELECT"))) {
            if (word == QLatin1String("INSERT") || word == QLatin1String("UPDATE") ||
                word == QLatin1String("DELETE") || word == QLatin1String("CREATE") ||
                word == QLatin1String("DROP") || word == QLatin1String("ALTER"))
                throwJetError(QStringLiteral("不能更新; 数据库或对象为只读"), E_JetFail);
            throwJetError(invalid, E_JetSyntax);
        }
    }

    SelectStmt st = parse(commandText);
    std::unique_ptr<JetTableCursor> cursor = db->openTable(st.table);
    if (!cursor)
        throwJetError(QStringLiteral("数据库引擎找不到输入表或查询 '%1'。确定它是否存在，以及它的名称的拼写是否正确")
                          .arg(st.table),
                      E_JetNoTable);

    Planner pl(commandText, st, *cursor, db->isJet4());

    // Expand "*" and resolve every name.
    std::vector<SelectItem> items;
    for (auto &it : st.items) {
        if (!it.expr) {
            if (!it.starQualifier.isEmpty() && !pl.qualifierMatches(it.starQualifier))
                throwJetError(QStringLiteral("至少一个参数没有被指定值: 找不到表 '%1'").arg(it.starQualifier),
                              E_JetParam);
            for (size_t c = 0; c < cursor->columns().size(); ++c) {
                SelectItem x;
                x.expr = std::make_unique<Expr>();
                x.expr->kind = Expr::Column;
                x.expr->name = cursor->columns()[c].name;
                x.expr->begin = x.expr->end = it.pos;
                x.pos = it.pos;
                items.push_back(std::move(x));
            }
            continue;
        }
        items.push_back(std::move(it));
    }
    st.items = std::move(items);
    for (auto &it : st.items) {
        pl.resolve(it.expr);
        infer(*it.expr);
    }
    if (st.where) {
        pl.resolve(st.where);
        if (containsAggregate(*st.where))
            throwJetError(QStringLiteral("WHERE 子句中不能有合计函数 (%1)").arg(exprText(commandText, *st.where)),
                          E_JetSyntax);
        infer(*st.where);
    }
    for (auto &g : st.groupBy) {
        pl.resolve(g);
        if (containsAggregate(*g))
            throwJetError(QStringLiteral("GROUP BY 子句中不能有合计函数 (%1)").arg(exprText(commandText, *g)),
                          E_JetSyntax);
        infer(*g);
    }
    if (st.having) {
        pl.resolve(st.having, &st.items);
        infer(*st.having);
    }
    for (auto &o : st.orderBy) {
        pl.resolve(o.expr, &st.items);
        infer(*o.expr);
    }

    bool grouped = !st.groupBy.empty() || st.having;
    for (const auto &it : st.items)
        grouped = grouped || containsAggregate(*it.expr);
    for (const auto &o : st.orderBy)
        grouped = grouped || containsAggregate(*o.expr);

    auto rs = std::make_unique<SqlRowset>();
    rs->m_db = db;
    for (size_t i = 0; i < st.items.size(); ++i) {
        const SelectItem &it = st.items[i];
        db::ColumnDesc d;
        if (!it.alias.isEmpty())
            d.name = it.alias;
        else if (it.expr->kind == Expr::Column)
            d.name = cursor->columns()[size_t(it.expr->index)].name;
        else
            d.name = QStringLiteral("Expr%1").arg(1000 + int(i));
        d.type = it.expr->type.type;
        d.size = it.expr->type.size;
        d.precision = it.expr->type.precision;
        d.scale = it.expr->type.scale;
        if (d.type == FieldType::Currency) {
            d.precision = 19;
            d.scale = 4;
        }
        d.readOnly = true; // the engine opens databases read-only
        rs->m_columns.push_back(d);
        rs->m_types.push_back(it.expr->type);
    }

    if (!grouped) {
        if (st.orderBy.empty() && !st.distinct) {
            rs->m_where = st.where.get();
            for (const auto &it : st.items)
                rs->m_outputs.push_back(it.expr.get());
            rs->m_remaining = st.top > 0 && !st.topPercent ? st.top : -1;
            if (st.topPercent) {
                // needs the row count first
            } else {
                rs->m_cursor = std::move(cursor);
                rs->m_stmt = std::move(st);
                rs->m_progress = std::make_unique<RowProgress>();
                return rs;
            }
        }
        std::vector<OutRow> rows;
        Ctx ctx;
        ctx.cur = cursor.get();
        RowProgress progress;
        while (cursor->next()) {
            progress.rowRead();
            if (st.where && !truthy(eval(*st.where, ctx)))
                continue;
            OutRow r;
            for (const auto &it : st.items)
                r.values.push_back(eval(*it.expr, ctx));
            for (const auto &o : st.orderBy)
                r.order.push_back(eval(*o.expr, ctx));
            rows.push_back(std::move(r));
        }
        finishRows(rows, st, *rs);
        return rs;
    }

    // Grouped.
    for (const auto &g : st.groupBy)
        pl.m_groupCanon.push_back(canonical(*g));
    for (auto &it : st.items)
        pl.toGroupContext(it.expr);
    if (st.having)
        pl.toGroupContext(st.having);
    for (auto &o : st.orderBy)
        pl.toGroupContext(o.expr);

    // Stored key bytes decode on their own except for long values, which point to other pages.
    bool rawKeys = !st.groupBy.empty();
    bool keepValues = false;
    std::vector<int> keyCols;
    for (const auto &g : st.groupBy) {
        rawKeys = rawKeys && g->kind == Expr::Column;
        if (g->kind == Expr::Column) {
            const int jt = cursor->columns()[size_t(g->index)].type;
            keepValues = keepValues || jt == JetMemo || jt == JetOle;
            keyCols.push_back(g->index);
        }
    }
    keepValues = keepValues || !rawKeys;

    auto table = std::make_unique<GroupTable>(pl.m_aggs, st.groupBy.size(), keepValues);
    if (st.groupBy.empty()) {
        std::vector<Variant> none;
        table->groupFor(none);
    }
    const ScanPlan plan{st, rawKeys, keyCols};
    RowProgress progress;
    const size_t pages = cursor->pageListSize();
    if (canScanInParts(plan, table->aggs()) && scanParts(pages) > 1) {
        // The first pages alone show whether the groups are few enough for parts to pay:
        // each part makes the collation keys of every group it meets.
        constexpr size_t kSample = 256;
        long long rows = 0;
        auto head = cursor->part(0, kSample);
        groupRows(plan, *head, *table, [&] {
            ++rows;
            progress.rowRead();
        });
        auto rest = cursor->part(kSample, pages);
        if (table->size() * 64 < size_t(rows) && scanParts(pages - kSample) > 1)
            scanInParts(plan, *rest, *table, scanParts(pages - kSample), progress, rows);
        else
            groupRows(plan, *rest, *table, [&] { progress.rowRead(); });
    } else {
        groupRows(plan, *cursor, *table, [&] { progress.rowRead(); });
    }
    const std::vector<AggSpec> &aggs = table->aggs();

    auto out = std::make_unique<GroupedRows>();
    out->order = table->finish();
    out->keyCols = std::move(keyCols);
    out->keys.resize(st.groupBy.size());
    out->aggs.resize(aggs.size());
    out->table = std::move(table);
    rs->m_cursor = std::move(cursor);
    if (st.orderBy.empty() && !st.distinct && st.top <= 0) {
        // Rows are made as they are fetched, so a result of many groups is not held twice.
        rs->m_grouped = std::move(out);
        rs->m_stmt = std::move(st);
        return rs;
    }
    std::vector<OutRow> rows;
    Ctx gctx;
    gctx.keys = &out->keys;
    gctx.aggs = &out->aggs;
    for (std::uint32_t g : out->order) {
        out->load(g, *rs->m_cursor);
        if (st.having && !truthy(eval(*st.having, gctx)))
            continue;
        OutRow r;
        for (const auto &it : st.items)
            r.values.push_back(eval(*it.expr, gctx));
        for (const auto &o : st.orderBy)
            r.order.push_back(eval(*o.expr, gctx));
        rows.push_back(std::move(r));
    }
    finishRows(rows, st, *rs);
    return rs;
}

} // namespace mzsf::jet
