#pragma once

#include "core/Variant.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mzsf::jet {

// Bump allocation in large blocks: keys and group states of a statement live as long as its
// result and are freed all at once, not one malloc per group.
class Arena {
public:
    Arena() = default;
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    // Aligned to 16 bytes; never moves.
    void *allocate(size_t size);
    size_t bytes() const { return m_total; }

private:
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::byte *m_next = nullptr;
    size_t m_left = 0;
    size_t m_total = 0;
};

std::uint32_t hashBytes(std::string_view bytes);

// Byte strings to numbers, by open addressing with linear probing. Entries keep their
// insertion order; keys are copied into an arena.
class ByteKeyMap {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    std::uint32_t find(std::string_view key, std::uint32_t hash) const;
    // The key must not be present. Returns the new entry's number.
    std::uint32_t insert(std::string_view key, std::uint32_t hash, std::uint32_t value);

    size_t size() const { return m_entries.size(); }
    std::string_view key(std::uint32_t entry) const { return {m_entries[entry].data, m_entries[entry].size}; }
    std::uint32_t value(std::uint32_t entry) const { return m_entries[entry].value; }
    // Frees the lookup table; entries and keys stay readable, find no longer works.
    void dropIndex() { std::vector<Slot>().swap(m_slots); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0; // entry number + 1; 0 is free
    };
    struct Entry {
        const char *data;
        std::uint32_t size;
        std::uint32_t value;
    };
    void grow();

    std::vector<Slot> m_slots;
    std::vector<Entry> m_entries;
    Arena m_arena;
};

// Group keys in a form that compares, hashes and orders as the engine groups: one part per
// key value. Text becomes its sort key at the engine's collation (Chinese PRC, letter case
// and width ignored), so keys that collate equal are the same bytes; numbers become their
// exact value with trailing zeros dropped.
void appendKeyPart(std::string &key, const Variant &value);

// Order of two keys made by appendKeyPart: NULL first, then numbers, dates, text, binary.
int compareKeys(std::string_view a, std::string_view b);

// Numbers of the keys in map in key order.
std::vector<std::uint32_t> orderedEntries(const ByteKeyMap &map);

} // namespace mzsf::jet
