#pragma once

#include "core/Variant.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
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

inline std::uint64_t load64(const char *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline std::uint32_t load32(const char *p)
{
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Keys are short and compared once per row: whole words, the last one overlapping.
inline bool sameBytes(const char *a, const char *b, size_t n)
{
    if (n >= 8) {
        const char *const lastA = a + n - 8, *const lastB = b + n - 8;
        for (; a < lastA; a += 8, b += 8)
            if (load64(a) != load64(b))
                return false;
        return load64(lastA) == load64(lastB);
    }
    if (n >= 4)
        return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

std::uint32_t hashBytes(std::string_view bytes);

// Processors this thread may run on.
int availableCpus();
// Runs job(0) … job(parts - 1), each on a thread of its own (the caller's among them), and
// rethrows the first failure by part number once all are done.
void inParallel(int parts, const std::function<void(int part)> &job);

// Byte keys of a fixed-size payload each, found by their bytes: open addressing with linear
// probing over 32-bit record handles. A record is the payload, the key's length as 4 bytes,
// then the key; records lie in insertion order in large chunks and never move, so a payload
// stays where insert() put it.
class KeyRecords {
public:
    explicit KeyRecords(size_t payload) : m_payload(payload) {}
    KeyRecords(const KeyRecords &) = delete;
    KeyRecords &operator=(const KeyRecords &) = delete;

    // The payload of key, or null.
    std::byte *find(std::string_view key, std::uint32_t hash) const;
    // Adds key, which must not be present; its payload is left for the caller to fill.
    std::byte *insert(std::string_view key, std::uint32_t hash);

    size_t size() const { return m_order.size(); }
    // The payload of the record inserted n-th.
    std::byte *payload(size_t n) const { return at(m_order[n]); }
    std::string_view key(const std::byte *payload) const
    {
        std::uint32_t n;
        std::memcpy(&n, payload + m_payload, 4);
        return {reinterpret_cast<const char *>(payload + m_payload + 4), n};
    }
    // Frees the lookup table; the records stay, find no longer works.
    void dropIndex() { std::vector<Slot>().swap(m_slots); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t ref = 0; // handle + 1; 0 is free
    };
    // A handle is the chunk number in the top 12 bits and the record's place in it, in
    // 16-byte steps, below.
    static constexpr int kPlaceBits = 20;
    static constexpr size_t kMaxChunk = size_t(16) << kPlaceBits;
    std::byte *at(std::uint32_t handle) const
    {
        return m_chunks[handle >> kPlaceBits].get() + size_t(handle & ((1u << kPlaceBits) - 1)) * 16;
    }
    void grow();

    size_t m_payload;
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_order; // handles in insertion order
    std::vector<std::unique_ptr<std::byte[]>> m_chunks;
    size_t m_chunkSize = 0, m_chunkUsed = 0;
};

// Byte strings to numbers, numbered in insertion order.
class ByteKeyMap {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    std::uint32_t find(std::string_view key, std::uint32_t hash) const
    {
        const std::byte *p = m_records.find(key, hash);
        return p ? word(p, 0) : npos;
    }
    // The key must not be present. Returns the new entry's number.
    std::uint32_t insert(std::string_view key, std::uint32_t hash, std::uint32_t value)
    {
        std::byte *p = m_records.insert(key, hash);
        const std::uint32_t entry = std::uint32_t(m_records.size() - 1);
        std::memcpy(p, &entry, 4);
        std::memcpy(p + 4, &value, 4);
        return entry;
    }

    size_t size() const { return m_records.size(); }
    std::string_view key(std::uint32_t entry) const { return m_records.key(m_records.payload(entry)); }
    std::uint32_t value(std::uint32_t entry) const { return word(m_records.payload(entry), 4); }
    // Frees the lookup table; entries and keys stay readable, find no longer works.
    void dropIndex() { m_records.dropIndex(); }

private:
    static std::uint32_t word(const std::byte *p, size_t at)
    {
        std::uint32_t w;
        std::memcpy(&w, p + at, 4);
        return w;
    }
    KeyRecords m_records{8}; // entry number, value
};

// Group keys in a form that compares, hashes and orders as the engine groups: one part per
// key value. Text becomes its sort key at the engine's collation (Chinese PRC, letter case
// and width ignored), so keys that collate equal are the same bytes; numbers become their
// exact value with trailing zeros dropped.
void appendKeyPart(std::string &key, const Variant &value);
// For a statement that is going to make keys of text: opens the collation on a thread of its
// own, where there is a processor to spare, while the statement reads the table.
void loadCollationAhead();

// Order of two keys made by appendKeyPart: NULL first, then numbers, dates, text, binary.
int compareKeys(std::string_view a, std::string_view b);

// Positions of keys made by appendKeyPart in key order; equal keys in the order given. With
// sameAsBefore, also which of them (by place in the order) equal the key before them.
std::vector<std::uint32_t> keyOrder(const std::vector<std::string_view> &keys,
                                    std::vector<char> *sameAsBefore = nullptr);

// Numbers of the keys in map in key order.
std::vector<std::uint32_t> orderedEntries(const ByteKeyMap &map);

} // namespace mzsf::jet
