#pragma once

#include "SqlAst.h"
#include "SqlEval.h"

#include <cstddef>
#include <cstdint>

namespace mzsf::jet {
struct RawField;
}

namespace mzsf::jet::sql {

// The aggregate functions of a grouped statement. Each group keeps one block of memory
// holding the state of every aggregate at its offset; a row updates the states, and the
// results are read from them once the scan is done.

// The kinds of state; each aggregate's row in the function table names its kind. The
// switches over them name every kind, so that the compiler points at each place a new kind
// needs its code.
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

size_t stateSize(const AggSpec &a);
// MIN, MAX, FIRST and LAST keep a value, which must be destroyed with the block.
bool holdsValue(const AggSpec &a);
void constructState(std::byte *block, const AggSpec &a);
void destroyState(std::byte *block, const AggSpec &a);

// Adds the row ctx stands on.
void aggUpdate(std::byte *block, const AggSpec &a, const EvalContext &ctx);
// Adds a row by the stored field of the aggregate's column: for COUNT(*), and for counts
// and direct sums of a column (a.column >= 0).
void aggUpdateField(std::byte *block, const AggSpec &a, const RawField &f);
Variant aggResult(const std::byte *block, const AggSpec &a);
// Adds the states of one group's block to another's. Only counts and exact direct sums are
// merged (see canScanInParts).
void mergeStates(std::byte *into, const std::byte *from, const std::vector<AggSpec> &aggs);

} // namespace mzsf::jet::sql
