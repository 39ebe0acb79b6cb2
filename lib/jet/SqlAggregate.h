#pragma once

#include "JetDatabase.h"
#include "SqlAst.h"
#include "SqlEval.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
// The states of counts and of sums that are not decimal, here so that a scan adds a row's
// fields to them inline.
struct CountState {
    std::int64_t count = 0;
};
struct SumState {
    __int128 isum = 0;
    double fsum = 0;
    std::int64_t count = 0; // also says whether any value was summed
};
inline void addDirect(SumState &s, DirectArg d, const std::uint8_t *p)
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

// Adds a row by the stored field of the aggregate's column: for COUNT(*), and for counts
// and direct sums of a column (a.column >= 0).
inline void aggUpdateField(std::byte *block, const AggSpec &a, const RawField &f)
{
    void *state = block + a.offset;
    if (a.fn == AggFn::CountStar || a.fn == AggFn::Count) {
        if (a.fn == AggFn::CountStar || !f.null)
            ++static_cast<CountState *>(state)->count;
    } else if (!f.null) {
        addDirect(*static_cast<SumState *>(state), a.direct, f.data);
    }
}

Variant aggResult(const std::byte *block, const AggSpec &a);
// Adds the states of one group's block to another's. Only counts and exact direct sums are
// merged (see canScanInParts).
void mergeStates(std::byte *into, const std::byte *from, const std::vector<AggSpec> &aggs);

} // namespace mzsf::jet::sql
