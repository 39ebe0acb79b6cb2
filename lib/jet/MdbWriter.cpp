/*
 * Builds a Jet database in memory as a list of numbered pages and writes it to disk in one go. The
 * constructor picks the format and reserves the header, usage map and catalog pages; addTable lays
 * out a table's columns, and addRow encodes a row and puts it on the table's last data page or on
 * a new one. Table definitions, usage maps, catalog rows and the header are filled in by save,
 * because they hold row counts and page numbers that are settled only then.
 */
#include "MdbWriter.h"

#include "JetDatabase.h"
#include "JetRc4.h"

#include "core/Exceptions.h"
#include "core/Text.h"

#include <QSaveFile>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace mzsf::jet {

namespace {

// Page buffers have the Jet 4 size in both formats. A Jet 3 file uses and writes just the first
// 2048 bytes of each, so code that works on a page must go by Impl::PageSize and not by the size
// of the array.
constexpr int MaxPageSize = 4096;
using Page = std::array<std::uint8_t, MaxPageSize>;

// Stores the low 16 bits, low byte first, whatever the host's byte order. Higher bits drop off, so
// a negative number ends up in two's complement: -2 is stored as FE FF.
void put16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
// Same byte order as put16, but it grows the buffer; the put functions need the bytes to exist
// already.
void app16(std::vector<std::uint8_t> &b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void app32(std::vector<std::uint8_t> &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// Never returns. The cases in encodeRow rely on this: they call bad, which ends here, and then
// store the value without another test.
[[noreturn]] void fail(const QString &message)
{
    throw Exception(message);
}

// No ColumnType leads to JetOle; the constructor sets that type by hand on the catalog's last
// column.
int jetTypeOf(ColumnType t)
{
    switch (t) {
    case ColumnType::Boolean: return JetBool;
    case ColumnType::Byte: return JetByte;
    case ColumnType::Integer: return JetInt;
    case ColumnType::Long: return JetLong;
    case ColumnType::Currency: return JetMoney;
    case ColumnType::Single: return JetFloat;
    case ColumnType::Double: return JetDouble;
    case ColumnType::DateTime: return JetDateTime;
    case ColumnType::Text: return JetText;
    case ColumnType::Memo: return JetMemo;
    case ColumnType::Decimal: return JetNumeric;
    }
    return JetText;
}

// Jet 4 text: UTF-16LE, or the compressed form where it is shorter. Compression is possible
// only when no UTF-16 unit has a zero low byte (a zero byte switches modes).
std::vector<std::uint8_t> encodeText(const QString &s, bool allowCompression)
{
    std::vector<std::uint8_t> plain;
    plain.reserve(size_t(s.size()) * 2);
    bool compressible = allowCompression && !s.isEmpty();
    for (QChar c : s) {
        plain.push_back(std::uint8_t(c.unicode()));
        plain.push_back(std::uint8_t(c.unicode() >> 8));
        // One such character makes the whole string plain: U+4E00 has the low byte 00, which would
        // be taken for a mode switch.
        if ((c.unicode() & 0xFF) == 0)
            compressible = false;
    }
    if (!compressible)
        return plain;
    // The prefix FF FE marks the compressed form, which starts out with one byte per character.
    // From here on each 00 byte switches between one and two bytes, and the flag below follows the
    // mode that holds at the end of out.
    std::vector<std::uint8_t> out{0xFF, 0xFE};
    bool compressed = true;
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        // Take the longest run of characters that are all below 0x100 or all at or above it.
        int j = i;
        const bool narrow = s[i].unicode() < 0x100;
        while (j < n && (s[j].unicode() < 0x100) == narrow)
            ++j;
        const int len = j - i;
        if (narrow) {
            // A narrow run saves one byte per character but may need a 00 to enter one-byte mode
            // and another to leave it again. Between two wide runs toggles is 2, so three
            // characters are compressed (3 + 2 bytes instead of 6) and two are left at two bytes
            // each.
            const int toggles = (compressed ? 0 : 1) + (j < n ? 1 : 0);
            const bool compress = len > toggles;
            if (compress && !compressed) {
                out.push_back(0);
                compressed = true;
            }
            for (int k = i; k < j; ++k) {
                if (compress) {
                    out.push_back(std::uint8_t(s[k].unicode()));
                } else {
                    if (compressed) {
                        out.push_back(0);
                        compressed = false;
                    }
                    out.push_back(std::uint8_t(s[k].unicode()));
                    out.push_back(0);
                }
            }
        } else {
            if (compressed) {
                out.push_back(0);
                compressed = false;
            }
            for (int k = i; k < j; ++k) {
                out.push_back(std::uint8_t(s[k].unicode()));
                out.push_back(std::uint8_t(s[k].unicode() >> 8));
            }
        }
        i = j;
    }
    // The prefix and the switches can eat up the gain: "abc" takes 5 bytes against 6 and is
    // returned compressed, while "ab" takes 4 against 4 and stays plain.
    return out.size() < plain.size() ? out : plain;
}

// Where a column's value lies in a row. A fixed column uses fixedOffset, counted from the end of
// the row's column count; any other uses varIndex, its place among the variable columns. colNum is
// also the column's bit in the row's mask.
struct WColumn {
    QString name;
    int jetType = JetText;
    int size = 0; // bytes (text: 2 per character)
    int chars = 0;
    int precision = 0, scale = 0;
    bool compressed = false;
    bool fixed = false;
    int fixedOffset = 0;
    int varIndex = 0;
    int colNum = 0;
};

// A table while it is being built. defineTable settles the columns and their totals, dataPages and
// rows grow with the rows added, and the two map pointers hold usable values only after save has
// placed the map rows.
struct WTable {
    QString name;
    bool system = false;
    std::vector<WColumn> cols;
    int numVar = 0;
    int fixedTotal = 0;
    std::uint32_t tdefPage = 0;
    std::vector<std::uint32_t> dataPages;
    std::uint32_t rows = 0;
    std::uint32_t usageMap = 0; // page << 8 | row
    std::uint32_t freeMap = 0;
};

} // namespace

struct MdbWriter::Impl {
    // Jet 4 by default; Jet 3 has smaller pages, one-byte counts and 8-bit text.
    bool jet3 = false;
    int codePage = 936;
    int PageSize = 4096;
    int RowCountOffset = 0x0C;
    int InlineMapBytes = 64; // a table's usage map row: 64 bytes in Jet 4, 128 in Jet 3
    std::uint32_t BitsPerMapPage = (4096 - 4) * 8;
    int MaxMapRanges = (64 - 1) / 4;
    // 0 means that save writes the pages unencoded.
    std::uint32_t encodingKey = 0;

    // Must run before the first allocPage, which works out a page's free space from these values.
    // The last two are derived: Jet 4 gets (4096 - 4) * 8 = 32736 pages per map page and (64 - 1)
    // / 4 = 15 map pages per table, Jet 3 gets 16352 and 31.
    void setFormat(bool j3, int cp)
    {
        jet3 = j3;
        codePage = cp;
        PageSize = j3 ? 2048 : 4096;
        RowCountOffset = j3 ? 0x08 : 0x0C;
        InlineMapBytes = j3 ? 128 : 64;
        BitsPerMapPage = std::uint32_t(PageSize - 4) * 8;
        MaxMapRanges = (InlineMapBytes - 1) / 4;
    }

    // Jet 3 ignores compress and goes through the code page. In both formats the number of bytes
    // can differ from the number of characters, so length checks must say which one they mean.
    std::vector<std::uint8_t> textBytes(const QString &s, bool compress) const
    {
        if (!jet3)
            return encodeText(s, compress);
        const QByteArray b = encodeCodePage(s, codePage);
        return std::vector<std::uint8_t>(b.begin(), b.end());
    }

    // The index is the page number in the file, so pages are only ever appended. Holding them by
    // pointer keeps a reference to a page valid while allocPage grows the list.
    std::vector<std::unique_ptr<Page>> pages;
    std::vector<WTable> tables; // [0] is MSysObjects
    // Index of the table that addRow fills when no name is given; -1 until the first addTable.
    int current = -1;
    // The page that takes long values small enough for one row. 0 means none yet, which is
    // unambiguous because page 0 is the header.
    std::uint32_t lvalPage = 0;

    // Appends a zeroed page and returns its number. Only type 0x01 gets a free byte count and an
    // owner, the page of the table's definition or 0; an empty Jet 4 page starts with 4096 - 12 -
    // 2 = 4082 free bytes.
    std::uint32_t allocPage(std::uint8_t type, std::uint32_t owner)
    {
        auto p = std::make_unique<Page>();
        p->fill(0);
        (*p)[0] = type;
        (*p)[1] = 0x01;
        if (type == 0x01) {
            put16(p->data() + 2, std::uint32_t(PageSize - RowCountOffset - 2));
            put32(p->data() + 4, owner);
        }
        pages.push_back(std::move(p));
        return std::uint32_t(pages.size() - 1);
    }

    // Puts a row on a data page; -1 when it has no room.
    int addToPage(std::uint32_t pg, const std::vector<std::uint8_t> &row)
    {
        std::uint8_t *p = pages[pg]->data();
        const int n = p[RowCountOffset] | (p[RowCountOffset + 1] << 8);
        // Rows fill the page from its end downwards while their offsets grow upwards behind the
        // count, so the last row added has the lowest start. On an empty Jet 4 page a row of 100
        // bytes starts at 3996, its offset goes to byte 14, and 3996 - 16 = 3980 bytes remain
        // free.
        const int lowest =
            n == 0 ? PageSize : ((p[RowCountOffset + n * 2] | (p[RowCountOffset + 1 + n * 2] << 8)) & 0x1FFF);
        const int headerEnd = RowCountOffset + 2 + 2 * (n + 1);
        const int start = lowest - int(row.size());
        // headerEnd already includes the offset slot of the new row. The count stops at 255
        // because a row is addressed as page << 8 | row, so its number must fit in the low byte.
        if (n >= 255 || start < headerEnd)
            return -1;
        std::memcpy(p + start, row.data(), row.size());
        put16(p + RowCountOffset + 2 + 2 * n, std::uint32_t(start));
        put16(p + RowCountOffset, std::uint32_t(n + 1));
        put16(p + 2, std::uint32_t(start - headerEnd));
        return n;
    }

    // A long value (memo text) on long-value pages; returns the 12-byte field header.
    std::vector<std::uint8_t> longValue(const std::vector<std::uint8_t> &data)
    {
        std::vector<std::uint8_t> head;
        const std::uint32_t len = std::uint32_t(data.size());
        // The length shares its 32-bit word with the flag bits set below, so it has to stay within
        // the low 24 bits.
        if (len > 0xFFFFFF)
            fail(QStringLiteral("备注值太长"));
        // The top bits of the length tell where the data is: 0x80000000 means right behind this
        // header, 0x40000000 a single row on another page, and neither of them a chain of rows. An
        // empty text takes this first form, with a length of 0.
        if (len <= 256) {
            app32(head, len | 0x80000000u);
            app32(head, 0);
            app32(head, 0);
            head.insert(head.end(), data.begin(), data.end());
            return head;
        }
        // The longest row an empty page can take, after the count and one offset: 4080 bytes in
        // Jet 4, 2036 in Jet 3.
        const int MaxRow = PageSize - RowCountOffset - 2 - 2;
        if (int(len) <= MaxRow) {
            // Values of this size share pages. When the current one has no room a new one replaces
            // it, and the old page is not tried again.
            int row = lvalPage ? addToPage(lvalPage, data) : -1;
            if (row < 0) {
                lvalPage = newLvalPage();
                row = addToPage(lvalPage, data);
            }
            app32(head, len | 0x40000000u);
            app32(head, (lvalPage << 8) | std::uint32_t(row));
            app32(head, 0);
            return head;
        }
        // A chain, written back to front so each piece knows the next one.
        const int Chunk = MaxRow - 4;
        // Each piece starts with the address of the next, and 0 ends the chain. In Jet 4, 10000
        // bytes make pieces of 4076, 4076 and 1848 bytes; the last is written first, and after the
        // loop next holds the address of the first piece, which goes into the header.
        std::uint32_t next = 0;
        const int pieces = int((len + Chunk - 1) / Chunk);
        for (int k = pieces - 1; k >= 0; --k) {
            std::vector<std::uint8_t> row;
            app32(row, next);
            const size_t from = size_t(k) * Chunk;
            const size_t to = std::min<size_t>(data.size(), from + Chunk);
            row.insert(row.end(), data.begin() + long(from), data.begin() + long(to));
            // A full piece fills its page to the last byte, so each gets a page of its own.
            // lvalPage is left alone and goes on collecting the shorter values.
            const std::uint32_t pg = newLvalPage();
            const int r = addToPage(pg, row);
            next = (pg << 8) | std::uint32_t(r);
        }
        app32(head, len);
        app32(head, next);
        app32(head, 0);
        return head;
    }

    // The mark LVAL overwrites the owner number that allocPage has just stored, since one such
    // page can hold values from several tables.
    std::uint32_t newLvalPage()
    {
        const std::uint32_t pg = allocPage(0x01, 0);
        std::memcpy(pages[pg]->data() + 4, "LVAL", 4);
        return pg;
    }

    // Turns one value per column, in column order, into a row: column count, fixed area, variable
    // data, the offsets and count of the variable columns, and the mask. Memo text of more than
    // 256 bytes is put on long-value pages on the way, and the row keeps only its header.
    std::vector<std::uint8_t> encodeRow(WTable &t, const std::vector<Variant> &values)
    {
        if (values.size() != t.cols.size())
            fail(
                QStringLiteral("表 '%1' 有 %2 列，这一行有 %3 个值").arg(t.name).arg(t.cols.size()).arg(values.size()));
        const int ncols = int(t.cols.size());
        const int lead = jet3 ? 1 : 2;
        std::vector<std::uint8_t> row(size_t(lead + t.fixedTotal), 0);
        if (jet3)
            row[0] = std::uint8_t(ncols);
        else
            put16(row.data(), std::uint32_t(ncols));
        // One bit per column, set when the column has a value; column 9 is bit 1 of byte 1.
        std::vector<std::uint8_t> mask(size_t((ncols + 7) / 8), 0);
        std::vector<int> varStart(size_t(t.numVar), 0);
        std::vector<const WColumn *> varCols(size_t(t.numVar));
        for (const auto &c : t.cols)
            if (!c.fixed)
                varCols[size_t(c.varIndex)] = &c;

        auto setBit = [&](int col) { mask[size_t(col / 8)] |= std::uint8_t(1 << (col % 8)); };
        auto bad = [&](const WColumn &c, const Variant &v) -> void {
            fail(QStringLiteral("值 '%1' 不能存入列 '%2'").arg(v.toString(), c.name));
        };

        for (size_t i = 0; i < t.cols.size(); ++i) {
            const WColumn &c = t.cols[i];
            const Variant &v = values[i];
            if (!c.fixed)
                continue;
            // A Boolean has no bytes in the row: its mask bit is the value itself, so NULL and
            // False are stored alike.
            if (c.jetType == JetBool) {
                if (!v.isNull() && v.toBool())
                    setBit(c.colNum);
                continue;
            }
            // A NULL keeps its zeroed bytes in the fixed area, so the columns after it stay at
            // their offsets.
            if (v.isNull())
                continue;
            setBit(c.colNum);
            std::uint8_t *p = row.data() + lead + c.fixedOffset;
            switch (c.jetType) {
            case JetByte: {
                const std::int64_t x = v.toInt64();
                if (!v.isNumeric() || x < 0 || x > 255)
                    bad(c, v);
                p[0] = std::uint8_t(x);
                break;
            }
            case JetInt: {
                const std::int64_t x = v.toInt64();
                if (!v.isNumeric() || x < -32768 || x > 32767)
                    bad(c, v);
                put16(p, std::uint32_t(x));
                break;
            }
            case JetLong: {
                const std::int64_t x = v.toInt64();
                if (!v.isNumeric() || x < INT32_MIN || x > INT32_MAX)
                    bad(c, v);
                put32(p, std::uint32_t(x));
                break;
            }
            // The stored integer counts ten-thousandths, so a Decimal 1.5 becomes 15000. A Double
            // is rounded to the nearest unit.
            case JetMoney: {
                std::int64_t units = 0;
                if (v.type() == Variant::Type::Currency)
                    units = v.currencyValue().units;
                else if (v.type() == Variant::Type::Int)
                    units = v.intValue() * Currency::Scale;
                else if (v.type() == Variant::Type::Double)
                    units = std::llround(v.doubleValue() * double(Currency::Scale));
                else if (v.type() == Variant::Type::Decimal)
                    units = std::int64_t(v.decimalValue().rescaled(4).mantissa);
                else
                    bad(c, v);
                std::memcpy(p, &units, 8);
                break;
            }
            case JetFloat: {
                if (!v.isNumeric())
                    bad(c, v);
                const float f = float(v.toDouble());
                std::memcpy(p, &f, 4);
                break;
            }
            // A date is stored as the double behind it, so both column types accept numbers as
            // well as dates.
            case JetDouble:
            case JetDateTime: {
                if (!v.isNumeric() && v.type() != Variant::Type::DateTime)
                    bad(c, v);
                const double d = v.type() == Variant::Type::DateTime ? v.doubleValue() : v.toDouble();
                std::memcpy(p, &d, 8);
                break;
            }
            case JetNumeric: {
                if (!v.isNumeric())
                    bad(c, v);
                // A Double is first rounded to the column's scale by printing it with that many
                // decimals, so its extra digits are dropped. Other types must fit exactly: with
                // scale 2 a Decimal 1.234 is refused by the comparison below.
                const Decimal src = v.type() == Variant::Type::Double
                                        ? *Decimal::parse(QString::number(v.doubleValue(), 'f', c.scale))
                                        : v.toDecimal();
                const Decimal d = src.rescaled(c.scale);
                if (!(d == src))
                    fail(QStringLiteral("值 '%1' 的小数位数超过列 '%2' 的 %3 位")
                             .arg(v.toString(), c.name)
                             .arg(c.scale));
                unsigned __int128 mag = d.mantissa < 0 ? static_cast<unsigned __int128>(-d.mantissa)
                                                       : static_cast<unsigned __int128>(d.mantissa);
                // The mantissa may have at most precision digits. With precision 5 and scale 2 the
                // limit is 100000: 999.99 has the mantissa 99999 and fits, 1234.50 has 123450 and
                // does not.
                unsigned __int128 limit = 1;
                for (int k = 0; k < c.precision; ++k)
                    limit *= 10;
                if (mag >= limit)
                    fail(QStringLiteral("值 '%1' 超过列 '%2' 的精度 %3").arg(v.toString(), c.name).arg(c.precision));
                // A sign byte, then the 128-bit magnitude as four 32-bit groups, the highest group
                // first but each group low byte first.
                p[0] = d.mantissa < 0 ? 0x80 : 0x00;
                for (int k = 0; k < 4; ++k)
                    put32(p + 1 + 4 * k, std::uint32_t(mag >> (32 * (3 - k))));
                break;
            }
            default: break;
            }
        }
        // Goes by varIndex, so the offsets never decrease. A NULL and an empty text both add no
        // bytes to a text column; only the mask bit tells them apart.
        for (int vi = 0; vi < t.numVar; ++vi) {
            const WColumn &c = *varCols[size_t(vi)];
            // varCols points into t.cols, so the distance from its start is the column's index and
            // finds the matching value.
            const Variant &v = values[size_t(&c - t.cols.data())];
            varStart[size_t(vi)] = int(row.size());
            if (v.isNull())
                continue;
            setBit(c.colNum);
            const QString s = v.toString();
            if (c.jetType == JetText) {
                const auto bytes = textBytes(s, c.compressed);
                // Jet 3 also limits the encoded bytes: with code page 936 a column of size 10
                // holds ten Latin letters but only five Chinese characters, which take two bytes
                // each.
                if (s.size() > c.chars || (jet3 && int(bytes.size()) > c.size))
                    fail(QStringLiteral("值 '%1' 比列 '%2' 的 %3 个字符长").arg(s, c.name).arg(c.chars));
                row.insert(row.end(), bytes.begin(), bytes.end());
            } else if (c.jetType == JetMemo) {
                // Memo text of more than 1024 characters is stored plain even in a compressed
                // column.
                const auto bytes = textBytes(s, c.compressed && s.size() <= 1024);
                const auto field = longValue(bytes);
                row.insert(row.end(), field.begin(), field.end());
            }
        }
        // The offsets are written last column first, so that going back from the mask meets the
        // count and then the columns in order. Two columns starting at 10 and 14, with data ending
        // at 20, give 20, 14, 10, 2.
        if (t.numVar > 0 && !jet3) {
            const std::uint32_t eod = std::uint32_t(row.size());
            app16(row, eod);
            for (int vi = t.numVar - 1; vi >= 0; --vi)
                app16(row, std::uint32_t(varStart[size_t(vi)]));
            app16(row, std::uint32_t(t.numVar));
        } else if (t.numVar > 0) {
            // Jet 3 keeps one byte per offset; a jump table counts the 256-byte steps: entry k
            // is the first offset at or past 256 * (k + 1), 0xFF where the row's length
            // needs an entry its offsets do not.
            const int eod = int(row.size());
            std::vector<int> offs(varStart.begin(), varStart.end());
            offs.push_back(eod);
            // Row length without the jump table: data, one byte for its end, one per offset, one
            // for the count, and the mask.
            const int base = eod + 1 + t.numVar + 1 + int(mask.size());
            int jumps = 0;
            // The table's own bytes count towards the row length that decides its size, so repeat
            // until the number settles. A base of 512 first asks for 1 entry, but with that byte
            // the row passes 512 and needs 2.
            for (;;) {
                const int next = (base + jumps - 1) / 256;
                if (next == jumps)
                    break;
                jumps = next;
            }
            std::vector<std::uint8_t> jump(size_t(jumps), 0xFF);
            for (int k = 0; k < jumps; ++k)
                for (size_t i = 0; i < offs.size(); ++i)
                    if (offs[i] >= 256 * (k + 1)) {
                        jump[size_t(k)] = std::uint8_t(i);
                        break;
                    }
            // Only the low byte of each offset is kept; the jump table supplies the rest.
            row.push_back(std::uint8_t(eod & 0xFF));
            for (int vi = t.numVar - 1; vi >= 0; --vi)
                row.push_back(std::uint8_t(varStart[size_t(vi)] & 0xFF));
            for (int k = jumps - 1; k >= 0; --k)
                row.push_back(jump[size_t(k)]);
            row.push_back(std::uint8_t(t.numVar));
        }
        row.insert(row.end(), mask.begin(), mask.end());
        // This is exactly what an empty page can take, so a row that passes fits on a fresh page.
        // save counts on it when it places catalog rows.
        if (row.size() > size_t(PageSize - RowCountOffset - 4))
            fail(QStringLiteral("表 '%1' 的记录太大").arg(t.name));
        return row;
    }

    // Only the table's last page is tried, so room left on earlier pages stays unused. The row is
    // counted once it has been placed.
    void appendRow(WTable &t, const std::vector<Variant> &values)
    {
        const auto row = encodeRow(t, values);
        const std::uint32_t tdef = t.tdefPage;
        if (t.dataPages.empty() || addToPage(t.dataPages.back(), row) < 0) {
            t.dataPages.push_back(allocPage(0x01, tdef));
            if (addToPage(t.dataPages.back(), row) < 0)
                fail(QStringLiteral("表 '%1' 的记录太大").arg(t.name));
        }
        ++t.rows;
    }

    // Gives each column its place in the row, in the order given. Long, Text, Double yields fixed
    // offset 0, variable index 0 and fixed offset 4, with a fixed area of 12 bytes. Both totals
    // add up in t, so t must be fresh.
    void defineTable(WTable &t, const std::vector<ColumnDef> &columns, bool system)
    {
        t.system = system;
        if (columns.empty() || columns.size() > 255)
            fail(QStringLiteral("表 '%1' 须有 1 到 255 列").arg(t.name));
        for (size_t i = 0; i < columns.size(); ++i) {
            const ColumnDef &d = columns[i];
            if (d.name.isEmpty() || d.name.size() > 64)
                fail(QStringLiteral("无效的列名 '%1'").arg(d.name));
            for (size_t j = 0; j < i; ++j)
                if (columns[j].name.compare(d.name, Qt::CaseInsensitive) == 0)
                    fail(QStringLiteral("列名 '%1' 重复").arg(d.name));
            WColumn c;
            c.name = d.name;
            c.jetType = jetTypeOf(d.type);
            c.colNum = int(i);
            c.compressed = d.compressed;
            const int fb = jetFixedSize(c.jetType);
            // A negative size from jetFixedSize marks a type of variable length.
            c.fixed = fb >= 0;
            if (c.fixed) {
                c.fixedOffset = t.fixedTotal;
                t.fixedTotal += fb;
                c.size = c.jetType == JetBool ? 1 : fb;
            } else {
                c.varIndex = t.numVar++;
                if (c.jetType == JetText) {
                    if (d.size < 1 || d.size > 255)
                        fail(QStringLiteral("列 '%1' 的大小须在 1 到 255 之间").arg(d.name));
                    c.chars = d.size;
                    // Jet 3 counts one byte per character, Jet 4 two.
                    c.size = jet3 ? d.size : d.size * 2;
                }
            }
            if (c.jetType == JetNumeric && jet3)
                fail(QStringLiteral("Jet 3 数据库没有小数列 ('%1')").arg(d.name));
            if (c.jetType == JetNumeric) {
                if (d.precision < 1 || d.precision > 28 || d.scale < 0 || d.scale > d.precision)
                    fail(QStringLiteral("列 '%1' 的精度或小数位数无效").arg(d.name));
                c.precision = d.precision;
                c.scale = d.scale;
            }
            t.cols.push_back(c);
        }
    }

    // Fills the reserved page with a 43-byte header, 18 bytes per column, the names and an end
    // mark. All of it must fit on one page, and this is tested only at save, so addTable accepts a
    // table that fails here. With one-byte names 100 columns fit: 45 + 100 * 20 = 2045.
    void writeTdef3(const WTable &t)
    {
        std::vector<std::uint8_t> b(43, 0);
        b[0] = 0x02;
        b[1] = 0x01;
        b[2] = 'V';
        b[3] = 'C';
        put32(b.data() + 12, t.rows);
        b[20] = t.system ? 0x53 : 0x4E;
        put16(b.data() + 21, std::uint32_t(t.cols.size()));
        put16(b.data() + 23, std::uint32_t(t.numVar));
        put16(b.data() + 25, std::uint32_t(t.cols.size()));
        put32(b.data() + 35, t.usageMap);
        put32(b.data() + 39, t.freeMap);
        for (const auto &c : t.cols) {
            std::uint8_t e[18] = {};
            e[0] = std::uint8_t(c.jetType);
            put16(e + 1, std::uint32_t(c.colNum));
            put16(e + 3, std::uint32_t(c.fixed ? 0 : c.varIndex));
            put16(e + 5, std::uint32_t(c.colNum));
            if (c.jetType == JetText || c.jetType == JetMemo) {
                put16(e + 7, 0x0804);
                put16(e + 9, std::uint32_t(codePage));
            }
            e[13] = std::uint8_t((c.fixed ? 0x01 : 0x00) | 0x02);
            put16(e + 14, std::uint32_t(c.fixedOffset));
            put16(e + 16, std::uint32_t(c.jetType == JetMemo || c.jetType == JetOle ? 0 : c.size));
            b.insert(b.end(), e, e + 18);
        }
        for (const auto &c : t.cols) {
            const QByteArray n = encodeCodePage(c.name, codePage);
            // The length is stored in one byte, so the encoded name counts here, not its
            // characters.
            if (n.size() > 255)
                fail(QStringLiteral("无效的列名 '%1'").arg(c.name));
            b.push_back(std::uint8_t(n.size()));
            b.insert(b.end(), n.begin(), n.end());
        }
        app16(b, 0xFFFF);
        if (b.size() > size_t(PageSize))
            fail(QStringLiteral("表 '%1' 的定义太大").arg(t.name));
        // The total length is known only now, after the columns and names have been appended.
        put32(b.data() + 8, std::uint32_t(b.size()));
        Page &p = *pages[t.tdefPage];
        p.fill(0);
        std::memcpy(p.data(), b.data(), b.size());
    }

    // The Jet 4 form has a 63-byte header, 25 bytes per column, and names in UTF-16 behind a
    // two-byte length in bytes. With names of one character 139 columns fill the page exactly: 65
    // + 139 * 29 = 4096.
    void writeTdef(const WTable &t)
    {
        if (jet3)
            return writeTdef3(t);
        std::vector<std::uint8_t> b(63, 0);
        b[0] = 0x02;
        b[1] = 0x01;
        put32(b.data() + 16, t.rows);
        b[24] = 0x01;
        b[40] = t.system ? 0x53 : 0x4E;
        put16(b.data() + 41, std::uint32_t(t.cols.size()));
        put16(b.data() + 43, std::uint32_t(t.numVar));
        put16(b.data() + 45, std::uint32_t(t.cols.size()));
        put32(b.data() + 55, t.usageMap);
        put32(b.data() + 59, t.freeMap);
        for (const auto &c : t.cols) {
            std::uint8_t e[25] = {};
            e[0] = std::uint8_t(c.jetType);
            put16(e + 5, std::uint32_t(c.colNum));
            put16(e + 7, std::uint32_t(c.fixed ? 0 : c.varIndex));
            put16(e + 9, std::uint32_t(c.colNum));
            if (c.jetType == JetNumeric) {
                e[11] = std::uint8_t(c.precision);
                e[12] = std::uint8_t(c.scale);
            } else if (c.jetType == JetText || c.jetType == JetMemo) {
                put16(e + 11, 0x0804); // Chinese (PRC) sort order
            }
            e[15] = std::uint8_t((c.fixed ? 0x01 : 0x00) | 0x02);
            e[16] = (c.jetType == JetText || c.jetType == JetMemo) && c.compressed ? 0x01 : 0x00;
            put16(e + 21, std::uint32_t(c.fixedOffset));
            put16(e + 23, std::uint32_t(c.jetType == JetMemo || c.jetType == JetOle ? 0 : c.size));
            b.insert(b.end(), e, e + 25);
        }
        for (const auto &c : t.cols) {
            app16(b, std::uint32_t(c.name.size() * 2));
            for (QChar ch : c.name)
                app16(b, ch.unicode());
        }
        app16(b, 0xFFFF);
        if (b.size() > size_t(PageSize))
            fail(QStringLiteral("表 '%1' 的定义太大").arg(t.name));
        // A definition that nearly fills the page would give a negative number here, so it is held
        // at 0.
        put16(b.data() + 2, std::uint32_t(std::max<int>(0, PageSize - int(b.size()) - 8)));
        put32(b.data() + 8, std::uint32_t(b.size()));
        Page &p = *pages[t.tdefPage];
        p.fill(0);
        std::memcpy(p.data(), b.data(), b.size());
    }
};

// The format comes first because allocPage depends on it. The three pages must be allocated in
// this order: save writes the usage maps to page 1, and the catalog's definition is expected on
// page 2.
MdbWriter::MdbWriter(Format format, int codePage) : d(std::make_unique<Impl>())
{
    d->setFormat(format == Format::Jet3, codePage);
    d->allocPage(0x00, 0); // 0: header, filled at save
    d->allocPage(0x01, 0); // 1: usage maps
    d->allocPage(0x02, 0); // 2: the catalog's definition
    WTable cat;
    cat.name = QStringLiteral("MSysObjects");
    cat.tdefPage = 2;
    std::vector<ColumnDef> cols = {
        ColumnDef::of(QStringLiteral("Id"), ColumnType::Long),
        ColumnDef::of(QStringLiteral("ParentId"), ColumnType::Long),
        ColumnDef::text(QStringLiteral("Name"), 128),
        ColumnDef::of(QStringLiteral("Type"), ColumnType::Integer),
        ColumnDef::of(QStringLiteral("Flags"), ColumnType::Long),
        ColumnDef::of(QStringLiteral("DateCreate"), ColumnType::DateTime),
        ColumnDef::of(QStringLiteral("DateUpdate"), ColumnType::DateTime),
        ColumnDef::of(QStringLiteral("LvProp"), ColumnType::Memo),
    };
    // Defined as a Memo, so the last column is laid out among the variable ones; changing its type
    // afterwards leaves that place as it is.
    d->defineTable(cat, cols, true);
    cat.cols.back().jetType = JetOle; // long binary, always NULL here
    d->tables.push_back(std::move(cat));
}

MdbWriter::~MdbWriter() = default;

// The search for the name includes the catalog, so a table cannot be called MSysObjects in any
// letter case. The definition page is allocated after defineTable has accepted the columns, so a
// refused table leaves no page behind. The new table becomes the one that addRow fills without a
// name.
void MdbWriter::addTable(const QString &name, const std::vector<ColumnDef> &columns)
{
    if (name.trimmed().isEmpty() || name.size() > 64)
        fail(QStringLiteral("无效的表名 '%1'").arg(name));
    for (const auto &t : d->tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            fail(QStringLiteral("表 '%1' 已存在").arg(name));
    WTable t;
    t.name = name;
    d->defineTable(t, columns, false);
    t.tdefPage = d->allocPage(0x02, 0);
    d->tables.push_back(std::move(t));
    d->current = int(d->tables.size() - 1);
}

void MdbWriter::addRow(const std::vector<Variant> &values)
{
    if (d->current < 0)
        fail(QStringLiteral("还没有表"));
    d->appendRow(d->tables[size_t(d->current)], values);
}

// Starts at 1, so the catalog cannot be filled from outside. The current table stays what it was.
void MdbWriter::addRow(const QString &table, const std::vector<Variant> &values)
{
    for (size_t i = 1; i < d->tables.size(); ++i)
        if (d->tables[i].name.compare(table, Qt::CaseInsensitive) == 0) {
            d->appendRow(d->tables[i], values);
            return;
        }
    fail(QStringLiteral("找不到表 '%1'").arg(table));
}

// Takes effect at save, so it may be set at any time before; the pages in memory stay plain.
void MdbWriter::setEncodingKey(std::uint32_t key)
{
    d->encodingKey = key;
}

// The order of the steps matters. Catalog rows can add data pages, so they come before the usage
// maps; the definitions need the map addresses and row counts; the database's own map needs the
// final number of pages.
void MdbWriter::save(const QString &path)
{
    Impl &w = *d;
    const int PageSize = w.PageSize;
    const int RowCountOffset = w.RowCountOffset;
    const int InlineMapBytes = w.InlineMapBytes;
    const std::uint32_t BitsPerMapPage = w.BitsPerMapPage;
    const int MaxMapRanges = w.MaxMapRanges;
    const double created = 45000.5; // fixed, so that the same input gives the same file

    // Catalog rows, written afresh at every save.
    WTable &cat = w.tables[0];
    // Bring the catalog's old pages back to the state allocPage leaves them in. With the old row
    // counts still there, addToPage would append to the previous rows.
    for (std::uint32_t pg : cat.dataPages)
        w.pages[pg]->fill(0), (*w.pages[pg])[0] = 0x01, (*w.pages[pg])[1] = 0x01,
                              put16(w.pages[pg]->data() + 2, std::uint32_t(PageSize - RowCountOffset - 2)),
                              put32(w.pages[pg]->data() + 4, 2);
    std::vector<std::uint32_t> catPages = cat.dataPages;
    cat.dataPages.clear();
    cat.rows = 0;
    size_t reuse = 0;
    auto addCatalogRow = [&](const std::vector<Variant> &values) {
        const auto row = w.encodeRow(cat, values);
        if (cat.dataPages.empty() || w.addToPage(cat.dataPages.back(), row) < 0) {
            // Use up the pages of an earlier save before allocating new ones.
            cat.dataPages.push_back(reuse < catPages.size() ? catPages[reuse++] : w.allocPage(0x01, 2));
            w.addToPage(cat.dataPages.back(), row);
        }
        ++cat.rows;
    };
    const Variant when = Variant::dateTime(created);
    // Taking 2^32 from 0x80000002 gives -2147483646, the same 32 bits as a signed number, which
    // passes the range check for a Long column.
    addCatalogRow({Variant(2), Variant(0x0F000001), Variant(QStringLiteral("MSysObjects")), Variant(1),
                   Variant(std::int64_t(0x80000002u) - (std::int64_t(1) << 32)), when, when, Variant()});
    for (size_t i = 1; i < w.tables.size(); ++i)
        addCatalogRow({Variant(std::int64_t(w.tables[i].tdefPage)), Variant(0x0F000001), Variant(w.tables[i].name),
                       Variant(1), Variant(0), when, when, Variant()});

    // Usage maps: a 64-byte row per table listing its data pages, inline when they lie close
    // together, else through map pages; and an empty free-space map.
    std::uint32_t mapPage = 1;
    {
        Page &p = *w.pages[1];
        p.fill(0);
        p[0] = 0x01;
        p[1] = 0x01;
        put16(p.data() + 2, std::uint32_t(PageSize - RowCountOffset - 2));
    }
    // Moves on to a new page when the current one is full. Page 1 holds 61 rows in Jet 4 and 15 in
    // Jet 3, which is row 0 and the two maps of 30 or 7 tables.
    auto placeMapRow = [&](const std::vector<std::uint8_t> &row) -> std::uint32_t {
        int r = w.addToPage(mapPage, row);
        if (r < 0) {
            mapPage = w.allocPage(0x01, 0);
            r = w.addToPage(mapPage, row);
        }
        return (mapPage << 8) | std::uint32_t(r);
    };
    std::vector<std::uint8_t> global(InlineMapBytes, 0);
    placeMapRow(global); // row 0: the database's own map, filled below
    for (auto &t : w.tables) {
        std::vector<std::uint8_t> row(InlineMapBytes, 0);
        const std::uint32_t first = t.dataPages.empty() ? 0 : t.dataPages.front();
        bool inlineMap = true;
        // An inline row has 5 bytes of header and one bit per page from first on: 59 * 8 = 472
        // pages in Jet 4, 984 in Jet 3. A page before first or beyond that range rules this form
        // out.
        for (std::uint32_t pg : t.dataPages)
            if (pg < first || pg - first >= std::uint32_t(InlineMapBytes - 5) * 8)
                inlineMap = false;
        if (inlineMap) {
            row[0] = 0x00;
            put32(row.data() + 1, first);
            for (std::uint32_t pg : t.dataPages)
                row[5 + (pg - first) / 8] |= std::uint8_t(1 << ((pg - first) % 8));
        } else {
            row[0] = 0x01;
            std::map<std::uint32_t, std::uint32_t> rangePage;
            for (std::uint32_t pg : t.dataPages) {
                // Each map page covers a fixed range of page numbers. In Jet 4, page 40000 falls
                // in range 1 as bit 40000 - 32736 = 7264, which is bit 0 of byte 4 + 908. A map
                // page is allocated only for a range that has data pages.
                const std::uint32_t k = pg / BitsPerMapPage;
                if (k >= std::uint32_t(MaxMapRanges))
                    fail(QStringLiteral("数据库太大"));
                auto it = rangePage.find(k);
                if (it == rangePage.end()) {
                    const std::uint32_t mp = w.allocPage(0x05, 0);
                    it = rangePage.emplace(k, mp).first;
                    put32(row.data() + 1 + 4 * k, mp);
                }
                const std::uint32_t bit = pg - k * BitsPerMapPage;
                (*w.pages[it->second])[4 + bit / 8] |= std::uint8_t(1 << (bit % 8));
            }
        }
        t.usageMap = placeMapRow(row);
        std::vector<std::uint8_t> freeRow(InlineMapBytes, 0);
        t.freeMap = placeMapRow(freeRow);
    }
    // Must follow the loop above, which sets the map addresses that each definition stores.
    for (const auto &t : w.tables)
        w.writeTdef(t);
    {
        // Row 0 of page 1: which of the first pages are in use.
        std::uint8_t *p = w.pages[1]->data();
        // Row 0 was placed before its contents were known, so it is found again through its offset
        // and changed in place.
        const int start = (p[RowCountOffset + 2] | (p[RowCountOffset + 3] << 8)) & 0x1FFF;
        // The map covers the first 472 pages in Jet 4 and 984 in Jet 3; later pages are not listed
        // in it.
        const std::uint32_t bits = std::uint32_t(InlineMapBytes - 5) * 8;
        for (std::uint32_t pg = 0; pg < std::min<std::uint32_t>(bits, std::uint32_t(w.pages.size())); ++pg)
            p[start + 5 + pg / 8] |= std::uint8_t(1 << (pg % 8));
    }

    // Header page; its 128 bytes from 0x18 are masked with RC4 keyed C7 DA 39 6B.
    Page &h = *w.pages[0];
    h.fill(0);
    h[0] = 0x00;
    h[1] = 0x01;
    std::memcpy(h.data() + 4, "Standard Jet DB", 15);
    put32(h.data() + 0x14, w.jet3 ? 0 : 1);
    put16(h.data() + 0x3C, std::uint32_t(w.codePage));
    // The key lies inside the range that is masked below, so it must be stored before the mask is
    // applied.
    put32(h.data() + 0x3E, w.encodingKey);
    if (w.jet3) {
        put16(h.data() + 0x3A, 0x0804);
    } else {
        put32(h.data() + 0x6E, 0x0804);
        std::memcpy(h.data() + 0x72, &created, 8);
    }
    Rc4(kHeaderMaskKey).apply(h.data() + 0x18, w.jet3 ? 126 : 128);

    // QSaveFile writes to a temporary file and replaces the target only at commit. If a write
    // fails and the exception leaves this method, a file already at path stays as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("不能创建文件 '%1': %2").arg(path, f.errorString()));
    std::vector<std::uint8_t> encoded(static_cast<size_t>(PageSize));
    for (size_t pg = 0; pg < w.pages.size(); ++pg) {
        const std::uint8_t *bytes = w.pages[pg]->data();
        // Encode a copy, so that the pages in memory stay plain for more rows or another save.
        // Page 0 is left out because the key has to be read from it first.
        if (w.encodingKey && pg > 0) {
            std::memcpy(encoded.data(), bytes, size_t(PageSize));
            applyPageKeys(w.encodingKey, std::uint32_t(pg), 1, size_t(PageSize), encoded.data());
            bytes = encoded.data();
        }
        if (f.write(reinterpret_cast<const char *>(bytes), PageSize) != qint64(PageSize))
            throw EFOpenError(QStringLiteral("不能写入文件 '%1': %2").arg(path, f.errorString()));
    }
    if (!f.commit())
        throw EFOpenError(QStringLiteral("不能写入文件 '%1': %2").arg(path, f.errorString()));
    // Saving twice must give the same file: the header is masked afresh each time.
    h.fill(0);
}

} // namespace mzsf::jet
