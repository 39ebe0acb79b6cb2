#include "GroupIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <thread>

#include <sched.h>

#include <unicode/ucol.h>

namespace mzsf::jet {

// ---------------------------------------------------------------------------------------

void *Arena::allocate(size_t size)
{
    // Sizes go up to the next multiple of 16, so 1 takes 16 bytes and 17 takes 32, and what
    // follows stays aligned.
    size = (std::max<size_t>(size, 1) + 15) & ~size_t(15); // never a null pointer, even for nothing
    if (size > m_left) {
        // Blocks grow with the arena, so a big result takes few of them.
        const size_t block = std::max(size, std::clamp<size_t>(m_total / 4, 64 * 1024, 16 * 1024 * 1024));
        // What was left in the previous block is given up, but the block itself stays, so earlier
        // pointers remain valid. make_unique also clears the new memory to zero.
        m_blocks.push_back(std::make_unique<std::byte[]>(block));
        m_next = m_blocks.back().get();
        m_left = block;
        m_total += block;
    }
    void *p = m_next;
    m_next += size;
    m_left -= size;
    return p;
}

namespace {

// The high and low halves of the 128-bit product, folded.
std::uint64_t fold(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return std::uint64_t(m) ^ std::uint64_t(m >> 64);
}

} // namespace

// Counts the processors this process may run on, which can be fewer than the machine has. If the
// system does not tell, the answer is 1.
int availableCpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return 1;
}

// Runs job(0) on the calling thread and the other parts on threads of their own, and returns when
// all have ended. With one part or fewer, job(0) still runs, without any thread. If several parts
// throw, the one with the lowest number is reported.
void inParallel(int parts, const std::function<void(int part)> &job)
{
    std::vector<std::exception_ptr> errors(size_t(std::max(parts, 1)));
    auto run = [&](int k) {
        try {
            job(k);
        } catch (...) {
            // An exception leaving a thread would end the program. Each part writes only its own
            // place, so no lock is needed.
            errors[size_t(k)] = std::current_exception();
        }
    };
    {
        // jthread joins when destroyed, so the end of this block waits for every part; only then
        // may `errors` be read.
        std::vector<std::jthread> threads;
        for (int k = 1; k < parts; ++k)
            threads.emplace_back(run, k);
        run(0);
    }
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
}

std::uint32_t hashBytes(std::string_view bytes)
{
    // Sixteen bytes at a time through a 128-bit multiply; the last words overlap the ones
    // before rather than being read byte by byte, since keys are short and hashed once per row.
    constexpr std::uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull, k2 = 0x8ebc6af09c88c6e3ull;
    const char *p = bytes.data();
    size_t n = bytes.size();
    // The length goes into the seed, so keys that load the same words but differ in length still
    // hash apart.
    std::uint64_t h = k2 ^ (std::uint64_t(n) * k0);
    std::uint64_t a = 0, b = 0;
    if (n > 16) {
        // Stops with 1 to 16 bytes left. For 20 bytes one round runs, then the last two words are
        // read from offsets 4 and 12, inside the key.
        for (; n > 16; p += 16, n -= 16)
            h = fold(load64(p) ^ k0, load64(p + 8) ^ h);
        a = load64(p + n - 16);
        b = load64(p + n - 8);
    } else if (n >= 8) {
        a = load64(p);
        b = load64(p + n - 8);
    } else if (n >= 4) {
        a = load32(p);
        b = load32(p + n - 4);
    } else if (n > 0) {
        // First, middle and last byte: for one to three bytes that covers them all.
        a = (std::uint64_t(static_cast<unsigned char>(p[0])) << 16) |
            (std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8) | static_cast<unsigned char>(p[n - 1]);
    }
    h = fold(a ^ k1, b ^ h);
    return std::uint32_t(fold(h ^ k0, k1 ^ std::uint64_t(bytes.size())));
}

// Returns the start of the record, or null if the key is not there. A record is the payload, then
// the key's length in four bytes, then the key. The search goes from slot to slot until a free
// one, which exists because insert keeps at least half of them free.
std::byte *KeyRecords::find(std::string_view key, std::uint32_t hash) const
{
    if (m_slots.empty())
        return nullptr;
    // The table has 64 slots and only ever doubles, so the mask does the work of a remainder.
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot s = m_slots[i];
        if (!s.ref)
            return nullptr;
        // The full hash is compared first, so the record's memory is read only for a likely match.
        if (s.hash == hash) {
            std::byte *p = at(s.ref - 1);
            std::uint32_t n;
            std::memcpy(&n, p + m_payload, 4);
            if (n == key.size() && sameBytes(reinterpret_cast<const char *>(p + m_payload + 4), key.data(), n))
                return p;
        }
    }
}

// Slots are placed again by their stored hash, without reading a key. The records do not move, so
// pointers to them stay valid.
void KeyRecords::grow()
{
    std::vector<Slot> table(m_slots.empty() ? 64 : m_slots.size() * 2);
    const size_t mask = table.size() - 1;
    for (const Slot &s : m_slots) {
        if (!s.ref)
            continue;
        size_t i = s.hash & mask;
        while (table[i].ref)
            i = (i + 1) & mask;
        table[i] = s;
    }
    m_slots = std::move(table);
}

std::byte *KeyRecords::insert(std::string_view key, std::uint32_t hash)
{
    if ((m_order.size() + 1) * 2 > m_slots.size())
        grow();
    const size_t need = (m_payload + 4 + key.size() + 15) & ~size_t(15);
    if (m_chunks.empty() || m_chunkUsed + need > m_chunkSize) {
        // Chunks grow with the table, so a big result takes few of them; a handle reaches
        // 4096 chunks of at most 16 MB.
        if (m_chunks.size() >= (size_t(1) << (32 - kPlaceBits)) || need > kMaxChunk)
            throw std::bad_alloc();
        m_chunkSize = std::max(need, std::clamp<size_t>(m_chunkSize * 2, 64 * 1024, kMaxChunk));
        m_chunks.emplace_back(new std::byte[m_chunkSize]);
        m_chunkUsed = 0;
    }
    const std::uint32_t handle = std::uint32_t(((m_chunks.size() - 1) << kPlaceBits) | (m_chunkUsed / 16));
    std::byte *p = m_chunks.back().get() + m_chunkUsed;
    m_chunkUsed += need;
    const std::uint32_t n = std::uint32_t(key.size());
    std::memcpy(p + m_payload, &n, 4);
    if (n)
        std::memcpy(p + m_payload + 4, key.data(), n);
    m_order.push_back(handle);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].ref)
        i = (i + 1) & mask;
    m_slots[i] = {hash, handle + 1};
    return p;
}

// ---------------------------------------------------------------------------------------

namespace {

// The first byte of each part. Its value is also the order between kinds: nulls, numbers, dates,
// text, then bytes.
enum Rank : char { RankNull = 0, RankNumber = 1, RankDate = 2, RankText = 3, RankBytes = 4 };
enum NumberForm : char { Exact = 'E', Floating = 'D' };

// The collation QCollator uses for Chinese (PRC) at case-insensitive strength, opened
// directly for its sort keys as bytes: those hash and order without a comparison call.
UCollator *openCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator *c = ucol_open("zh_CN", &status);
    if (U_FAILURE(status))
        return nullptr;
    // ICU calls do nothing when handed a failed status, so it is reset each time and one refused
    // attribute does not block the next. Secondary strength ignores case but not accents; with
    // numeric collation off, "10" comes before "9"; non-ignorable makes spaces and punctuation
    // count.
    ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(c, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return c;
}

// The collation as opened once for the process; never closed, so that a thread that opened
// it ahead (loadCollationAhead) owns nothing that must be given back at exit. Null when it
// cannot be opened.
const UCollator *openedCollator()
{
    static const UCollator *const c = openCollator();
    return c;
}

// A collator may serve one thread only: each thread's is a copy of the one opened, which
// costs little beside opening it.
const UCollator *collator()
{
    struct Holder {
        UCollator *c = nullptr;
        Holder()
        {
            UErrorCode status = U_ZERO_ERROR;
            if (const UCollator *opened = openedCollator()) {
                c = ucol_clone(opened, &status);
                if (U_FAILURE(status))
                    c = nullptr;
            }
        }
        ~Holder()
        {
            if (c)
                ucol_close(c);
        }
    };
    static thread_local Holder h;
    return h.c;
}

void appendSortKey(std::string &key, const QString &s)
{
    const UCollator *c = collator();
    const size_t at = key.size();
    // A first guess: 31 bytes for five characters. If it is too small, ICU returns the size it
    // needs and the second round fits.
    size_t room = 16 + size_t(s.size()) * 3;
    for (;;) {
        key.resize(at + room);
        const int n = c ? ucol_getSortKey(c, reinterpret_cast<const UChar *>(s.constData()), int(s.size()),
                                          reinterpret_cast<std::uint8_t *>(key.data() + at), int(room))
                        : 0;
        if (n <= 0) {
            // No collator: code units in order, in bytes that are never zero, then the end mark.
            key.resize(at);
            for (QChar ch : s) {
                const char16_t u = ch.unicode();
                // Six, five and five bits, each plus one: "A" (0x41) becomes 1, 3, 2. Zero stays
                // free for the end mark that compareKeys searches for.
                key.push_back(char(1 + (u >> 10)));
                key.push_back(char(1 + ((u >> 5) & 31)));
                key.push_back(char(1 + (u & 31)));
            }
            key.push_back('\0');
            return;
        }
        if (size_t(n) <= room) {
            key.resize(at + size_t(n)); // with its closing zero byte
            return;
        }
        room = size_t(n);
    }
}

void appendRaw(std::string &key, const void *p, size_t n)
{
    key.append(static_cast<const char *>(p), n);
}

void appendExact(std::string &key, Decimal d)
{
    // Keys are matched as bytes, so equal numbers of different scale must first be brought to one
    // form.
    d = d.normalized();
    key.push_back(Exact);
    appendRaw(key, &d.mantissa, sizeof d.mantissa);
    key.push_back(char(d.scale));
}

// NaN has many bit patterns and zero has two; each is reduced to one, or equal values would end up
// in separate groups.
double canonicalDouble(double d)
{
    if (std::isnan(d))
        return std::numeric_limits<double>::quiet_NaN();
    return d == 0 ? 0.0 : d;
}

struct Number {
    bool exact = false;
    Decimal dec;
    double dbl = 0;
};

// Reads what appendKeyPart wrote after the rank byte and leaves `i` at the next part. The layout
// must match appendExact and the floating case.
Number readNumber(std::string_view k, size_t &i)
{
    Number n;
    if (k[i++] == Exact) {
        n.exact = true;
        std::memcpy(&n.dec.mantissa, k.data() + i, sizeof n.dec.mantissa);
        i += sizeof n.dec.mantissa;
        n.dec.scale = static_cast<unsigned char>(k[i++]);
    } else {
        std::memcpy(&n.dbl, k.data() + i, 8);
        i += 8;
    }
    return n;
}

// A total order on doubles: NaN after every number.
int compareDoubles(double x, double y)
{
    const bool nx = std::isnan(x), ny = std::isnan(y);
    if (nx || ny)
        return nx == ny ? 0 : (nx ? 1 : -1);
    return x < y ? -1 : x > y;
}

int compareNumbers(const Number &a, const Number &b)
{
    if (a.exact && b.exact)
        return compare(a.dec, b.dec);
    if (!a.exact && !b.exact)
        return compareDoubles(a.dbl, b.dbl);
    // Exact against floating compares as doubles; on a tie the exact one comes first, which
    // keeps the order strict.
    const int c = compareDoubles(a.exact ? a.dec.toDouble() : a.dbl, b.exact ? b.dec.toDouble() : b.dbl);
    // An exact 0.5 and a floating 0.5 have different bytes and so are different keys; calling them
    // equal here would contradict the lookup.
    return c ? c : (a.exact ? -1 : 1);
}

} // namespace

void loadCollationAhead()
{
    // On one processor the thread would only take turns with the statement.
    if (availableCpus() < 2)
        return;
    // Joined at exit, should it still be opening the collation then.
    static std::jthread opener([] { openedCollator(); });
}

void appendKeyPart(std::string &key, const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Null: key.push_back(RankNull); return;
    case Variant::Type::String:
        key.push_back(RankText);
        appendSortKey(key, v.stringValue());
        return;
    case Variant::Type::DateTime: {
        key.push_back(RankDate);
        const double d = canonicalDouble(v.doubleValue());
        appendRaw(key, &d, 8);
        return;
    }
    case Variant::Type::Bytes: {
        key.push_back(RankBytes);
        const std::uint32_t n = std::uint32_t(v.bytesValue().size());
        appendRaw(key, &n, 4);
        appendRaw(key, v.bytesValue().constData(), n);
        return;
    }
    case Variant::Type::Bool:
        key.push_back(RankNumber);
        appendExact(key, Decimal::fromInt(v.boolValue() ? -1 : 0));
        return;
    case Variant::Type::Int:
        key.push_back(RankNumber);
        appendExact(key, Decimal::fromInt(v.intValue()));
        return;
    case Variant::Type::Currency:
        key.push_back(RankNumber);
        appendExact(key, Decimal::fromCurrency(v.currencyValue()));
        return;
    case Variant::Type::Decimal:
        key.push_back(RankNumber);
        appendExact(key, v.decimalValue());
        return;
    case Variant::Type::Double: {
        key.push_back(RankNumber);
        const double d = canonicalDouble(v.doubleValue());
        // A whole number is the same group as the same integer of an exact type.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
            appendExact(key, Decimal::fromInt(std::int64_t(d)));
            return;
        }
        key.push_back(Floating);
        appendRaw(key, &d, 8);
        return;
    }
    }
}

// Returns -1, 0 or 1; the first part that differs decides. Both keys must come from appendKeyPart,
// since lengths and end marks are taken from the bytes unchecked.
int compareKeys(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char ra = a[i++], rb = b[j++];
        if (ra != rb)
            return ra < rb ? -1 : 1;
        int c = 0;
        switch (ra) {
        case RankNull: break;
        case RankNumber: {
            const Number x = readNumber(a, i), y = readNumber(b, j);
            c = compareNumbers(x, y);
            break;
        }
        case RankDate: {
            double x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + j, 8);
            i += 8;
            j += 8;
            c = compareDoubles(x, y);
            break;
        }
        case RankText: {
            // Sort keys end with their only zero byte, which also sorts a prefix first.
            const size_t ea = a.find('\0', i) + 1, eb = b.find('\0', j) + 1;
            // The lengths include the closing zero. memcmp compares unsigned bytes, as sort keys
            // require.
            const size_t la = ea - i, lb = eb - j;
            c = std::memcmp(a.data() + i, b.data() + j, std::min(la, lb));
            if (!c)
                c = la < lb ? -1 : la > lb;
            i = ea;
            j = eb;
            break;
        }
        default: {
            std::uint32_t la, lb;
            std::memcpy(&la, a.data() + i, 4);
            std::memcpy(&lb, b.data() + j, 4);
            i += 4;
            j += 4;
            // The shared length is compared first; if that is equal, the shorter value comes
            // first.
            c = std::memcmp(a.data() + i, b.data() + j, std::min(la, lb));
            if (!c)
                c = la < lb ? -1 : la > lb;
            i += la;
            j += lb;
            break;
        }
        }
        if (c)
            return c < 0 ? -1 : 1;
    }
    // One key has run out: the one with parts left comes later, and two that end together are
    // equal.
    return (i < a.size()) - (j < b.size());
}

std::vector<std::uint32_t> keyOrder(const std::vector<std::string_view> &keys, std::vector<char> *sameAsBefore)
{
    // The rank and the first sort-key bytes of a leading text key, big-endian, settle most
    // comparisons without touching the keys; a key that is one text part alone compares
    // as bytes after that.
    struct Item {
        std::uint64_t p0, p1;
        const char *key;
        std::uint32_t size; // with the top bit set: one text part alone
        std::uint32_t pos;
    };
    constexpr std::uint32_t kTextOnly = 0x80000000u;
    std::vector<Item> items(keys.size());
    for (std::uint32_t e = 0; e < keys.size(); ++e) {
        const std::string_view k = keys[e];
        size_t end = k.empty() ? 0 : 1;
        bool textOnly = false;
        if (!k.empty() && k[0] == RankText) {
            end = std::min(k.find('\0', 1) + 1, k.size());
            textOnly = end == k.size();
        }
        std::uint64_t p[2] = {0, 0};
        for (size_t b = 0; b < 16; ++b)
            p[b / 8] = (p[b / 8] << 8) | (b < end ? static_cast<unsigned char>(k[b]) : 0u);
        items[e] = {p[0], p[1], k.data(), std::uint32_t(k.size()) | (textOnly ? kTextOnly : 0u), e};
    }
    auto compareItems = [](const Item &x, const Item &y) {
        if (x.p0 != y.p0)
            return x.p0 < y.p0 ? -1 : 1;
        if (x.p1 != y.p1)
            return x.p1 < y.p1 ? -1 : 1;
        if (x.size & y.size & kTextOnly) {
            const std::uint32_t lx = x.size & ~kTextOnly, ly = y.size & ~kTextOnly;
            const int c = std::memcmp(x.key, y.key, std::min(lx, ly));
            return c ? c : (lx < ly ? -1 : lx > ly);
        }
        return compareKeys({x.key, x.size & ~kTextOnly}, {y.key, y.size & ~kTextOnly});
    };
    auto less = [&compareItems](const Item &x, const Item &y) {
        const int c = compareItems(x, y);
        return c ? c < 0 : x.pos < y.pos;
    };
    // Many keys are sorted in parts side by side, then merged; the order is the same, since
    // no two items compare equal.
    const int parts = items.size() >= 65536 ? std::min(availableCpus(), 8) : 1;
    if (parts > 1) {
        std::vector<size_t> bounds;
        for (int k = 0; k <= parts; ++k)
            bounds.push_back(items.size() * size_t(k) / size_t(parts));
        inParallel(parts, [&](int k) {
            std::sort(items.begin() + std::ptrdiff_t(bounds[size_t(k)]),
                      items.begin() + std::ptrdiff_t(bounds[size_t(k) + 1]), less);
        });
        for (size_t width = 1; width < size_t(parts); width *= 2) {
            const size_t pairs = (size_t(parts) + 2 * width - 1) / (2 * width);
            inParallel(int(pairs), [&](int k) {
                const size_t a = size_t(k) * 2 * width, m = std::min(a + width, size_t(parts)),
                             b = std::min(a + 2 * width, size_t(parts));
                if (m < b)
                    std::inplace_merge(items.begin() + std::ptrdiff_t(bounds[a]),
                                       items.begin() + std::ptrdiff_t(bounds[m]),
                                       items.begin() + std::ptrdiff_t(bounds[b]), less);
            });
        }
    } else {
        std::sort(items.begin(), items.end(), less);
    }
    std::vector<std::uint32_t> out(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        out[i] = items[i].pos;
    if (sameAsBefore) {
        sameAsBefore->assign(items.size(), 0);
        for (size_t i = 1; i < items.size(); ++i) {
            const Item &x = items[i - 1], &y = items[i];
            (*sameAsBefore)[i] =
                x.p0 == y.p0 && x.p1 == y.p1 && x.size == y.size && std::memcmp(x.key, y.key, x.size & ~kTextOnly) == 0;
        }
    }
    return out;
}

// The entry numbers of the map in key order: the first element is the entry with the smallest key.
// The views point to the map's own bytes, so it must not change meanwhile.
std::vector<std::uint32_t> orderedEntries(const ByteKeyMap &map)
{
    std::vector<std::string_view> keys(map.size());
    for (std::uint32_t e = 0; e < map.size(); ++e)
        keys[e] = map.key(e);
    return keyOrder(keys);
}

} // namespace mzsf::jet
