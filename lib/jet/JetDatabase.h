#pragma once

#include "core/Variant.h"
#include "db/Provider.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mzsf::jet {

// HRESULT-like codes of the engine's failures.
enum JetErrorCode : std::int32_t {
    E_JetFail = static_cast<std::int32_t>(0x80004005),
    E_JetSyntax = static_cast<std::int32_t>(0x80040E14),
    E_JetNoTable = static_cast<std::int32_t>(0x80040E37),
    E_JetParam = static_cast<std::int32_t>(0x80040E10),
    E_JetTypeMismatch = static_cast<std::int32_t>(0x80040E07),
    E_JetOverflow = static_cast<std::int32_t>(0x80040E57),
    E_JetBadPassword = static_cast<std::int32_t>(0x80040E4D), // the login was refused
};

[[noreturn]] void throwJetError(const QString &message, std::int32_t code);

// Column type numbers of the file format.
enum JetType : int {
    JetBool = 0x01,
    JetByte = 0x02,
    JetInt = 0x03,
    JetLong = 0x04,
    JetMoney = 0x05,
    JetFloat = 0x06,
    JetDouble = 0x07,
    JetDateTime = 0x08,
    JetBinary = 0x09,
    JetText = 0x0A,
    JetOle = 0x0B,
    JetMemo = 0x0C,
    JetGuid = 0x0F,
    JetNumeric = 0x10,
    JetComplex = 0x12, // attachments, multi-value, version history: the row holds a key
    JetDateExt = 0x14,
};

// Bytes a fixed-width column takes in a row (a Boolean none: it lives in the null mask);
// -1 for the variable-width types.
constexpr int jetFixedSize(int type)
{
    switch (type) {
    case JetBool: return 0;
    case JetByte: return 1;
    case JetInt: return 2;
    case JetLong: return 4;
    case JetMoney: return 8;
    case JetFloat: return 4;
    case JetDouble: return 8;
    case JetDateTime: return 8;
    case JetGuid: return 16;
    case JetNumeric: return 17;
    case JetComplex: return 4;
    default: return -1;
    }
}

struct JetColumn {
    QString name;
    int type = JetText;
    int size = 0;      // bytes in the row (text: bytes, two per character in Jet 4)
    int precision = 0; // numeric
    int scale = 0;
    bool fixed = false;
    int fixedOffset = 0;
    int varIndex = 0;
    int rowColumn = 0;       // position in the row's null mask
    bool calculated = false; // the field holds a header, then the value

    db::ColumnDesc describe(bool jet4) const;
};

// A raw value inside the current row: bytes in a page buffer.
struct RawField {
    const std::uint8_t *data = nullptr;
    int size = 0;
    bool null = true;
};

class JetDatabase;

// A table's definition as its definition pages hold it.
// The "已损坏" error: a page, or the file, is not what the structure leading to it says.
class JetDamagedError : public db::ProviderError {
public:
    using db::ProviderError::ProviderError;
};

// The engine's "changing" error: another program wrote the file all the while it was read.
class JetChangingError : public db::ProviderError {
public:
    using db::ProviderError::ProviderError;
};

struct JetTableDef {
    std::uint32_t tdefPage = 0;
    std::vector<JetColumn> columns;
    int numVarCols = 0;         // the most variable columns the table ever had
    std::uint32_t usageMap = 0; // row holding the usage map: page << 8 | row
};

// Forward scan over one table's rows. Reads pages itself from the table's usage map, so a
// wrong row count in the table header does not matter, and several cursors can be open.
class JetTableCursor {
public:
    const std::vector<JetColumn> &columns() const { return m_def->columns; }
    const QString &tableName() const { return m_name; }
    int columnIndex(const QString &name) const; // -1 when missing; ignores letter case

    // Moves to the next live row; false at the end. Throws on a damaged page.
    bool next()
    {
        // Inline, the common case of a Jet 4 page: the next slot holds a row that lies there.
        if (m_jet4 && m_rowIndex < m_rowsOnPage) {
            const int i = m_rowIndex;
            const std::uint16_t entry = le16(m_page + 0x0E + 2 * i);
            const int start = entry & 0x1FFF;
            const int end = i == 0 ? m_pageSize : (le16(m_page + 0x0C + 2 * i) & 0x1FFF);
            if (!(entry & 0xC000) && start >= 0x0E + 2 * m_rowsOnPage && start < end && end <= m_pageSize) {
                ++m_rowIndex;
                if (!crackJet4Row(m_page, start, end - start))
                    damaged();
                return true;
            }
        }
        return nextOnNewPageOrSlot();
    }
    // Where a column's field lies in a row, worked out once by a scan that reads a few
    // columns of every row.
    struct Place {
        enum Kind : std::uint8_t { Flag, Fixed, Variable, Calculated };
        Kind kind = Variable;
        int column = 0;
        int rowColumn = 0;     // in the null mask
        unsigned maskByte = 0; // the null mask's byte and bit of rowColumn
        std::uint8_t maskBit = 1;
        int offset = 0; // fixed: from the row's start
        int size = 0;   // fixed: bytes
        int varIndex = 0;
    };
    Place place(int column) const
    {
        const JetColumn &c = m_def->columns[size_t(column)];
        Place p;
        p.column = column;
        p.rowColumn = c.rowColumn;
        p.maskByte = unsigned(c.rowColumn) / 8;
        p.maskBit = std::uint8_t(1u << (unsigned(c.rowColumn) % 8));
        if (c.type == JetBool && !c.calculated) {
            p.kind = Place::Flag;
        } else if (c.fixed) {
            const int fixedBytes = jetFixedSize(c.type);
            p.kind = Place::Fixed;
            p.size = fixedBytes >= 0 ? fixedBytes : c.size;
            p.offset = (m_jet4 ? 2 : 1) + c.fixedOffset;
        } else {
            p.kind = c.calculated ? Place::Calculated : Place::Variable;
            p.varIndex = c.varIndex;
        }
        return p;
    }
    // The buffers rows lie in have this many bytes to spare after the last page, so that a
    // short field may be read as whole words.
    static constexpr size_t kReadSlack = 32;
    static std::uint16_t le16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
    // A cracked row where it lies in the page: what raw() needs to find its fields.
    struct RowBytes {
        const std::uint8_t *page = nullptr;
        int start = 0, end = 0; // end exclusive
        int cols = 0;           // columns the row has
        const std::uint8_t *nullMask = nullptr;
        int varCols = 0;
        const int *varOffsets = nullptr; // varCols + 1 of them, checked
    };
    RowBytes row() const
    {
        return {m_rowPage, m_rowStart, m_rowEnd, m_rowCols, m_nullMask, m_rowVarCols, m_varOffsets.data()};
    }
    // The bytes of a column in the current row; throws when they lie outside the row.
    RawField raw(int column) const { return raw(place(column)); }
    RawField raw(const Place &p) const { return raw(p, row()); }
    [[gnu::always_inline]] RawField raw(const Place &p, const RowBytes &r) const
    {
        RawField f;
        if (p.rowColumn >= r.cols)
            return f;
        const bool present = r.nullMask[p.maskByte] & p.maskBit;
        switch (p.kind) {
        case Place::Flag:
            f.null = false;
            f.size = present ? 1 : 0;
            return f;
        case Place::Fixed:
            if (!present)
                return f;
            if (r.start + p.offset + p.size > r.end)
                damaged();
            f.data = r.page + r.start + p.offset;
            f.size = p.size;
            f.null = false;
            return f;
        case Place::Variable:
        case Place::Calculated:
            if (!present || p.varIndex >= r.varCols)
                return f;
            break;
        }
        const int s = r.varOffsets[p.varIndex];
        const int e = r.varOffsets[p.varIndex + 1];
        f.data = r.page + r.start + s;
        f.size = e - s;
        f.null = false;
        return p.kind == Place::Calculated ? calculatedRaw(m_def->columns[size_t(p.column)], f) : f;
    }
    // Calls visit(row) for each live row left, in the order next() gives them and with the
    // same checks, as a RowBytes: the rows of a page are cracked in one loop, not one call
    // each. The cursor's current row (for raw(column), value() and expressions) is not kept
    // up to date; setRow() makes a row the current one. Stops early, between pages or
    // before a row next() reads, once more() says no; next() goes on from there.
    template <typename Visit, typename More> void walkRows(Visit &&visit, More &&more)
    {
        int *const offsets = m_varOffsets.data();
        for (;;) {
            if (m_jet4) {
                const std::uint8_t *const pg = m_page;
                const int n = m_rowsOnPage, size = m_pageSize, first = 0x0E + 2 * n;
                int i = m_rowIndex;
                for (; i < n; ++i) {
                    // Rows that lie where their slot says; deleted, moved and empty ones, and
                    // any damage, are left to next().
                    const std::uint16_t entry = le16(pg + 0x0E + 2 * i);
                    const int start = entry & 0x1FFF;
                    const int end = i == 0 ? size : (le16(pg + 0x0C + 2 * i) & 0x1FFF);
                    if ((entry & 0xC000) || start < first || start >= end || end > size)
                        break;
                    RowBytes r;
                    if (!crackJet4(pg, start, end, offsets, r))
                        damaged();
                    visit(static_cast<const RowBytes &>(r));
                }
                m_rowIndex = i;
            }
            if (!more() || !next())
                return;
            visit(row());
        }
    }
    // The row's column count, null mask and variable fields, each offset checked; the
    // offsets go to offsets, which has room for them.
    [[gnu::always_inline]] bool crackJet4(const std::uint8_t *p, int start, int end, int *offsets, RowBytes &r) const
    {
        const int size = end - start;
        if (size < 2)
            return false;
        r.page = p;
        r.start = start;
        r.end = end;
        r.cols = le16(p + start);
        const int bm = (r.cols + 7) / 8;
        if (size < 2 + bm)
            return false;
        r.nullMask = p + end - bm;
        r.varCols = 0;
        r.varOffsets = offsets;
        if (m_numVarCols > 0) {
            if (size < 2 + bm + 2)
                return false;
            const int varCols = r.varCols = le16(p + end - bm - 2);
            if (size < 2 + bm + 4 + 2 * varCols)
                return false;
            const int limit = size - bm - 4 - 2 * varCols;
            const std::uint8_t *at = p + end - bm - 4;
            // In order, so the last one alone must be within the row.
            int prev = 2;
            for (int i = 0; i <= varCols; ++i, at -= 2) {
                const int off = le16(at);
                if (off < prev)
                    return false;
                offsets[i] = prev = off;
            }
            if (prev > limit)
                return false;
        }
        return true;
    }
    // For a scan that cracks the rows of a page itself: the page the cursor stands on (null in
    // a Jet 3 file), the number of its slots and the first slot not read; skipTo(slot) marks
    // the slots before it read, and next() goes on from there. crackJet4 cracks a row into
    // offsetRoom(), as next() would.
    const std::uint8_t *currentPage() const { return m_jet4 ? m_page : nullptr; }
    int slotCount() const { return m_rowsOnPage; }
    int nextSlot() const { return m_rowIndex; }
    void skipTo(int slot) { m_rowIndex = slot; }
    int *offsetRoom() { return m_varOffsets.data(); }
    // The database's damage error, for a row whose fields do not lie where it says.
    [[noreturn]] void damaged() const;
    void setRow(const RowBytes &r)
    {
        m_rowPage = r.page;
        m_rowStart = r.start;
        m_rowEnd = r.end;
        m_rowCols = r.cols;
        m_nullMask = r.nullMask;
        m_rowVarCols = r.varCols;
        // The offsets already lie in m_varOffsets: walkRows cracks into it.
    }
    // Number of pages the table's map lists; part() scans the listed pages [from, to) alone,
    // so that parts of a table can be read side by side, each by its own cursor.
    size_t pageListSize() const { return m_pages.size(); }
    int pageSize() const { return m_pageSize; }
    std::unique_ptr<JetTableCursor> part(size_t from, size_t to) const;
    // Makes this cursor scan the listed pages [from, to) of whole (a cursor of the same table)
    // from their first row, keeping its buffers: a scan that takes the table a piece at a
    // time moves one cursor from piece to piece.
    void readPart(const JetTableCursor &whole, size_t from, size_t to);
    Variant value(int column) const { return decode(column, raw(column)); }
    // The value of bytes raw gave for that column, also after the cursor moved on (long
    // values excepted: they are read from their pages).
    Variant decode(int column, const RawField &f) const;
    // True when decode() of the column's bytes reads nothing else and cannot fail, so it may
    // as well be left for later.
    bool decodesAlone(int column) const;

private:
    friend class JetDatabase;
    JetTableCursor(std::shared_ptr<JetDatabase> db, const QString &name, std::shared_ptr<const JetTableDef> def);
    bool loadNextPage();
    bool nextOnNewPageOrSlot();
    bool crackRow(const std::uint8_t *page, int start, int size);
    bool crackJet4Row(const std::uint8_t *p, int start, int size)
    {
        RowBytes r;
        const bool ok = crackJet4(p, start, start + size, m_varOffsets.data(), r);
        setRow(r);
        return ok;
    }
    QString decodeText(const std::uint8_t *p, int n) const;
    QByteArray readLong(const std::uint8_t *p, int n) const;
    Variant calculatedValue(const JetColumn &c, const std::uint8_t *p, int n) const;
    static bool calculatedInLongValue(const JetColumn &c);
    RawField calculatedRaw(const JetColumn &c, RawField f) const;

    std::shared_ptr<JetDatabase> m_db;
    QString m_name;
    std::shared_ptr<const JetTableDef> m_def;
    std::uint32_t m_tdefPage = 0;
    std::vector<std::uint32_t> m_pages;
    size_t m_pageIndex = 0;
    // Listed pages that follow each other are read in one go, and rows are decoded where
    // they lie in that block.
    std::vector<std::uint8_t> m_block;
    size_t m_blockFirst = 0, m_blockEnd = 0; // the block holds m_pages[m_blockFirst, m_blockEnd)
    const std::uint8_t *m_page = nullptr;    // current data page, in the block
    std::vector<std::uint8_t> m_overflow;    // page of an overflowing row
    int m_rowsOnPage = 0;
    int m_rowIndex = 0;
    bool m_jet4 = true;
    int m_pageSize = 4096;
    int m_numVarCols = 0;

    // current row
    const std::uint8_t *m_rowPage = nullptr;
    int m_rowStart = 0;
    int m_rowEnd = 0; // exclusive
    int m_rowCols = 0;
    const std::uint8_t *m_nullMask = nullptr;
    int m_rowVarCols = 0;
    // The row's row_var_cols + 1 first; room for the most a row of a page can have, made
    // once, so cracking never grows it.
    std::vector<int> m_varOffsets;
    std::vector<std::uint8_t> *m_seen = nullptr; // collects the pages read (catalog)
};

// An open database file, read-only, that other programs may be writing. Each statement starts
// with refresh(), which takes the file as it is then; what did not change since the last
// statement (catalog, table definitions) is kept. Not thread-safe.
class JetDatabase : public std::enable_shared_from_this<JetDatabase> {
public:
    // Opens the file; throws db::ProviderError naming the file for every failure.
    static std::shared_ptr<JetDatabase> open(const QString &path);
    ~JetDatabase();

    // Follows the path to the file there now (a replaced file is read as the new one), takes its
    // size, and re-reads the header, catalog and definitions whose pages changed. Throws the
    // engine's error when the file is gone, no database or damaged.
    void refresh();
    // True when the file was written (or replaced) since refresh() began, so what was read
    // since may mix states of the file.
    bool changedSinceRefresh() const;

    const QString &path() const { return m_path; }
    bool isJet4() const { return m_jet4; }
    int codePage() const { return m_codePage; }
    QStringList tableNames() const; // user tables
    bool hasTable(const QString &name) const;
    // Null when the table does not exist.
    std::unique_ptr<JetTableCursor> openTable(const QString &name);

    // Throws JetDamagedError. A check that fails while another program writes the file gives
    // it too; the statement then starts again.
    [[noreturn]] void damaged() const;

    // Page access: reads a page into buf (page size bytes); false when it lies past the end
    // of the file as the statement found it, or cannot be read whole.
    bool readPage(std::uint32_t page, std::uint8_t *buf) const { return readPages(page, 1, buf); }
    // count pages from first on, alike.
    bool readPages(std::uint32_t first, std::uint32_t count, std::uint8_t *buf) const;
    std::uint32_t pageCount() const { return m_pageCount; }
    int pageSize() const { return m_pageSize; }

    // The file's identity, size and change time as refresh() found them.
    struct Stamp {
        bool exists = false;
        std::uint64_t dev = 0, ino = 0;
        std::int64_t size = 0, ctimeNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    const Stamp &started() const { return m_started; }

private:
    JetDatabase() = default;
    Stamp statPath() const;
    Stamp statOpen() const;
    void openFile(const Stamp &at); // (re)opens the file at the path and reads its header
    void openHeader(const Stamp &at);
    void closeFile();
    void readCatalog();
    std::shared_ptr<const JetTableDef> tableDef(std::uint32_t page);
    std::vector<std::uint8_t> readChain(std::uint32_t firstPage, bool &ok) const;
    std::shared_ptr<JetTableDef> parseTableDef(std::uint32_t page, const std::vector<std::uint8_t> &bytes);
    void takeResultTypes(JetTableDef &def);

    QString m_path;
    int m_fd = -1;
    void *m_mdb = nullptr; // MdbHandle of the same file
    Stamp m_opened;        // the file the descriptor reads
    Stamp m_started;       // as refresh() found it
    bool m_jet4 = true;
    int m_version = 1;         // the byte at 0x14
    std::uint32_t m_dbKey = 0; // pages after the header are encoded with it; 0: plain
    // Key streams of an encrypted file's pages, each made once: they depend on the key and the
    // page number alone, so later statements only XOR. Parts of a scan read side by side; each
    // page's state says whether its stream is there (0 never read, 3 read once, 1 being kept,
    // 2 there).
    struct KeyStreams {
        size_t pages = 0; // room for the first this many pages
        std::unique_ptr<std::uint8_t[]> bytes;
        std::unique_ptr<std::atomic<std::uint8_t>[]> state;
    };
    std::unique_ptr<KeyStreams> m_streams;
    void decodePages(std::uint32_t first, std::uint32_t count, std::uint8_t *buf) const;
    int m_codePage = 1252;
    int m_pageSize = 4096;
    std::uint32_t m_pageCount = 0;
    std::vector<std::uint8_t> m_header; // page 0 as last read
    struct Entry {
        QString name;
        std::uint32_t page;
        bool system;
    };
    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_catalogPages; // every page the catalog was read from, as read
    struct CachedDef {
        std::vector<std::uint8_t> bytes;
        std::shared_ptr<const JetTableDef> def;
    };
    std::vector<std::pair<std::uint32_t, CachedDef>> m_defs;
    friend class JetTableCursor;
    std::vector<std::uint32_t> usagePages(const JetTableDef &def, std::vector<std::uint8_t> *seen) const;
    static void notePage(std::uint32_t pg, const std::uint8_t *bytes, size_t size, std::vector<std::uint8_t> &seen);
};

// Runs attempt, which starts with db.refresh() and returns false when the file changed while
// it ran, until it has read the file while nobody wrote it. Opening and each statement follow
// the file so: one that changes is read again, up to a bound, then the engine's "changing"
// error; a failed page check is damage only once the file has stopped changing.
void followFile(JetDatabase &db, const std::function<bool()> &attempt);

// Text of a Jet 4 column: UTF-16LE, or the compressed form that starts with FF FE.
QString decodeJet4Text(const std::uint8_t *p, int n);
// Text of a Jet 3 column in the file's code page (MDB_JET3_CHARSET wins).
QString decodeJet3Text(const std::uint8_t *p, int n, int headerCodePage);

} // namespace mzsf::jet
