/*
 * Decides at compile time which operand types go together and what type results. A binary operator
 * yields an OperatorRule whose shape tells the compiler which of the other fields to read, and
 * nullopt means the types do not fit. A Variant operand is mostly let through, since its real type
 * is known only when the script runs. The functions keep no state, so they can be called in any
 * order.
 */
#include "script/TypeRules.h"

namespace mzsf::script::detail {

// Variant is not included, so callers that accept it test for it separately; Boolean is not a
// number here either.
bool isNumeric(ST t)
{
    return t == ST::Integer || t == ST::Float || t == ST::Currency || t == ST::DateTime;
}

bool assignable(ST target, ST src)
{
    if (src == ST::Void)
        return false;
    // Arrays and records fit only their own kind or a Variant. A Set target is settled here too,
    // so an Integer cannot be assigned to a set, although a set can go into an Integer below.
    if (target == ST::Array || target == ST::Record || target == ST::Set || src == ST::Array || src == ST::Record)
        return target == src || target == ST::Variant || src == ST::Variant;
    if (src == ST::Set) // flags for report objects
        return target == ST::Integer || target == ST::Variant;
    if (target == ST::Variant || src == ST::Variant || target == src)
        return true;
    // Widening only: an Integer goes into a Float, but a Float does not go into an Integer without
    // an explicit conversion.
    if ((target == ST::Float || target == ST::Currency || target == ST::DateTime) && isNumeric(src))
        return true;
    return false;
}

QString incompatible(ST a, ST b)
{
    return QStringLiteral("Incompatible types: '%1' and '%2'").arg(QLatin1String(stName(a)), QLatin1String(stName(b)));
}

namespace {

// Sets, or a set combined with flags read from a report object.
std::optional<ST> setOperands(ST a, ST b)
{
    // At least one operand must be a Set; this picks the other one. Set with Set gives Set, Set
    // with Integer gives Variant, and Set with String gives nullopt.
    ST other = a == ST::Set ? b : a;
    if (other != ST::Set && other != ST::Variant && other != ST::Integer)
        return std::nullopt;
    return other == ST::Set ? ST::Set : ST::Variant;
}

} // namespace

std::optional<OperatorRule> binaryRule(Tok op, ST a, ST b)
{
    // Comes before the Variant test, so that a Variant on the other side cannot let these two
    // through.
    if (a == ST::Void || b == ST::Void || a == ST::Exception || b == ST::Exception)
        return std::nullopt;
    const bool var = a == ST::Variant || b == ST::Variant;
    ST arith = ST::Integer;
    // The first match wins, in the order DateTime, Float, Currency, Integer: Integer with Currency
    // gives Currency, and Currency with Float gives Float. The value means something only when
    // both operands are numeric.
    if (a == ST::DateTime || b == ST::DateTime)
        arith = ST::DateTime;
    else if (a == ST::Float || b == ST::Float)
        arith = ST::Float;
    else if (a == ST::Currency || b == ST::Currency)
        arith = ST::Currency;
    OperatorRule rule;
    switch (op) {
    case Tok::Plus:
    case Tok::Minus:
    case Tok::Star:
        rule.fn = op == Tok::Plus ? opAdd : op == Tok::Minus ? opSub : opMul;
        // Must precede the Variant branch, which would accept a set with any partner type once the
        // other is checked less strictly; setOperands() applies the set rules instead.
        if (a == ST::Set || b == ST::Set) {
            auto t = setOperands(a, b);
            if (!t)
                return std::nullopt;
            rule.result = *t;
        } else if (var) {
            rule.result = ST::Variant;
        } else if (op == Tok::Plus && a == ST::String && b == ST::String) {
            rule.result = ST::String;
        } else if (isNumeric(a) && isNumeric(b)) {
            // The difference of two dates is a number of days; a product of dates is no date.
            bool days = (op == Tok::Minus && a == ST::DateTime && b == ST::DateTime) ||
                        (op == Tok::Star && arith == ST::DateTime);
            // A date plus an Integer stays a DateTime, while a date minus a date, or a date times
            // 2, becomes a Float.
            rule.result = days ? ST::Float : arith;
        } else {
            return std::nullopt;
        }
        return rule;
    case Tok::Slash:
        if (!var && !(isNumeric(a) && isNumeric(b)))
            return std::nullopt;
        rule.fn = opDivide;
        // Float even for two Integers, so 7 / 2 is typed as a Float; whole-number division is div.
        rule.result = ST::Float;
        return rule;
    case Tok::KwDiv:
    case Tok::KwMod:
    case Tok::KwShl:
    case Tok::KwShr:
        if ((a != ST::Integer && a != ST::Variant) || (b != ST::Integer && b != ST::Variant))
            return std::nullopt;
        rule.fn = op == Tok::KwDiv ? opIntDiv : op == Tok::KwMod ? opMod : op == Tok::KwShl ? opShl : opShr;
        // Shifts are typed Integer even with a Variant operand, unlike div and mod.
        rule.result = var && (op == Tok::KwDiv || op == Tok::KwMod) ? ST::Variant : ST::Integer; // Null stays Null
        return rule;
    case Tok::KwAnd:
    case Tok::KwOr:
    case Tok::KwXor: {
        // Both operands must fit the same reading, so Boolean with Integer fails both tests, while
        // two Variants pass both and leave the choice to run time.
        bool boolOk = (a == ST::Boolean || a == ST::Variant) && (b == ST::Boolean || b == ST::Variant);
        bool intOk = (a == ST::Integer || a == ST::Variant) && (b == ST::Integer || b == ST::Variant);
        if (!boolOk && !intOk)
            return std::nullopt;
        // Without a Variant the tests above have made a and b equal, so either one names the
        // result.
        rule.result = var ? ST::Variant : a;
        if (op == Tok::KwXor) {
            rule.fn = opXor;
        } else {
            // fn stays null for this shape, so the caller must look at shape before using it.
            rule.shape = OperatorRule::ShortCircuit;
            rule.isOr = op == Tok::KwOr;
        }
        return rule;
    }
    case Tok::Eq:
    case Tok::Ne:
    case Tok::Lt:
    case Tok::Gt:
    case Tok::Le:
    case Tok::Ge: {
        // Numbers compare across types, such as Integer with Float, but a String does not compare
        // with a number unless one side is a Variant. Sets allow =, <>, <= and >=; objects allow
        // only = and <>.
        bool ok = var || (a == ST::String && b == ST::String) || (isNumeric(a) && isNumeric(b)) ||
                  (a == ST::Boolean && b == ST::Boolean) ||
                  (a == ST::Set && b == ST::Set && op != Tok::Lt && op != Tok::Gt) ||
                  (a == ST::Object && b == ST::Object && (op == Tok::Eq || op == Tok::Ne));
        if (!ok)
            return std::nullopt;
        rule.shape = OperatorRule::Comparison;
        rule.compare = op == Tok::Eq   ? CompareNode::Eq
                       : op == Tok::Ne ? CompareNode::Ne
                       : op == Tok::Lt ? CompareNode::Lt
                       : op == Tok::Gt ? CompareNode::Gt
                       : op == Tok::Le ? CompareNode::Le
                                       : CompareNode::Ge;
        rule.result = ST::Boolean;
        return rule;
    }
    default: return std::nullopt;
    }
}

std::optional<ST> unaryRule(Tok op, ST t)
{
    // Any operator other than not is treated as a sign and needs a number or a Variant. The
    // operand's type is also the result's, so not on an Integer stays Integer.
    bool ok =
        op == Tok::KwNot ? t == ST::Variant || t == ST::Boolean || t == ST::Integer : t == ST::Variant || isNumeric(t);
    if (!ok)
        return std::nullopt;
    return t;
}

} // namespace mzsf::script::detail
