/*
 * Computes SQL aggregates over raw byte blocks, in which each AggSpec owns a small state at its
 * own offset. A state goes through stateSize for its room, constructState, one aggUpdate per row,
 * aggResult, and at last destroyState. The spec's function and sum kind choose the state's type,
 * and nothing in the block records that choice, so the same spec must be used throughout.
 * mergeStates adds one block's counts and integer totals to another's.
 */
#include "SqlAggregate.h"

#include "JetDatabase.h"
#include "SqlValue.h"

#include <cstring>
#include <new>

namespace mzsf::jet::sql {

using db::FieldType;

namespace {

// The count takes in non-null values only, and zero makes the result NULL. destroyState runs no
// destructor for this type, so it must not come to own memory.
struct DecimalState {
    Decimal dsum;
    std::int64_t count = 0;
};
struct ValueState {
    // NULL is a legal value here for First and Last, so the flag, not the value, tells whether a
    // row was seen.
    Variant v;
    bool any = false;
};

// Expects a non-null v, as the count goes up before the value is looked at.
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
        // An Int sum can fill both totals: integers go to isum and Doubles to fsum, and aggResult
        // joins them.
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
            // isum counts ten-thousandths, so 1.5 adds 15000. A value that coerce does not turn
            // into Currency is rescaled to four places instead.
            const Variant c = coerce(asNumber(v), TypeInfo{FieldType::Currency});
            s.isum += c.type() == Variant::Type::Currency ? c.currencyValue().units : toDec(c).rescaled(4).mantissa;
        }
        break;
    default: s.fsum += asNumber(v).toDouble(); break;
    }
}

} // namespace

// Must name the same type for a spec as constructState builds, or neighbouring states would
// overlap.
size_t stateSize(const AggSpec &a)
{
    switch (a.fn) {
    case AggFn::CountStar:
    case AggFn::Count: return sizeof(CountState);
    case AggFn::Sum:
    case AggFn::Avg: return a.sum == SumKind::Decimal ? sizeof(DecimalState) : sizeof(SumState);
    case AggFn::Min:
    case AggFn::Max:
    case AggFn::First:
    case AggFn::Last: return sizeof(ValueState);
    }
    return 0;
}

// True for the states that keep a Variant, which are the ones needing their destructor run.
bool holdsValue(const AggSpec &a)
{
    switch (a.fn) {
    case AggFn::CountStar:
    case AggFn::Count:
    case AggFn::Sum:
    case AggFn::Avg: return false;
    case AggFn::Min:
    case AggFn::Max:
    case AggFn::First:
    case AggFn::Last: return true;
    }
    return false;
}

// Builds the state in place; the offset must suit the alignment of the type chosen here.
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
    case AggFn::Min:
    case AggFn::Max:
    case AggFn::First:
    case AggFn::Last: new (s) ValueState; break;
    }
}

void destroyState(std::byte *block, const AggSpec &a)
{
    if (holdsValue(a))
        reinterpret_cast<ValueState *>(block + a.offset)->~ValueState();
}

void aggUpdate(std::byte *block, const AggSpec &a, const EvalContext &ctx)
{
    void *state = block + a.offset;
    switch (a.fn) {
    case AggFn::CountStar: ++static_cast<CountState *>(state)->count; return;
    case AggFn::Count:
        // With a column number the raw field is counted without evaluating an expression.
        if (a.column >= 0)
            aggUpdateField(block, a, ctx.cur->raw(a.column));
        else if (!eval(*a.arg, ctx).isNull())
            ++static_cast<CountState *>(state)->count;
        return;
    case AggFn::Sum:
    case AggFn::Avg: {
        if (a.direct != DirectArg::None) {
            aggUpdateField(block, a, ctx.cur->raw(a.column));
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
        // The first row wins even if its value is NULL, because the flag is set regardless.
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
        // NULLs leave the flag unset, so a group of nothing but NULLs yields NULL.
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

// Leaves the state unchanged. With no rows a count gives 0 and the other functions give NULL.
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
        // 10^29: a sum whose mantissa has 30 digits or more, whatever its scale, goes to
        // overflow().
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
            // 2 and 0.5 give the Double 2.5; with nothing in fsum the result stays an integer.
            if (s.fsum != 0)
                return Variant(double(s.isum) + s.fsum);
            // The range is checked on the final total only, not while adding.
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
        // Division truncates toward zero, so the remainder decides the rounding: 25 units over 10
        // values stay at 2, while 35 over 10 go from 3 to 4. The direction comes from isum because
        // q can be 0: -7 over 10 gives -1.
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

// Both blocks must be built from the same specs. Anything but a count is read as SumState and only
// isum and count are added, so pass only sums and averages whose total lies wholly in isum.
void mergeStates(std::byte *into, const std::byte *from, const std::vector<AggSpec> &aggs)
{
    for (const AggSpec &a : aggs) {
        if (a.fn == AggFn::CountStar || a.fn == AggFn::Count) {
            reinterpret_cast<CountState *>(into + a.offset)->count +=
                reinterpret_cast<const CountState *>(from + a.offset)->count;
        } else {
            auto &x = *reinterpret_cast<SumState *>(into + a.offset);
            const auto &y = *reinterpret_cast<const SumState *>(from + a.offset);
            x.isum += y.isum;
            x.count += y.count;
        }
    }
}

} // namespace mzsf::jet::sql
