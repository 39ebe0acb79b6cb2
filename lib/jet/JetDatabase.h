#pragma once

#include "core/Variant.h"
#include "db/Provider.h"

#include <QString>
#include <QStringList>
#include <cstdint>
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
int jetFixedSize(int type);

struct JetColumn {
    QString name;
    int type = JetText;
    int size = 0;      // bytes in the row (text: bytes, two per character in Jet 4)
    int precision = 0; // numeric
    int scale = 0;
    bool fixed = false;
    int fixedOffset = 0;
    int varIndex = 0;
    int rowColumn = 0; // position in the row's null mask

    db::ColumnDesc describe(bool jet4) const;
};

// A raw value inside the current row: bytes in a page buffer.
struct RawField {
    const std::uint8_t *data = nullptr;
    int size = 0;
    bool null = true;
};

class JetDatabase;

// Forward scan over one table's rows. Reads pages itself from the table's usage map, so a
// wrong row count in the table header does not matter, and several cursors can be open.
class JetTableCursor {
public:
    ~JetTableCursor();
    const std::vector<JetColumn> &columns() const { return m_columns; }
    const QString &tableName() const { return m_name; }
    int columnIndex(const QString &name) const; // -1 when missing; ignores letter case

    // Moves to the next live row; false at the end. Throws on a damaged page.
    bool next();
    RawField raw(int column) const;
    Variant value(int column) const { return decode(column, raw(column)); }
    // The value of bytes raw gave for that column, also after the cursor moved on (long
    // values excepted: they are read from their pages).
    Variant decode(int column, const RawField &f) const;

private:
    friend class JetDatabase;
    JetTableCursor(std::shared_ptr<JetDatabase> db, const QString &name, void *table);
    bool loadNextPage();
    bool crackRow(const std::uint8_t *page, int start, int size);
    QString decodeText(const std::uint8_t *p, int n) const;
    QByteArray readLong(const std::uint8_t *p, int n) const;
    [[noreturn]] void damaged() const;

    std::shared_ptr<JetDatabase> m_db;
    QString m_name;
    void *m_table = nullptr; // MdbTableDef
    std::vector<JetColumn> m_columns;
    std::uint32_t m_tdefPage = 0;
    std::vector<std::uint32_t> m_pages;
    size_t m_pageIndex = 0;
    std::vector<std::uint8_t> m_page;     // current data page
    std::vector<std::uint8_t> m_overflow; // page of an overflowing row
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
    std::vector<int> m_varOffsets; // row_var_cols + 1 entries
};

// An open database file, read-only. Not thread-safe: libmdb keeps state in the handle.
class JetDatabase : public std::enable_shared_from_this<JetDatabase> {
public:
    // Opens the file; throws db::ProviderError naming the file for every failure.
    static std::shared_ptr<JetDatabase> open(const QString &path);
    ~JetDatabase();

    const QString &path() const { return m_path; }
    bool isJet4() const { return m_jet4; }
    int codePage() const { return m_codePage; }
    QStringList tableNames() const; // user tables
    bool hasTable(const QString &name) const;
    // Null when the table does not exist.
    std::unique_ptr<JetTableCursor> openTable(const QString &name);

    [[noreturn]] void damaged() const;
    // Reads a page into buf (page size bytes); false when past the end.
    bool readPage(std::uint32_t page, std::uint8_t *buf);
    std::uint32_t pageCount() const { return m_pageCount; }
    int pageSize() const { return m_pageSize; }

private:
    JetDatabase() = default;
    void *m_mdb = nullptr; // MdbHandle
    QString m_path;
    bool m_jet4 = true;
    int m_codePage = 1252;
    int m_pageSize = 4096;
    std::uint32_t m_pageCount = 0;
    struct Entry {
        QString name;
        std::shared_ptr<void> entry; // MdbCatalogEntry of our own, alive as long as the database
        bool system;
    };
    std::vector<Entry> m_entries;
    void readCatalog();
    bool tableDefinitionLooksSound(std::uint32_t page);
};

// Text of a Jet 4 column: UTF-16LE, or the compressed form that starts with FF FE.
QString decodeJet4Text(const std::uint8_t *p, int n);

} // namespace mzsf::jet
