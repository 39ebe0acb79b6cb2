#include "SqlGroup.h"

#include "JetDatabase.h"
#include "RowProgress.h"
#include "SqlValue.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include <sched.h>

namespace mzsf::jet::sql {

namespace {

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

// The rows of cur into the groups of table; tick() once per row read.
template <typename Tick>
void addRows(const ScanPlan &plan, JetTableCursor &cur, GroupTable &table, Tick &&tick)
{
    const SelectStmt &st = plan.st;
    const std::vector<AggSpec> &aggs = table.aggs();
    EvalContext ctx;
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
            gi = ByteKeyMap::npos;
            if (plan.rawKeys) {
                raw.clear();
                for (int c : plan.keyCols)
                    appendRawKey(raw, cur.raw(c));
                h = hashBytes(raw);
                gi = table.findRaw(raw, h);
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

// Groups the table in parts, one thread each, and merges the parts in table order, so every
// group keeps the spelling of its first row. Progress and cancelling stay on this thread.
void scanInParts(const ScanPlan &plan, JetTableCursor &cursor, GroupTable &table, int parts, RowProgress &progress,
                 long long rowsBefore)
{
    struct Part {
        std::unique_ptr<JetTableCursor> cur;
        std::unique_ptr<GroupTable> table;
        std::exception_ptr error;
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
                addRows(plan, *p.cur, *p.table, [&] {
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
    for (Part &p : work) {
        GroupTable &t = *p.table;
        for (std::uint32_t g = 0; g < t.size(); ++g)
            mergeStates(table.block(table.adopt(t.key(g), t.firstRaw(g))), t.block(g), table.aggs());
        p.table.reset();
    }
}

} // namespace

void scanGroups(const ScanPlan &plan, JetTableCursor &cursor, GroupTable &table, RowProgress &progress)
{
    const size_t pages = cursor.pageListSize();
    if (canScanInParts(plan, table.aggs()) && scanParts(pages) > 1) {
        // The first pages alone show whether the groups are few enough for parts to pay:
        // each part makes the collation keys of every group it meets.
        constexpr size_t kSample = 256;
        long long rows = 0;
        auto head = cursor.part(0, kSample);
        addRows(plan, *head, table, [&] {
            ++rows;
            progress.rowRead();
        });
        auto rest = cursor.part(kSample, pages);
        if (table.size() * 64 < size_t(rows) && scanParts(pages - kSample) > 1)
            scanInParts(plan, *rest, table, scanParts(pages - kSample), progress, rows);
        else
            addRows(plan, *rest, table, [&] { progress.rowRead(); });
    } else {
        addRows(plan, cursor, table, [&] { progress.rowRead(); });
    }
}

void GroupedRows::load(std::uint32_t g, const JetTableCursor &cur)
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

} // namespace mzsf::jet::sql
