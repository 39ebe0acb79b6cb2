#pragma once

#include "GroupIndex.h"
#include "SqlAggregate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mzsf::jet {
class JetTableCursor;
}

namespace mzsf::jet::sql {

class RowProgress;

// How a grouped statement finds a row's group.
enum class Grouping {
    // By the key values, made for each row (expressions).
    Values,
    // By the stored bytes of the key columns; a row with bytes not seen before makes the
    // collation key of its values, which finds or makes the group.
    StoredBytes,
    // By the stored bytes alone, the collation keys made once the scan is done: keys with
    // other bytes that collate equal are merged then. Only where merging gives the totals
    // the table order gives (see canMergeGroups) and the bytes decode on their own.
    StoredBytesMerged,
};

// True when the aggregates of groups can be added up in any order to the same result:
// counts, and sums of whole numbers or currency read from the row.
bool canMergeGroups(const std::vector<AggSpec> &aggs);

// The groups of a statement. Each has a block: the states of its aggregates, its number,
// then the stored bytes of its first row's key as a length of 4 bytes and the bytes. Where
// those bytes do not decode on their own (long values) or are not read (Grouping::Values),
// the key values of each group are kept instead.
class GroupTable {
public:
    GroupTable(std::vector<AggSpec> aggs, size_t keyCount, Grouping grouping, bool keepValues);
    GroupTable(const GroupTable &) = delete;
    GroupTable &operator=(const GroupTable &) = delete;
    ~GroupTable();

    const std::vector<AggSpec> &aggs() const { return m_aggs; }
    Grouping grouping() const { return m_grouping; }
    bool keepsValues() const { return m_keepValues; }
    size_t size() const { return m_grouping == Grouping::StoredBytesMerged ? m_stored.size() : m_blocks.size(); }
    // The block of group g, by number.
    std::byte *block(std::uint32_t g) const
    {
        return m_grouping == Grouping::StoredBytesMerged ? m_stored.payload(g) : m_blocks[g];
    }

    // The group whose key is keyValues, made when new; raw is the stored bytes of the key,
    // kept with a new group as its first row's spelling. Not for StoredBytesMerged.
    std::uint32_t groupFor(const std::vector<Variant> &keyValues, std::string_view raw = {});

    // The block of the group of these stored key bytes, or null when they were not seen.
    std::byte *findStored(std::string_view raw, std::uint32_t hash) const
    {
        std::byte *p = m_stored.find(raw, hash);
        if (!p || m_grouping == Grouping::StoredBytesMerged)
            return p;
        std::byte *b;
        std::memcpy(&b, p, sizeof b);
        return b;
    }
    // Bytes not seen before: for StoredBytesMerged a new group, its block returned; else
    // they now lead to group g.
    std::byte *addStored(std::string_view raw, std::uint32_t hash, std::uint32_t g = 0);

    // Adds the states of the groups [first, end) of part, a table of the same statement, as
    // if this one had read the rows that made them after its own: groups new here are made
    // in that order.
    void merge(const GroupTable &part, std::uint32_t first, std::uint32_t end);

    // The blocks of the groups in key order; the lookup tables are no longer needed after
    // this. For StoredBytesMerged the keys are made here, from the stored bytes as cur
    // decodes them, and groups of keys that collate equal are merged, the first one made
    // keeping its spelling.
    std::vector<std::byte *> finish(const JetTableCursor &cur, const std::vector<int> &keyCols);

    std::uint32_t groupOf(const std::byte *block) const
    {
        std::uint32_t g;
        std::memcpy(&g, block + m_stride, 4);
        return g;
    }
    const Variant *values(std::uint32_t g) const { return m_values.data() + size_t(g) * m_keyCount; }
    std::string_view firstRaw(const std::byte *block) const
    {
        std::uint32_t n;
        std::memcpy(&n, block + m_stride + 4, 4);
        return {reinterpret_cast<const char *>(block + m_stride + 8), n};
    }

private:
    std::uint32_t newGroup(std::string_view key, std::uint32_t h, std::string_view raw);
    void constructStates(std::byte *b) const
    {
        for (const AggSpec &a : m_aggs)
            constructState(b, a);
    }

    std::vector<AggSpec> m_aggs;
    size_t m_keyCount;
    Grouping m_grouping;
    bool m_keepValues;
    bool m_holdsValues = false;
    size_t m_stride = 16;
    ByteKeyMap m_groups; // collation keys; entry n is group n (not for StoredBytesMerged)
    // Stored key bytes: to a block pointer, or for StoredBytesMerged the blocks themselves.
    KeyRecords m_stored;
    std::vector<std::byte *> m_blocks;
    std::vector<Variant> m_values;
    Arena m_arena;
    std::string m_canon;
};

// The groups of a grouped statement in key order, turned into rows one at a time.
struct GroupedRows {
    std::unique_ptr<GroupTable> table;
    std::vector<std::byte *> order;
    std::vector<int> keyCols;
    std::vector<Variant> keys, aggs;

    // Makes keys and aggs those of the group of block.
    void load(const std::byte *block, const JetTableCursor &cur);
};

// What the scan of a grouped statement needs to know of it: keyCols are the key columns
// where the table groups by stored bytes.
struct ScanPlan {
    const SelectStmt &st;
    const std::vector<int> &keyCols;
};

// Reads the rows of cursor that pass the WHERE clause into the groups of table, in parts side
// by side where the totals allow it and the groups are few.
void scanGroups(const ScanPlan &plan, JetTableCursor &cursor, GroupTable &table, RowProgress &progress);

} // namespace mzsf::jet::sql
