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
                    destroyState(b, a);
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

// The groups of a grouped statement in key order, turned into rows one at a time.
struct GroupedRows {
    std::unique_ptr<GroupTable> table;
    std::vector<std::uint32_t> order;
    std::vector<int> keyCols;
    std::vector<Variant> keys, aggs;

    // Makes keys and aggs those of group g.
    void load(std::uint32_t g, const JetTableCursor &cur);
};

// What the scan of a grouped statement needs to know of it. rawKeys: every key is a plain
// column, so a row's group is found by the stored bytes of its key before any collation key
// is made.
struct ScanPlan {
    const SelectStmt &st;
    bool rawKeys;
    const std::vector<int> &keyCols;
};

// Reads the rows of cursor that pass the WHERE clause into the groups of table, in parts side
// by side where the totals allow it and the groups are few.
void scanGroups(const ScanPlan &plan, JetTableCursor &cursor, GroupTable &table, RowProgress &progress);

} // namespace mzsf::jet::sql
