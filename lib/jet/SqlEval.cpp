/*
 * Computes the value of a resolved expression tree by recursion: eval evaluates a node's operands
 * and combines them, and the leaves come from literals, the cursor's row or the group's keys and
 * results in EvalContext. NULL is carried along as a third truth value beside true and false. LIKE
 * folds the case of text and pattern, splits the pattern into tokens and matches them. Function
 * calls go to callFunction, whose functions call back into eval for their arguments. No state is
 * kept between calls.
 */
#include "SqlEval.h"

#include "JetDatabase.h"
#include "SqlFunctions.h"
#include "SqlValue.h"

#include <string>

namespace mzsf::jet::sql {

namespace {

Variant boolV(bool b)
{
    return Variant(b);
}

// Wildcards: * and % any run, ? and _ one character, # one digit, [abc] [!a-z] a set.
// Matched on code points, so a character outside the BMP is one character.
using U32 = std::u32string;

// Only the ASCII digits count, so # does not match the digits of other scripts.
bool isDigit32(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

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
                // A dash makes a range only with a character on both sides: "a-c" is a range,
                // while in "a-" or "-a" the dash stands for itself. A range uses three characters,
                // two skipped here and one by the loop.
                if (k + 2 < set.size() && set[k + 1] == U'-') {
                    in = c >= set[k] && c <= set[k + 2];
                    k += 2;
                } else {
                    in = set[k] == c;
                }
            }
            return in != negated;
        }
        // Any has no single character to test; likeMatch handles it without calling this.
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
            // A run such as "**" becomes one token, since a second "any run" adds nothing to the
            // first.
            if (!out.empty() && out.back().kind == LikeToken::Any)
                continue;
            t.kind = LikeToken::Any;
        } else if (c == U'?' || c == U'_') {
            t.kind = LikeToken::One;
        } else if (c == U'#') {
            t.kind = LikeToken::Digit;
        } else if (c == U'[' && p.find(U']', i + 1) != U32::npos) {
            // Reached only when a closing bracket exists; everything up to it belongs to the set,
            // wildcards included.
            const size_t close = p.find(U']', i + 1);
            t.kind = LikeToken::Set;
            t.set = p.substr(i + 1, close - i - 1);
            // A lone "^" is kept as a character, so "[^]" matches a caret.
            if (!t.set.empty() && (t.set[0] == U'!' || (t.set[0] == U'^' && t.set.size() > 1))) {
                t.negated = true;
                t.set.erase(0, 1);
            }
            i = close;
        } else {
            // A "[" that is never closed also lands here and matches itself.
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
    // Matching "aab" with "*ab": the star is noted with mark 0, "a" matches, then "b" fails on the
    // second "a". The star takes one more character (mark 1), and "ab" matches from there to the
    // end.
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
    // The text is used up, so what is left of the pattern may only be an "any run", which also
    // matches nothing.
    while (j < p.size() && p[j].kind == LikeToken::Any)
        ++j;
    return j == p.size();
}

// Applied to text and pattern alike, so sets are folded too and "[A-C]" also accepts "b".
U32 folded(const QString &s)
{
    const QList<uint> u = s.toCaseFolded().toUcs4();
    return U32(u.begin(), u.end());
}

} // namespace

// The context must hold what the tree refers to: cur for Column nodes, keys and aggs for GroupRef
// and AggRef. None of these pointers is checked here.
Variant eval(const Expr &e, const EvalContext &c)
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
        // Any unary operator but NOT is computed as 0 - v.
        return arithmetic(QStringLiteral("-"), Variant(0), v);
    }
    case Expr::Binary: {
        const QString &op = e.name;
        if (op == QLatin1String("AND")) {
            // FALSE decides AND even beside NULL, so a NULL on the left still needs the right
            // side. A false left side returns before the right one is evaluated.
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
            // The mirror of AND: TRUE decides, and NULL OR FALSE is NULL.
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
            // Unlike the comparisons, joining text gives NULL only when both sides are NULL.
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
    // Gives true or false, never NULL, whatever the operand.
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
        // A match wins over a NULL in the list, but without a match a NULL leaves the answer open:
        // 3 IN (3, NULL) is true, 3 IN (1, NULL) is NULL, and so is 3 NOT IN (1, NULL).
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
    case Expr::Call: return callFunction(e, c);
    }
    return Variant();
}

} // namespace mzsf::jet::sql
