#pragma once

#include "SqlAggregate.h"
#include "SqlAst.h"
#include "SqlEval.h"

#include <QStringView>
#include <cstdint>
#include <span>
#include <string_view>

namespace mzsf::jet::sql {

// The functions a statement may call, one row each. The parser, the planner and the
// evaluator read what they need of a function from its row: whether it is an aggregate,
// how many arguments it takes, the type of its result and the code that computes it.

enum class FnKind : std::uint8_t { Scalar, Aggregate };

// The most arguments any function takes; a call's values are kept on the stack.
constexpr int kMaxFunctionArgs = 3;

enum FnFlag : std::uint8_t {
    NoFlags = 0,
    TakesStar = 1,  // COUNT(*): "*" stands for its one argument, and every row is counted
    NumericArg = 2, // memo, binary and GUID arguments are a type mismatch
};

struct SqlFunction {
    std::string_view name; // upper case, as the parser spells a call's name
    FnKind kind;
    int minArgs, maxArgs;
    // The result's type, from the call's typed arguments.
    TypeInfo (*resultType)(const Expr &call);
    // A scalar's value on the row c stands on; the call evaluates its own arguments, so it
    // decides what NULL and evaluation order mean for it. Null for an aggregate.
    Variant (*evaluate)(const Expr &call, const EvalContext &c);
    // An aggregate's kind of state, which SqlAggregate.cpp keeps and adds rows to; not
    // read for a scalar.
    AggFn state;
    std::uint8_t flags;

    constexpr bool isAggregate() const { return kind == FnKind::Aggregate; }
    constexpr bool has(FnFlag f) const { return (flags & f) != 0; }
};

std::span<const SqlFunction> sqlFunctions();
// The row of a call's upper-cased name, or null for a name the engine does not know.
const SqlFunction *findFunction(QStringView upperName);

inline bool isAggregateCall(const Expr &e)
{
    return e.kind == Expr::Call && e.fn && e.fn->isAggregate();
}

// The value of a call of a scalar function.
Variant callFunction(const Expr &call, const EvalContext &c);

// The type of SUM over an argument of type a, which is also how its state adds: whole
// numbers as a LargeInt, currency and decimals exactly, anything else as a double.
TypeInfo sumType(const TypeInfo &a);

} // namespace mzsf::jet::sql
