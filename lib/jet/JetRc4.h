#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace mzsf::jet {

// RC4 as the file format uses it: a 4-byte key (a 32-bit number, little-endian) and the
// key stream XORed onto the bytes. The header's fields from 0x18 are masked with the fixed
// key below; an encrypted database encodes every page after the header with the key its
// header holds XORed with the page number.
constexpr std::uint32_t kHeaderMaskKey = 0x6B39DAC7;

struct Rc4 {
    std::uint8_t s[256];
    std::uint8_t i = 0, j = 0;

    explicit Rc4(std::uint32_t key)
    {
        const std::uint8_t k[4] = {std::uint8_t(key), std::uint8_t(key >> 8), std::uint8_t(key >> 16),
                                   std::uint8_t(key >> 24)};
        for (int n = 0; n < 256; ++n)
            s[n] = std::uint8_t(n);
        std::uint8_t x = 0;
        for (int n = 0; n < 256; ++n) {
            x = std::uint8_t(x + s[n] + k[n & 3]);
            std::swap(s[n], s[x]);
        }
    }
    void apply(std::uint8_t *p, std::size_t n);
};

// One step of a key stream: the next byte.
inline std::uint8_t rc4Step(std::uint8_t *s, std::uint8_t a, std::uint8_t &b)
{
    const std::uint8_t sa = s[a];
    b = std::uint8_t(b + sa);
    const std::uint8_t sb = s[b];
    s[a] = sb;
    s[b] = sa;
    return s[std::uint8_t(sa + sb)];
}

inline void Rc4::apply(std::uint8_t *p, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        i = std::uint8_t(i + 1);
        p[k] ^= rc4Step(s, i, j);
    }
}

// Decodes (or encodes: the same) count pages of an encrypted database in place, the first
// being page first; page 0 is never encoded. Four pages at a time, each with its own
// variables: their key streams do not depend on each other, so the processor runs them side
// by side, about twice as fast as one after the other.
inline void applyPageKeys(std::uint32_t dbKey, std::uint32_t first, std::uint32_t count, std::size_t pageSize,
                          std::uint8_t *buf)
{
    std::uint32_t k = first == 0 ? 1 : 0; // the header page stays as it is
    for (; k + 4 <= count; k += 4) {
        Rc4 r0(dbKey ^ (first + k)), r1(dbKey ^ (first + k + 1)), r2(dbKey ^ (first + k + 2)),
            r3(dbKey ^ (first + k + 3));
        std::uint8_t *p0 = buf + k * pageSize, *p1 = p0 + pageSize, *p2 = p1 + pageSize, *p3 = p2 + pageSize;
        std::uint8_t a = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0;
        for (std::size_t n = 0; n < pageSize; ++n) {
            a = std::uint8_t(a + 1);
            p0[n] ^= rc4Step(r0.s, a, b0);
            p1[n] ^= rc4Step(r1.s, a, b1);
            p2[n] ^= rc4Step(r2.s, a, b2);
            p3[n] ^= rc4Step(r3.s, a, b3);
        }
    }
    for (; k < count; ++k)
        Rc4(dbKey ^ (first + k)).apply(buf + k * pageSize, pageSize);
}

} // namespace mzsf::jet
