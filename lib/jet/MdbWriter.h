#pragma once

#include "core/Variant.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace mzsf::jet {

// Column types the writer knows; each maps to one Jet 4 column type.
enum class ColumnType {
    Boolean,  // yes/no, kept in the row's null mask
    Byte,     // unsigned 8 bit
    Integer,  // 16 bit
    Long,     // 32 bit
    Currency, // int64 / 10^4
    Single,   // float
    Double,
    DateTime, // day number
    Text,     // up to 255 characters
    Memo,     // long text
    Decimal,  // exact, precision 1..28, scale 0..precision
};

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Text;
    int size = 50;          // Text: declared size in characters
    int precision = 18;     // Decimal
    int scale = 0;          // Decimal
    bool compressed = true; // Text/Memo: Unicode compression where it makes the value shorter

    static ColumnDef text(QString name, int size = 50, bool compressed = true)
    {
        ColumnDef c{std::move(name), ColumnType::Text};
        c.size = size;
        c.compressed = compressed;
        return c;
    }
    static ColumnDef of(QString name, ColumnType type) { return ColumnDef{std::move(name), type}; }
    static ColumnDef decimal(QString name, int precision, int scale)
    {
        ColumnDef c{std::move(name), ColumnType::Decimal};
        c.precision = precision;
        c.scale = scale;
        return c;
    }
};

// Writes a Jet 4 database file (4096-byte pages) that our reader and mdb-export read back:
// header page, catalog (MSysObjects), then per table a definition, usage maps and data pages.
// Rows are encoded as they are added, so memory grows with the file, not with Variants.
//
//   MdbWriter w;
//   w.addTable("tb_sf", {ColumnDef::text("项目类型", 20), ColumnDef::of("单项累计", ColumnType::Currency)});
//   w.addRow({"挂号费", Currency{15000}});
//   w.save("/tmp/x/mzsf.mdb");
//
// Values: Variant() is NULL; text from String; numbers from Int, Double, Currency or Decimal;
// DateTime from Variant::dateTime() or a Double day number; Boolean from Bool or Int.
// Failures (bad definition, value that does not fit, file not writable) throw mzsf::Exception.
class MdbWriter {
public:
    // Jet 4 (Unicode text, 4096-byte pages) or Jet 3 (text in codePage, 2048-byte pages,
    // no Decimal columns).
    enum class Format { Jet4, Jet3 };
    explicit MdbWriter(Format format = Format::Jet4, int codePage = 936);
    ~MdbWriter();
    MdbWriter(const MdbWriter &) = delete;
    MdbWriter &operator=(const MdbWriter &) = delete;

    // Adds a table; later addRow calls without a table name go to it.
    void addTable(const QString &name, const std::vector<ColumnDef> &columns);
    void addRow(const std::vector<Variant> &values);
    void addRow(const QString &table, const std::vector<Variant> &values);

    // Writes an encrypted database: the pages after the header encoded with this key (0: none).
    void setEncodingKey(std::uint32_t key);

    // Writes the whole file, replacing an existing one.
    void save(const QString &path);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mzsf::jet
