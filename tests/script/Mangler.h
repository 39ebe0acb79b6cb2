#pragma once

#include <QString>

#include <cstdint>
#include <cstring>

// Damages programs at random, and the same way every run: one to four edits, each removing a
// few characters, inserting one or overwriting one from the given alphabet.
class Mangler {
public:
    Mangler(std::uint32_t seed, const char *alphabet)
        : m_seed(seed), m_alphabet(alphabet), m_size(std::strlen(alphabet))
    {
    }
    unsigned next()
    {
        m_seed = m_seed * 1103515245u + 12345u;
        return (m_seed >> 16) & 0x7fff;
    }
    QString mangled(QString text)
    {
        const int edits = 1 + int(next() % 4);
        for (int k = 0; k < edits && !text.isEmpty(); ++k) {
            const int pos = int(next() % unsigned(text.size()));
            switch (next() % 3) {
            case 0: text.remove(pos, 1 + int(next() % 5)); break;
            case 1: text.insert(pos, QLatin1Char(m_alphabet[next() % m_size])); break;
            default: text[pos] = QLatin1Char(m_alphabet[next() % m_size]); break;
            }
        }
        return text;
    }

private:
    std::uint32_t m_seed;
    const char *m_alphabet;
    std::size_t m_size;
};
