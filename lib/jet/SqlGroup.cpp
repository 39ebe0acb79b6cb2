#include "SqlGroup.h"

#include "JetDatabase.h"
#include "RowProgress.h"
#include "SqlValue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace mzsf::jet::sql {

namespace {

// A key column's field as stored key bytes: a tag (null, bytes, or a Boolean, which has no
// bytes, only its flag), then a length of 4 bytes and the bytes, or the flag.
enum FieldTag : char { TagNull = 0, TagBytes = 1, TagFlag = 2 };

// Writes f as stored key bytes at out, which has room for 5 + f.size bytes; returns their count.
size_t putRawKey(char *out, const RawField &f)
{
    if (f.null) {
        out[0] = TagNull;
        return 1;
    }
    if (!f.data) {
        out[0] = TagFlag;
        out[1] = char(f.size);
        return 2;
    }
    out[0] = TagBytes;
    const std::uint32_t n = std::uint32_t(f.size);
    std::memcpy(out + 1, &n, 4);
    std::memcpy(out + 5, f.data, n);
    return 5 + n;
}

void appendRawKey(std::string &key, const RawField &f)
{
    const size_t at = key.size();
    key.resize(at + 5 + size_t(std::max(f.size, 0)));
    key.resize(at + putRawKey(key.data() + at, f));
}

// The field of one key column in stored key bytes made by appendRawKey, from at on.
RawField storedField(std::string_view raw, size_t &at)
{
    RawField f;
    switch (raw[at++]) {
    case TagNull: break;
    case TagFlag:
        f.null = false;
        f.size = raw[at++];
        break;
    default: {
        std::uint32_t n;
        std::memcpy(&n, raw.data() + at, 4);
        at += 4;
        f.data = reinterpret_cast<const std::uint8_t *>(raw.data() + at);
        f.size = int(n);
        f.null = false;
        at += n;
    }
    }
    return f;
}

// The rows of cur into the groups of table (not Grouping::StoredBytesMerged); tick(n) for
// every n rows read.
template <typename Tick> void addRows(const ScanPlan &plan, JetTableCursor &cur, GroupTable &table, Tick &&tick)
{
    const SelectStmt &st = plan.st;
    const std::vector<AggSpec> &aggs = table.aggs();
    const Grouping grouping = table.grouping();
    EvalContext ctx;
    ctx.cur = &cur;
    std::string raw;
    std::vector<Variant> keyValues(st.groupBy.size());
    auto evalKeys = [&] {
        for (size_t i = 0; i < st.groupBy.size(); ++i)
            keyValues[i] = eval(*st.groupBy[i], ctx);
    };
    while (cur.next()) {
        tick(1);
        if (st.where && !truthy(eval(*st.where, ctx)))
            continue;
        std::byte *block;
        if (grouping == Grouping::Values) {
            if (!st.groupBy.empty())
                evalKeys();
            block = table.block(table.groupFor(keyValues));
        } else {
            raw.clear();
            for (int c : plan.keyCols)
                appendRawKey(raw, cur.raw(c));
            const std::uint32_t h = hashBytes(raw);
            block = table.findStored(raw, h);
            if (!block) {
                evalKeys();
                block = table.addStored(raw, h, table.groupFor(keyValues, raw));
            }
        }
        for (const AggSpec &a : aggs)
            aggUpdate(block, a, ctx);
    }
}

// The rows of cur into the groups of a table grouped by stored bytes alone, whose aggregates
// read stored fields alone (Grouping::StoredBytesMerged), where the keys are many: each
// row's fields found by places worked out once, and a few dozen rows at a time, their keys
// and fields copied, then hashed, then looked up, so that the lookups of rows, which miss
// the cache in a large table, do not wait for each other.
template <typename Tick>
void addRowsInBatches(const ScanPlan &plan, JetTableCursor &cur, GroupTable &table, Tick &&tick)
{
    constexpr size_t kBatch = 32;
    const Expr *where = plan.st.where.get();
    const std::vector<AggSpec> &aggs = table.aggs();
    const size_t perRow = aggs.size();
    // A copy of a stored field: counts need its null flag, direct sums at most 8 bytes.
    struct Field {
        std::uint8_t bytes[8];
        bool null;
    };
    std::vector<Field> fields(kBatch * perRow);
    std::vector<JetTableCursor::Place> keyPlaces, aggPlaces;
    for (int c : plan.keyCols)
        keyPlaces.push_back(cur.place(c));
    for (const AggSpec &a : aggs)
        aggPlaces.push_back(cur.place(std::max(a.column, 0)));
    // Room for a batch of the longest keys: a field lies within a page.
    const size_t longestKey = plan.keyCols.size() * 5 + size_t(cur.pageSize());
    std::vector<char> keys(kBatch * longestKey);
    size_t keyAt[kBatch + 1];
    std::uint32_t hashes[kBatch];
    EvalContext ctx;
    ctx.cur = &cur;
    bool more = true;
    while (more) {
        size_t n = 0, used = 0;
        while (n < kBatch && (more = cur.next())) {
            tick(1);
            if (where && !truthy(eval(*where, ctx)))
                continue;
            keyAt[n] = used;
            for (const JetTableCursor::Place &p : keyPlaces)
                used += putRawKey(keys.data() + used, cur.raw(p));
            for (size_t a = 0; a < perRow; ++a) {
                Field &f = fields[n * perRow + a];
                if (aggs[a].column < 0)
                    continue;
                const RawField r = cur.raw(aggPlaces[a]);
                f.null = r.null;
                if (!r.null && aggs[a].direct != DirectArg::None)
                    std::memcpy(f.bytes, r.data, std::min<size_t>(size_t(r.size), sizeof f.bytes));
            }
            ++n;
        }
        keyAt[n] = used;
        auto key = [&](size_t i) { return std::string_view(keys.data() + keyAt[i], keyAt[i + 1] - keyAt[i]); };
        for (size_t i = 0; i < n; ++i)
            hashes[i] = hashBytes(key(i));
        for (size_t i = 0; i < n; ++i) {
            std::byte *block = table.findStored(key(i), hashes[i]);
            if (!block)
                block = table.addStored(key(i), hashes[i]);
            for (size_t a = 0; a < perRow; ++a) {
                const Field &f = fields[i * perRow + a];
                RawField r;
                if (aggs[a].column >= 0 && !f.null) {
                    r.null = false;
                    r.data = f.bytes;
                }
                aggUpdateField(block, aggs[a], r);
            }
        }
    }
}

// The groups a scan met, found by the stored bytes of their key before anything is copied
// or hashed for the group table: the few item types of a day all live here, so most rows
// cost one probe. Keys of up to kBytes bytes, read as three words whatever their length
// (the buffers they lie in have room to spare after them, see kReadSlack), so that keys of
// other lengths take no other branch; longer ones go to the group table each time. Once
// kMostKeys keys are met the scan goes on in batches (addRowsInBatches).
// For each length up to 24 bytes, the masks that keep that many bytes of three words.
struct KeyMasks {
    std::uint64_t words[25][3];
    constexpr KeyMasks() : words()
    {
        for (size_t n = 0; n <= 24; ++n)
            for (size_t w = 0; w < 3; ++w) {
                const size_t bytes = n > w * 8 ? std::min<size_t>(n - w * 8, 8) : 0;
                words[n][w] = bytes == 8 ? ~0ull : (std::uint64_t(1) << (bytes * 8)) - 1;
            }
    }
};
constexpr KeyMasks kKeyMasks{};

class KeyMemo {
public:
    static constexpr size_t kBytes = 24;
    static_assert(kBytes <= JetTableCursor::kReadSlack && kBytes < std::size(kKeyMasks.words));

    struct Key {
        std::uint64_t w[3];
        std::uint32_t sizeAndTag;
        std::uint32_t hash;
    };
    // The key of n bytes (at most kBytes) at p, with a tag that tells how they were made.
    [[gnu::always_inline]] static Key key(char tag, const std::uint8_t *p, size_t n)
    {
        const char *c = reinterpret_cast<const char *>(p);
        const std::uint64_t *const mask = kKeyMasks.words[n];
        Key k;
        k.w[0] = load64(c) & mask[0];
        k.w[1] = load64(c + 8) & mask[1];
        k.w[2] = load64(c + 16) & mask[2];
        k.sizeAndTag = std::uint32_t(n) | std::uint32_t(std::uint8_t(tag)) << 8;
        // Short: the hash lies on each row's path to its totals.
        const std::uint64_t h =
            (k.w[0] ^ (k.w[1] * 0xC2B2AE3D27D4EB4Full) ^ k.w[2] ^ k.sizeAndTag) * 0x9E3779B97F4A7C15ull;
        k.hash = std::uint32_t(h >> 32);
        return k;
    }

    KeyMemo() : m_slots(kSlots) {}

    // The block of the key, or null.
    [[gnu::always_inline]] std::byte *find(const Key &k) const
    {
        for (size_t i = k.hash >> kShift;; i = (i + 1) & (kSlots - 1)) {
            const Slot &s = m_slots[i];
            if (!s.block)
                return nullptr;
            if (((s.key.w[0] ^ k.w[0]) | (s.key.w[1] ^ k.w[1]) | (s.key.w[2] ^ k.w[2]) |
                 (s.key.sizeAndTag ^ k.sizeAndTag)) == 0)
                return s.block;
        }
    }
    // The keys are too many for the memo to pay: the scan goes on without it.
    bool full() const { return m_keys == kMostKeys; }
    void add(const Key &k, std::byte *block)
    {
        if (m_keys == kMostKeys)
            return;
        ++m_keys;
        size_t i = k.hash >> kShift;
        while (m_slots[i].block)
            i = (i + 1) & (kSlots - 1);
        m_slots[i] = {k, block};
    }

private:
    static constexpr size_t kSlots = 1024, kMostKeys = kSlots / 2;
    static constexpr int kShift = 22; // the hash's top bits pick the slot
    struct Slot {
        Key key{};
        std::byte *block = nullptr;
    };
    std::vector<Slot> m_slots;
    size_t m_keys = 0;
};

// The rows of cur into the groups of a table grouped by stored bytes alone, whose aggregates
// read stored fields alone (Grouping::StoredBytesMerged): the rows cracked where they lie in
// the page, each one's fields found by places worked out once, its group by its key's bytes.
template <typename Tick> void addStoredRows(const ScanPlan &plan, JetTableCursor &cur, GroupTable &table, Tick &&tick)
{
    const Expr *where = plan.st.where.get();
    const std::vector<AggSpec> &aggs = table.aggs();
    std::vector<JetTableCursor::Place> keyPlaces, aggPlaces;
    for (int c : plan.keyCols)
        keyPlaces.push_back(cur.place(c));
    for (const AggSpec &a : aggs)
        aggPlaces.push_back(cur.place(std::max(a.column, 0)));
    const AggSpec *const aggv = aggs.data();
    const JetTableCursor::Place *const aggp = aggPlaces.data();
    const size_t aggCount = aggs.size();
    const JetTableCursor::Place *const keyp = keyPlaces.data();
    const size_t keyCount = keyPlaces.size();
    const bool oneKey = keyCount == 1;
    // Room for the longest key: a field lies within a page.
    std::vector<char> key(keyPlaces.size() * 5 + size_t(cur.pageSize()) + JetTableCursor::kReadSlack);
    const auto *const keyBytes = reinterpret_cast<const std::uint8_t *>(key.data());
    constexpr char kMadeKey = 'K'; // the memo holds the stored key bytes, not a field's own
    KeyMemo memo;
    EvalContext ctx;
    ctx.cur = &cur;
    cur.walkRows(
        [&](const JetTableCursor::RowBytes &r) __attribute__((always_inline)) {
            tick(1);
            if (where) {
                cur.setRow(r);
                if (!truthy(eval(*where, ctx)))
                    return;
            }
            // A single key of bytes is looked up by the field itself; the stored key bytes are
            // made only for a key not met before.
            RawField field;
            size_t made = 0;
            const std::uint8_t *bytes = keyBytes;
            size_t n;
            char tag = kMadeKey;
            if (oneKey && (field = cur.raw(keyp[0], r)).data) {
                bytes = field.data;
                n = size_t(field.size);
                tag = TagBytes;
            } else {
                for (size_t k = 0; k < keyCount; ++k)
                    made += putRawKey(key.data() + made, oneKey ? field : cur.raw(keyp[k], r));
                n = made;
            }
            std::byte *block = nullptr;
            KeyMemo::Key memoKey;
            const bool memoized = n <= KeyMemo::kBytes;
            if (memoized) {
                memoKey = KeyMemo::key(tag, bytes, n);
                block = memo.find(memoKey);
            }
            if (!block) {
                if (!made)
                    made = putRawKey(key.data(), field);
                const std::string_view stored(key.data(), made);
                const std::uint32_t storedHash = hashBytes(stored);
                block = table.findStored(stored, storedHash);
                if (!block)
                    block = table.addStored(stored, storedHash);
                if (memoized)
                    memo.add(memoKey, block);
            }
            for (size_t a = 0; a < aggCount; ++a)
                aggUpdateField(block, aggv[a], aggv[a].column >= 0 ? cur.raw(aggp[a], r) : RawField());
        },
        [&memo] { return !memo.full(); });
    if (memo.full())
        addRowsInBatches(plan, cur, table, tick);
}

// The usual statistics statement, scanned with no more per row than the row's own bytes ask
// for: one key column that is neither calculated nor a Boolean; counts and direct sums of
// columns that are not calculated; no WHERE. The groups and totals are addStoredRows's.
struct QuickAgg {
    enum Op : std::uint8_t { CountAll, CountField, SumMoney, SumLong, SumShort, SumByte, SumDouble, SumSingle };
    Op op = CountAll;
    bool variable = false; // a count of a variable-width column
    std::uint8_t maskBit = 1;
    unsigned maskByte = 0;
    int rowColumn = 0;
    int offset = 0, size = 0; // fixed-width
    int varIndex = 0;
    size_t state = 0; // within a group's block
};

bool quickAgg(const AggSpec &a, const JetTableCursor &cur, QuickAgg &q)
{
    q.state = a.offset;
    if (a.fn == AggFn::CountStar)
        return true;
    const JetTableCursor::Place p = cur.place(a.column);
    q.rowColumn = p.rowColumn;
    q.maskByte = p.maskByte;
    q.maskBit = p.maskBit;
    q.offset = p.offset;
    q.size = p.size;
    q.varIndex = p.varIndex;
    using K = JetTableCursor::Place;
    if (a.fn == AggFn::Count) {
        // A Boolean is never null: its flag is its value.
        q.op = p.kind == K::Flag ? QuickAgg::CountAll : QuickAgg::CountField;
        q.variable = p.kind == K::Variable;
        return p.kind != K::Calculated;
    }
    if (p.kind != K::Fixed)
        return false;
    switch (a.direct) {
    case DirectArg::Money: q.op = QuickAgg::SumMoney; return p.size >= 8;
    case DirectArg::Long: q.op = QuickAgg::SumLong; return p.size >= 4;
    case DirectArg::Short: q.op = QuickAgg::SumShort; return p.size >= 2;
    case DirectArg::Byte: q.op = QuickAgg::SumByte; return p.size >= 1;
    case DirectArg::Double: q.op = QuickAgg::SumDouble; return p.size >= 8;
    case DirectArg::Single: q.op = QuickAgg::SumSingle; return p.size >= 4;
    case DirectArg::None: return false;
    }
    return false;
}

// A quick scan's groups: the memo in front of the group table, and the group of NULL keys.
struct QuickGroups {
    GroupTable &table;
    KeyMemo memo;
    std::vector<char> made;
    std::byte *nullBlock = nullptr;

    QuickGroups(GroupTable &t, int pageSize) : table(t), made(5 + size_t(pageSize)) {}
    // The group of a key of bytes the memo does not hold, which it holds from now on. Out of
    // line and given the bytes by value, so that the row's values stay in registers.
    [[gnu::noinline]] std::byte *groupOf(const std::uint8_t *data, int size)
    {
        RawField key;
        key.data = data;
        key.size = size;
        key.null = false;
        std::byte *block = inTable(key);
        if (size_t(size) <= KeyMemo::kBytes)
            memo.add(KeyMemo::key(TagBytes, data, size_t(size)), block);
        return block;
    }
    [[gnu::noinline]] std::byte *nullGroup()
    {
        if (!nullBlock)
            nullBlock = inTable(RawField());
        return nullBlock;
    }
    std::byte *inTable(const RawField &key)
    {
        const std::string_view stored(made.data(), putRawKey(made.data(), key));
        const std::uint32_t h = hashBytes(stored);
        std::byte *block = table.findStored(stored, h);
        return block ? block : table.addStored(stored, h);
    }
};

// How the aggregates of a quick scan are added: any of them, or the statistics statement's
// one sum of a currency column.
enum class QuickShape { Any, OneMoneySum };

template <bool VariableKey, QuickShape Shape>
[[gnu::always_inline]] inline void addQuickRow(const JetTableCursor &cur, const JetTableCursor::RowBytes &r,
                                               const JetTableCursor::Place &kp, const QuickAgg *aggs, size_t aggCount,
                                               QuickGroups &groups)
{
    const std::uint8_t *keyData = nullptr;
    int keySize = 0;
    if (kp.rowColumn < r.cols && (r.nullMask[kp.maskByte] & kp.maskBit)) {
        if constexpr (VariableKey) {
            if (kp.varIndex < r.varCols) {
                const int s = r.varOffsets[kp.varIndex];
                keyData = r.page + r.start + s;
                keySize = r.varOffsets[kp.varIndex + 1] - s;
            }
        } else {
            if (r.start + kp.offset + kp.size > r.end)
                cur.damaged();
            keyData = r.page + r.start + kp.offset;
            keySize = kp.size;
        }
    }
    std::byte *block;
    if (!keyData) [[unlikely]] {
        block = groups.nullGroup();
    } else if (size_t(keySize) <= KeyMemo::kBytes) [[likely]] {
        block = groups.memo.find(KeyMemo::key(TagBytes, keyData, size_t(keySize)));
        if (!block) [[unlikely]]
            block = groups.groupOf(keyData, keySize);
    } else {
        block = groups.groupOf(keyData, keySize);
    }
    if constexpr (Shape == QuickShape::OneMoneySum) {
        const QuickAgg &a = aggs[0];
        if (a.rowColumn < r.cols && (r.nullMask[a.maskByte] & a.maskBit)) {
            if (r.start + a.offset + 8 > r.end)
                cur.damaged();
            std::int64_t v;
            std::memcpy(&v, r.page + r.start + a.offset, 8);
            auto &sum = *reinterpret_cast<SumState *>(block + a.state);
            sum.isum += v;
            ++sum.count;
        }
        return;
    }
    for (size_t i = 0; i < aggCount; ++i) {
        const QuickAgg &a = aggs[i];
        std::byte *const state = block + a.state;
        if (a.op == QuickAgg::CountAll) {
            ++reinterpret_cast<CountState *>(state)->count;
            continue;
        }
        if (a.rowColumn >= r.cols || !(r.nullMask[a.maskByte] & a.maskBit))
            continue;
        if (a.variable) {
            if (a.varIndex < r.varCols)
                ++reinterpret_cast<CountState *>(state)->count;
            continue;
        }
        if (r.start + a.offset + a.size > r.end)
            cur.damaged();
        const std::uint8_t *p = r.page + r.start + a.offset;
        auto &sum = *reinterpret_cast<SumState *>(state);
        switch (a.op) {
        case QuickAgg::CountField: ++reinterpret_cast<CountState *>(state)->count; break;
        case QuickAgg::SumMoney: {
            std::int64_t v;
            std::memcpy(&v, p, 8);
            sum.isum += v;
            ++sum.count;
            break;
        }
        default:
            addDirect(sum,
                      a.op == QuickAgg::SumLong     ? DirectArg::Long
                      : a.op == QuickAgg::SumShort  ? DirectArg::Short
                      : a.op == QuickAgg::SumByte   ? DirectArg::Byte
                      : a.op == QuickAgg::SumDouble ? DirectArg::Double
                                                    : DirectArg::Single,
                      p);
        }
    }
}

template <bool VariableKey, QuickShape Shape, typename Tick>
void addRowsQuickly(const ScanPlan &plan, const JetTableCursor::Place &keyPlace, const std::vector<QuickAgg> &quick,
                    JetTableCursor &cur, GroupTable &table, Tick &&tick)
{
    const JetTableCursor::Place kp = keyPlace;
    const QuickAgg *const aggs = quick.data();
    const size_t aggCount = quick.size();
    QuickGroups groups(table, cur.pageSize());
    int *const offsets = cur.offsetRoom();
    const int size = cur.pageSize();
    for (;;) {
        if (const std::uint8_t *pg = cur.currentPage()) {
            // Rows that lie where their slot says, in one loop; deleted, moved and empty ones,
            // and any damage, are left to next().
            const int n = cur.slotCount(), first = 0x0E + 2 * n;
            int i = cur.nextSlot();
            const int from = i;
            // A row ends where the row of the slot before it starts.
            int end = i == 0 ? size : (JetTableCursor::le16(pg + 0x0C + 2 * i) & 0x1FFF);
            for (; i < n; ++i) {
                const std::uint16_t entry = JetTableCursor::le16(pg + 0x0E + 2 * i);
                const int start = entry & 0x1FFF;
                if ((entry & 0xC000) || start < first || start >= end || end > size)
                    break;
                JetTableCursor::RowBytes r;
                if (!cur.crackJet4(pg, start, end, offsets, r))
                    cur.damaged();
                addQuickRow<VariableKey, Shape>(cur, r, kp, aggs, aggCount, groups);
                end = start;
            }
            cur.skipTo(i);
            tick(i - from);
        }
        if (groups.memo.full()) [[unlikely]] {
            addRowsInBatches(plan, cur, table, tick);
            return;
        }
        if (!cur.next())
            return;
        tick(1);
        addQuickRow<VariableKey, Shape>(cur, cur.row(), kp, aggs, aggCount, groups);
    }
}

// The rows of cur into a table grouped by stored bytes alone: quickly where the statement
// allows it.
template <typename Tick> void addStoredRowsOf(const ScanPlan &plan, JetTableCursor &cur, GroupTable &table, Tick &&tick)
{
    using K = JetTableCursor::Place;
    bool quick = !plan.st.where && plan.keyCols.size() == 1;
    K key;
    if (quick) {
        key = cur.place(plan.keyCols[0]);
        quick = key.kind == K::Variable || key.kind == K::Fixed;
    }
    std::vector<QuickAgg> aggs(table.aggs().size());
    for (size_t i = 0; quick && i < aggs.size(); ++i)
        quick = quickAgg(table.aggs()[i], cur, aggs[i]);
    const bool oneMoneySum = aggs.size() == 1 && aggs[0].op == QuickAgg::SumMoney;
    if (!quick)
        addStoredRows(plan, cur, table, tick);
    else if (key.kind == K::Variable && oneMoneySum)
        addRowsQuickly<true, QuickShape::OneMoneySum>(plan, key, aggs, cur, table, tick);
    else if (key.kind == K::Variable)
        addRowsQuickly<true, QuickShape::Any>(plan, key, aggs, cur, table, tick);
    else
        addRowsQuickly<false, QuickShape::Any>(plan, key, aggs, cur, table, tick);
}

template <typename Tick> void groupRowsOf(const ScanPlan &plan, JetTableCursor &cur, GroupTable &table, Tick &&tick)
{
    if (table.grouping() == Grouping::StoredBytesMerged)
        addStoredRowsOf(plan, cur, table, tick);
    else
        addRows(plan, cur, table, tick);
}

// Parts of a table can be grouped side by side when the rows need no expression and every
// total adds up exactly whatever the order: counts and sums of whole numbers or currency.
// Floating-point sums stay in table order.
// Groups that keep their key values are made on the first sight of a key.
bool canScanInParts(const ScanPlan &plan, const GroupTable &table)
{
    return table.grouping() != Grouping::Values && !table.keepsValues() && !plan.st.where &&
           canMergeGroups(table.aggs());
}

int scanParts(size_t pages)
{
    // A part of less than a megabyte does not pay for its thread.
    return int(std::clamp<size_t>(std::min<size_t>(size_t(availableCpus()), pages / 256), 1, 8));
}

// Groups the table on threads side by side. The pages are handed out a piece at a time to
// whichever thread is free, so that a thread whose processor is busy with other work just
// takes fewer pieces; the pieces shrink as the pages left do, so that the threads finish
// together. Each thread groups its pieces into a table of its own and notes which of its
// groups each piece met first; those are merged piece by piece in table order, so that the
// groups are made in the order one scan of the table makes them and each keeps the
// spelling of its first row. Progress and cancelling stay on this thread.
void scanInParts(const ScanPlan &plan, JetTableCursor &cursor, GroupTable &table, int threadCount,
                 RowProgress &progress, long long rowsBefore)
{
    const size_t pages = cursor.pageListSize();
    // At least one read of the cursor's (64 pages), at most an eighth of each thread's share
    // of the pages left.
    constexpr size_t kLeastPiece = 64;
    std::vector<size_t> bounds{0};
    while (bounds.back() < pages) {
        const size_t left = pages - bounds.back();
        bounds.push_back(bounds.back() + std::min(left, std::max(kLeastPiece, left / (8 * size_t(threadCount)))));
    }
    const size_t pieces = bounds.size() - 1;
    // The groups [from, to) of worker's table that a piece met first.
    struct Piece {
        std::uint32_t worker = 0, from = 0, to = 0;
    };
    std::vector<Piece> met(pieces);
    struct Worker {
        std::unique_ptr<JetTableCursor> cur;
        std::unique_ptr<GroupTable> table;
        std::exception_ptr error;
        size_t errorPiece = 0;
    };
    std::vector<Worker> work(static_cast<size_t>(threadCount));
    for (Worker &w : work) {
        w.cur = cursor.part(0, 0);
        w.table = std::make_unique<GroupTable>(table.aggs(), plan.keyCols.size(), table.grouping(), false);
    }
    std::atomic<size_t> nextPiece{0};
    // The first piece that failed: the pieces after it need not be read.
    std::atomic<size_t> failed{pieces};
    std::atomic<long long> rowsRead{rowsBefore};
    std::atomic<bool> stop{false};
    int running = threadCount;
    std::mutex m;
    std::condition_variable done;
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
    for (size_t k = 0; k < work.size(); ++k)
        threads.emplace_back([&, k] {
            Worker &w = work[k];
            size_t piece = 0;
            try {
                long long n = 0, told = 0;
                auto tick = [&](long long rows) {
                    n += rows;
                    if (n - told >= 0x4000) {
                        rowsRead += n - told;
                        told = n;
                        if (stop)
                            throw EAbort(QString());
                    }
                };
                while ((piece = nextPiece.fetch_add(1)) < pieces && piece < failed) {
                    w.cur->readPart(cursor, bounds[piece], bounds[piece + 1]);
                    const auto before = std::uint32_t(w.table->size());
                    groupRowsOf(plan, *w.cur, *w.table, tick);
                    met[piece] = {std::uint32_t(k), before, std::uint32_t(w.table->size())};
                }
                rowsRead += n - told;
            } catch (...) {
                w.error = std::current_exception();
                w.errorPiece = piece;
                size_t first = failed;
                while (piece < first && !failed.compare_exchange_weak(first, piece)) {}
            }
            const std::lock_guard lock(m);
            --running;
            done.notify_one();
        });
    for (;;) {
        {
            std::unique_lock lock(m);
            if (done.wait_for(lock, std::chrono::milliseconds(5), [&running] { return running == 0; }))
                break;
        }
        progress.rowsSoFar(rowsRead);
    }
    // The first failure in table order is the statement's.
    const Worker *failure = nullptr;
    for (const Worker &w : work)
        if (w.error && (!failure || w.errorPiece < failure->errorPiece))
            failure = &w;
    if (failure)
        std::rethrow_exception(failure->error);
    // A thread's table is given back once the last of its pieces is merged.
    std::vector<size_t> lastPiece(work.size());
    for (size_t i = 0; i < pieces; ++i)
        lastPiece[met[i].worker] = i;
    for (size_t i = 0; i < pieces; ++i) {
        Worker &w = work[met[i].worker];
        table.merge(*w.table, met[i].from, met[i].to);
        if (lastPiece[met[i].worker] == i)
            w.table.reset();
    }
}
} // namespace

void scanGroups(const ScanPlan &plan, JetTableCursor &cursor, GroupTable &table, RowProgress &progress)
{
    const size_t pages = cursor.pageListSize();
    // Text keys need the collation once the rows are read; a table of a megabyte or more
    // takes longer to read than the collation to open.
    for (int c : plan.keyCols)
        if (const int type = cursor.columns()[size_t(c)].type; pages >= 256 && (type == JetText || type == JetMemo)) {
            loadCollationAhead();
            break;
        }
    if (canScanInParts(plan, table) && scanParts(pages) > 1) {
        // The first pages alone show whether the groups are few enough for parts to pay.
        // Parts that collate make the collation key of every group they meet, so the groups
        // must be few. Else each part's groups are merged one by one afterwards, about twice
        // the work of a row each: the keys must repeat (which also keeps the parts' tables
        // from holding most of the table's keys a second time), and the groups the first
        // pages show, met again by every part, must be few beside the rows a part saves.
        constexpr size_t kSample = 256;
        long long rows = 0;
        auto head = cursor.part(0, kSample);
        groupRowsOf(plan, *head, table, [&](long long n) {
            rows += n;
            progress.rowsRead(n);
        });
        auto rest = cursor.part(kSample, pages);
        const int parts = scanParts(pages - kSample);
        const double rowsLeft = double(rows) * double(pages - kSample) / double(kSample);
        const double groups = double(table.size());
        const bool pays = table.grouping() == Grouping::StoredBytesMerged
                              ? groups * 4 < double(rows) * 3 && groups * 2 * parts < rowsLeft * (1 - 1.0 / parts)
                              : groups * 64 < double(rows);
        if (pays && parts > 1)
            scanInParts(plan, *rest, table, parts, progress, rows);
        else
            groupRowsOf(plan, *rest, table, [&](long long n) { progress.rowsRead(n); });
    } else {
        groupRowsOf(plan, cursor, table, [&](long long n) { progress.rowsRead(n); });
    }
}

bool canMergeGroups(const std::vector<AggSpec> &aggs)
{
    for (const AggSpec &a : aggs) {
        const bool exact = (a.fn == AggFn::Sum || a.fn == AggFn::Avg) && a.direct != DirectArg::None &&
                           (a.sum == SumKind::Int || a.sum == SumKind::Currency);
        if (!(a.fn == AggFn::CountStar || (a.fn == AggFn::Count && a.column >= 0) || exact))
            return false;
    }
    return true;
}

namespace {

// Gives each aggregate its place in a group's block; returns the bytes the states take.
size_t placeStates(std::vector<AggSpec> &aggs)
{
    size_t at = 0;
    for (AggSpec &a : aggs) {
        a.offset = at;
        at += (stateSize(a) + 15) & ~size_t(15);
    }
    return std::max<size_t>(at, 16);
}

} // namespace

GroupTable::GroupTable(std::vector<AggSpec> aggs, size_t keyCount, Grouping grouping, bool keepValues)
    : m_aggs(std::move(aggs)), m_keyCount(keyCount), m_grouping(grouping), m_keepValues(keepValues),
      m_stride(placeStates(m_aggs)),
      // For StoredBytesMerged the record is the block: states, number, then the bytes.
      m_stored(grouping == Grouping::StoredBytesMerged ? m_stride + 4 : sizeof(std::byte *))
{
    for (const AggSpec &a : m_aggs)
        m_holdsValues = m_holdsValues || holdsValue(a);
}

GroupTable::~GroupTable()
{
    if (m_holdsValues)
        for (std::uint32_t g = 0; g < size(); ++g)
            for (const AggSpec &a : m_aggs)
                destroyState(block(g), a);
}

std::uint32_t GroupTable::groupFor(const std::vector<Variant> &keyValues, std::string_view raw)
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

std::uint32_t GroupTable::newGroup(std::string_view key, std::uint32_t h, std::string_view raw)
{
    const std::uint32_t g = m_groups.insert(key, h, 0);
    // States and spelling side by side: the rows are made from one place in memory.
    std::byte *b = static_cast<std::byte *>(m_arena.allocate(m_stride + 8 + raw.size()));
    constructStates(b);
    const std::uint32_t n = std::uint32_t(raw.size());
    std::memcpy(b + m_stride, &g, 4);
    std::memcpy(b + m_stride + 4, &n, 4);
    if (!raw.empty())
        std::memcpy(b + m_stride + 8, raw.data(), raw.size());
    m_blocks.push_back(b);
    return g;
}

std::byte *GroupTable::addStored(std::string_view raw, std::uint32_t hash, std::uint32_t g)
{
    std::byte *p = m_stored.insert(raw, hash);
    if (m_grouping == Grouping::StoredBytesMerged) {
        constructStates(p);
        const std::uint32_t n = std::uint32_t(m_stored.size() - 1);
        std::memcpy(p + m_stride, &n, 4);
        return p;
    }
    std::memcpy(p, &m_blocks[g], sizeof(std::byte *));
    return m_blocks[g];
}

void GroupTable::merge(const GroupTable &part, std::uint32_t first, std::uint32_t end)
{
    for (std::uint32_t g = first; g < end; ++g) {
        const std::byte *from = part.block(g);
        std::byte *into;
        if (m_grouping == Grouping::StoredBytesMerged) {
            const std::string_view raw = part.firstRaw(from);
            const std::uint32_t h = hashBytes(raw);
            into = findStored(raw, h);
            if (!into)
                into = addStored(raw, h);
        } else {
            const std::string_view key = part.m_groups.key(g);
            const std::uint32_t h = hashBytes(key);
            std::uint32_t found = m_groups.find(key, h);
            if (found == ByteKeyMap::npos)
                found = newGroup(key, h, part.firstRaw(from));
            into = m_blocks[found];
        }
        mergeStates(into, from, m_aggs);
    }
}

std::vector<std::byte *> GroupTable::finish(const JetTableCursor &cur, const std::vector<int> &keyCols)
{
    std::vector<std::byte *> out;
    if (m_grouping != Grouping::StoredBytesMerged) {
        const std::vector<std::uint32_t> order = orderedEntries(m_groups);
        m_groups.dropIndex();
        m_stored.dropIndex();
        out.reserve(order.size());
        for (std::uint32_t g : order)
            out.push_back(m_blocks[g]);
        return out;
    }
    m_stored.dropIndex();
    // The collation key of each group's stored bytes, then the groups in key order, those
    // of equal keys next to each other in the order they were made. Many keys are made in
    // parts side by side, each part into an arena of its own.
    const size_t n = m_stored.size();
    std::vector<std::string_view> keys(n);
    const int parts = n >= 16384 ? std::min(availableCpus(), 8) : 1;
    std::vector<Arena> keyBytes(static_cast<size_t>(parts));
    inParallel(parts, [&](int k) {
        std::string key;
        for (size_t g = n * size_t(k) / size_t(parts), end = n * size_t(k + 1) / size_t(parts); g < end; ++g) {
            const std::string_view raw = firstRaw(m_stored.payload(g));
            key.clear();
            size_t at = 0;
            for (int c : keyCols)
                appendKeyPart(key, cur.decode(c, storedField(raw, at)));
            char *copy = static_cast<char *>(keyBytes[size_t(k)].allocate(key.size()));
            std::memcpy(copy, key.data(), key.size());
            keys[g] = {copy, key.size()};
        }
    });
    std::vector<char> same;
    const std::vector<std::uint32_t> order = keyOrder(keys, &same);
    out.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        std::byte *first = m_stored.payload(order[i]);
        while (i + 1 < order.size() && same[i + 1])
            mergeStates(first, m_stored.payload(order[++i]), m_aggs);
        out.push_back(first);
    }
    return out;
}

void GroupedRows::load(const std::byte *block, const JetTableCursor &cur)
{
    if (table->keepsValues()) {
        const Variant *v = table->values(table->groupOf(block));
        std::copy(v, v + keys.size(), keys.begin());
    } else {
        // Decoded from the stored bytes of the group's first row: that row's spelling.
        const std::string_view raw = table->firstRaw(block);
        size_t at = 0;
        for (size_t k = 0; k < keyCols.size(); ++k)
            keys[k] = cur.decode(keyCols[k], storedField(raw, at));
    }
    const std::vector<AggSpec> &specs = table->aggs();
    for (size_t a = 0; a < specs.size(); ++a)
        aggs[a] = aggResult(block, specs[a]);
}

} // namespace mzsf::jet::sql
