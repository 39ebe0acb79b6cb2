#include "JetDatabase.h"

#include "core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cstring>

// libmdb's header wraps glib in extern "C" itself; glib must come first in C++.
#include <glib.h>
#include <mdbtools.h>

namespace mzsf::jet {

namespace {

inline std::uint16_t u16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t u32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The code page Jet 3 text is decoded with: MDB_JET3_CHARSET wins over the file header.
struct Jet3Charset {
    int codePage = 0;
    QByteArray name; // a charset name that is no code page number
};

Jet3Charset jet3Charset(int headerCodePage)
{
    Jet3Charset cs;
    const QByteArray env = qgetenv("MDB_JET3_CHARSET").trimmed();
    if (!env.isEmpty()) {
        static const QRegularExpression numbered(QStringLiteral("^(?:cp|windows-|ms)?(\\d+)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
        auto m = numbered.match(QString::fromLatin1(env));
        if (m.hasMatch()) {
            cs.codePage = m.captured(1).toInt();
            return cs;
        }
        if (QStringDecoder(env.constData()).isValid()) {
            cs.name = env;
            return cs;
        }
    }
    cs.codePage = headerCodePage > 0 ? headerCodePage : 1252;
    return cs;
}

} // namespace

int jetFixedSize(int type)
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

[[noreturn]] void throwJetError(const QString &message, std::int32_t code)
{
    throw db::ProviderError(message, code, QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
}

QString decodeJet4Text(const std::uint8_t *p, int n)
{
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        // Compressed: single bytes stand for U+0000..U+00FF; a 0x00 byte switches between
        // that and plain UTF-16 units.
        QString s;
        s.reserve(n);
        bool compressed = true;
        int i = 2;
        while (i < n) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                s.append(QChar(char16_t(p[i])));
                ++i;
            } else {
                if (i + 1 >= n)
                    break;
                s.append(QChar(char16_t(u16(p + i))));
                i += 2;
            }
        }
        return s;
    }
    // UTF-16LE; surrogate pairs pass through as they are.
    return QString(reinterpret_cast<const QChar *>(p), n / 2);
}

db::ColumnDesc JetColumn::describe(bool jet4) const
{
    db::ColumnDesc d;
    d.name = name;
    d.readOnly = true;
    switch (type) {
    case JetBool: d.type = db::FieldType::Boolean; break;
    case JetByte: d.type = db::FieldType::Byte; break;
    case JetInt: d.type = db::FieldType::SmallInt; break;
    case JetLong: d.type = db::FieldType::Integer; break;
    case JetMoney:
        d.type = db::FieldType::Currency;
        d.precision = 19;
        d.scale = 4;
        break;
    case JetFloat:
    case JetDouble: d.type = db::FieldType::Float; break;
    case JetDateTime: d.type = db::FieldType::DateTime; break;
    case JetBinary:
        d.type = db::FieldType::Bytes;
        d.size = size;
        break;
    case JetText:
        d.type = db::FieldType::String;
        d.size = jet4 ? size / 2 : size;
        break;
    case JetOle: d.type = db::FieldType::Bytes; break;
    case JetMemo: d.type = db::FieldType::Memo; break;
    case JetGuid: d.type = db::FieldType::Guid; break;
    case JetComplex: d.type = db::FieldType::Integer; break;
    case JetNumeric:
        d.type = db::FieldType::Decimal;
        d.precision = precision;
        d.scale = scale;
        break;
    default: d.type = db::FieldType::Bytes; break;
    }
    return d;
}

// ---------------------------------------------------------------------------------------

std::shared_ptr<JetDatabase> JetDatabase::open(const QString &path)
{
    const QString shown = shownPath(path);
    QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists())
        throwJetError(QStringLiteral("找不到文件 '%1'").arg(shown), E_JetFail);
    if (fi.isDir())
        throwJetError(QStringLiteral("'%1' 是一个文件夹，不是数据库文件").arg(shown), E_JetFail);
    if (!fi.isFile()) // a device or pipe would block or never end
        throwJetError(QStringLiteral("不可识别的数据库格式 '%1'").arg(shown), E_JetFail);
    QFile f(fi.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly))
        throwJetError(QStringLiteral("不能打开文件 '%1'; 没有读取它的权限或它正被独占使用").arg(shown),
                      E_JetFail);
    const QByteArray head = f.read(4096);
    const qint64 fileSize = f.size();
    f.close();

    auto notDatabase = [&]() -> void {
        throwJetError(QStringLiteral("不可识别的数据库格式 '%1'").arg(shown), E_JetFail);
    };
    if (head.size() < 0x20 || head[0] != 0 ||
        (std::memcmp(head.constData() + 4, "Standard Jet DB", 15) != 0 &&
         std::memcmp(head.constData() + 4, "Standard ACE DB", 15) != 0))
        notDatabase();
    // One byte: 0 Jet 3, 1 Jet 4, 2..6 the ACE formats (2007 to 2019). The bytes after it
    // are not part of the version (2010 files often carry 1 in the next one).
    const int version = std::uint8_t(head[0x14]);
    if (version > 6)
        notDatabase();
    const int pageSize = version == 0 ? 2048 : 4096;
    if (fileSize < 3 * pageSize || fileSize % pageSize != 0)
        throwJetError(QStringLiteral("数据库 '%1' 已损坏或不是一个数据库文件; 需要修复").arg(shown),
                      E_JetFail);

    std::shared_ptr<JetDatabase> db(new JetDatabase);
    db->m_path = fi.absoluteFilePath();
    db->m_pageSize = pageSize;
    db->m_pageCount = std::uint32_t(fileSize / pageSize);
    db->m_jet4 = version != 0;

    // Read-only: libmdb opens the file for reading and writes nothing, no lock file either.
    const QByteArray native = QFile::encodeName(db->m_path);
    MdbHandle *mdb = mdb_open(native.constData(), MDB_NOFLAGS);
    if (!mdb)
        notDatabase();
    db->m_mdb = mdb;
    db->m_codePage = mdb->f->code_page;
    if (mdb->f->db_key != 0)
        throwJetError(QStringLiteral("不能打开数据库 '%1'; 它已加密").arg(shown), E_JetFail);

    db->readCatalog();
    return db;
}

namespace {
std::shared_ptr<void> makeEntry(MdbHandle *mdb, const QString &name, std::uint32_t page, int flags)
{
    auto *e = new MdbCatalogEntry();
    std::memset(static_cast<void *>(e), 0, sizeof(MdbCatalogEntry));
    e->mdb = mdb;
    const QByteArray n = name.toUtf8().left(MDB_MAX_OBJ_NAME);
    std::memcpy(e->object_name, n.constData(), size_t(n.size()));
    e->object_type = MDB_TABLE;
    e->table_pg = page;
    e->flags = flags;
    return std::shared_ptr<void>(e, [](void *p) { delete static_cast<MdbCatalogEntry *>(p); });
}
} // namespace

// The catalog is read once, by our own row reader: libmdb's catalog reader can spin for ever
// on a damaged catalog, and looking a table up through libmdb re-reads the catalog and frees
// the entries that open tables still point to.
void JetDatabase::readCatalog()
{
    auto *mdb = static_cast<MdbHandle *>(m_mdb);
    if (!tableDefinitionLooksSound(2))
        damaged();
    auto catalog = makeEntry(mdb, QStringLiteral("MSysObjects"), 2, 0);
    MdbTableDef *table = mdb_read_table(static_cast<MdbCatalogEntry *>(catalog.get()));
    if (!table)
        damaged();
    if (!mdb_read_columns(table)) {
        mdb_free_tabledef(table);
        damaged();
    }
    JetTableCursor cur(shared_from_this(), QStringLiteral("MSysObjects"), table);
    const int id = cur.columnIndex(QStringLiteral("Id")), name = cur.columnIndex(QStringLiteral("Name")),
              type = cur.columnIndex(QStringLiteral("Type")), flags = cur.columnIndex(QStringLiteral("Flags"));
    if (id < 0 || name < 0 || type < 0 || flags < 0)
        damaged();
    m_entries.push_back({QStringLiteral("MSysObjects"), catalog, true});
    while (cur.next()) {
        const Variant t = cur.value(type), n = cur.value(name);
        if ((t.toInt64() & 0x7F) != MDB_TABLE || n.type() != Variant::Type::String || n.stringValue().isEmpty())
            continue;
        const std::uint32_t page = std::uint32_t(cur.value(id).toInt64()) & 0x00FFFFFF;
        const std::uint32_t f = std::uint32_t(cur.value(flags).toInt64());
        const QString tableName = n.stringValue();
        if (page == 2)
            continue;
        const bool system = (f & 0x80000002u) != 0 || tableName.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive);
        m_entries.push_back({tableName, makeEntry(mdb, tableName, page, int(f)), system});
    }
}

bool JetDatabase::tableDefinitionLooksSound(std::uint32_t page)
{
    std::vector<std::uint8_t> p(m_pageSize);
    if (page == 0 || !readPage(page, p.data()) || p[0] != 0x02)
        return false;
    const int colsOffset = m_jet4 ? 45 : 25;
    // The variable-column count before it is the most the table ever had: deleted columns
    // still count and the engine never lowers it, so it bounds nothing. Rows carry their own
    // counts, which the row reader checks against the row's bytes.
    const int numCols = u16(p.data() + colsOffset);
    return numCols >= 1 && numCols <= 255;
}

JetDatabase::~JetDatabase()
{
    if (m_mdb)
        mdb_close(static_cast<MdbHandle *>(m_mdb));
}

void JetDatabase::damaged() const
{
    throwJetError(QStringLiteral("数据库 '%1' 已损坏或不是一个数据库文件; 需要修复")
                      .arg(QDir::toNativeSeparators(m_path)),
                  E_JetFail);
}

bool JetDatabase::readPage(std::uint32_t page, std::uint8_t *buf)
{
    if (page >= m_pageCount)
        return false;
    auto *mdb = static_cast<MdbHandle *>(m_mdb);
    if (mdb_read_alt_pg(mdb, page) != m_pageSize)
        return false;
    std::memcpy(buf, mdb->alt_pg_buf, m_pageSize);
    return true;
}

QStringList JetDatabase::tableNames() const
{
    QStringList names;
    for (const auto &e : m_entries)
        if (!e.system)
            names << e.name;
    return names;
}

bool JetDatabase::hasTable(const QString &name) const
{
    for (const auto &e : m_entries)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::unique_ptr<JetTableCursor> JetDatabase::openTable(const QString &name)
{
    const Entry *found = nullptr;
    for (const auto &e : m_entries)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
            found = &e;
            break;
        }
    if (!found)
        return nullptr;
    auto *entry = static_cast<MdbCatalogEntry *>(found->entry.get());
    if (!tableDefinitionLooksSound(std::uint32_t(entry->table_pg)))
        damaged();
    MdbTableDef *table = mdb_read_table(entry);
    if (!table)
        damaged();
    if (!mdb_read_columns(table)) {
        mdb_free_tabledef(table);
        damaged();
    }
    return std::unique_ptr<JetTableCursor>(new JetTableCursor(shared_from_this(), found->name, table));
}

// ---------------------------------------------------------------------------------------

JetTableCursor::JetTableCursor(std::shared_ptr<JetDatabase> db, const QString &name, void *tablePtr)
    : m_db(std::move(db)), m_name(name), m_table(tablePtr)
{
    auto *table = static_cast<MdbTableDef *>(tablePtr);
    m_jet4 = m_db->isJet4();
    m_pageSize = m_db->pageSize();
    m_tdefPage = std::uint32_t(table->entry->table_pg);
    m_numVarCols = int(table->num_var_cols);
    m_page.resize(m_pageSize);
    m_overflow.resize(m_pageSize);
    for (guint i = 0; i < table->num_cols && i < table->columns->len; ++i) {
        auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
        JetColumn c;
        c.name = QString::fromUtf8(col->name);
        c.type = col->col_type;
        c.size = col->col_size;
        // libmdb 1.0 keeps the precision in col_scale and the scale in col_prec.
        c.precision = col->col_scale;
        c.scale = col->col_prec;
        c.fixed = col->is_fixed;
        c.fixedOffset = col->fixed_offset;
        c.varIndex = int(col->var_col_num);
        c.rowColumn = col->col_num; // the null mask counts deleted columns too
        if (c.type == JetNumeric && (c.scale > 28 || c.precision > 28 || c.scale > c.precision)) {
            c.precision = 28;
            c.scale = std::min(c.scale, 28);
        }
        m_columns.push_back(c);
    }

    // Data pages from the usage map; the table's row count is not trusted.
    const std::uint8_t *map = table->usage_map;
    const size_t mapSize = table->map_sz;
    const std::uint32_t count = m_db->pageCount();
    bool known = false;
    if (map && mapSize >= 1) {
        if (map[0] == 0 && mapSize >= 5) {
            known = true;
            const std::uint32_t first = u32(map + 1);
            for (size_t i = 0; i < (mapSize - 5) * 8; ++i)
                if (map[5 + i / 8] & (1 << (i % 8))) {
                    const std::uint64_t pg = std::uint64_t(first) + i;
                    if (pg < count)
                        m_pages.push_back(std::uint32_t(pg));
                }
        } else if (map[0] == 1) {
            known = true;
            const std::uint32_t bitsPerPage = std::uint32_t(m_pageSize - 4) * 8;
            std::vector<std::uint8_t> mp(m_pageSize);
            for (size_t k = 0; k < (mapSize - 1) / 4; ++k) {
                const std::uint32_t mapPage = u32(map + 1 + 4 * k);
                if (!mapPage)
                    continue;
                if (!m_db->readPage(mapPage, mp.data()) || mp[0] != 0x05)
                    m_db->damaged();
                for (std::uint32_t i = 0; i < bitsPerPage; ++i)
                    if (mp[4 + i / 8] & (1 << (i % 8))) {
                        const std::uint64_t pg = std::uint64_t(k) * bitsPerPage + i;
                        if (pg < count)
                            m_pages.push_back(std::uint32_t(pg));
                    }
            }
        }
    }
    if (!known) // unknown map type: look at every page
        for (std::uint32_t pg = 1; pg < count; ++pg)
            m_pages.push_back(pg);
}

JetTableCursor::~JetTableCursor()
{
    if (m_table)
        mdb_free_tabledef(static_cast<MdbTableDef *>(m_table));
}

int JetTableCursor::columnIndex(const QString &name) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void JetTableCursor::damaged() const { m_db->damaged(); }

bool JetTableCursor::loadNextPage()
{
    while (m_pageIndex < m_pages.size()) {
        const std::uint32_t pg = m_pages[m_pageIndex++];
        if (!m_db->readPage(pg, m_page.data()))
            damaged();
        if (m_page[0] != 0x01 || u32(m_page.data() + 4) != m_tdefPage)
            continue; // freed or foreign page still marked in the map
        const int rco = m_jet4 ? 0x0C : 0x08;
        m_rowsOnPage = u16(m_page.data() + rco);
        if (rco + 2 + 2 * m_rowsOnPage > m_pageSize)
            damaged();
        m_rowIndex = 0;
        return true;
    }
    return false;
}

bool JetTableCursor::next()
{
    const int rco = m_jet4 ? 0x0C : 0x08;
    for (;;) {
        if (m_rowIndex >= m_rowsOnPage) {
            m_rowsOnPage = 0;
            if (!loadNextPage())
                return false;
            continue;
        }
        const std::uint8_t *pg = m_page.data();
        const int i = m_rowIndex++;
        const std::uint16_t entry = u16(pg + rco + 2 + 2 * i);
        if (entry & 0x8000) // deleted
            continue;
        const int start = entry & 0x1FFF;
        const int end = i == 0 ? m_pageSize : (u16(pg + rco + 2 * i) & 0x1FFF);
        if (start < rco + 2 + 2 * m_rowsOnPage || start > end || end > m_pageSize)
            damaged();
        if (start == end)
            continue;
        if (entry & 0x4000) {
            // The row moved to another page; this slot holds its row number and page.
            if (end - start < 4)
                damaged();
            const int row = pg[start];
            const std::uint32_t other = u32(pg + start) >> 8;
            if (!m_db->readPage(other, m_overflow.data()) || m_overflow[0] != 0x01)
                damaged();
            const int n = u16(m_overflow.data() + rco);
            if (row >= n || rco + 2 + 2 * n > m_pageSize)
                damaged();
            const int oe = u16(m_overflow.data() + rco + 2 + 2 * row);
            const int os = oe & 0x1FFF;
            const int oend = row == 0 ? m_pageSize : (u16(m_overflow.data() + rco + 2 * row) & 0x1FFF);
            if (os > oend || oend > m_pageSize || os < rco + 2 + 2 * n)
                damaged();
            if (!crackRow(m_overflow.data(), os, oend - os))
                damaged();
            return true;
        }
        if (!crackRow(pg, start, end - start))
            damaged();
        return true;
    }
}

bool JetTableCursor::crackRow(const std::uint8_t *p, int start, int size)
{
    m_rowPage = p;
    m_rowStart = start;
    m_rowEnd = start + size;
    const int end = start + size;
    if (m_jet4) {
        if (size < 2)
            return false;
        m_rowCols = u16(p + start);
        const int bm = (m_rowCols + 7) / 8;
        if (size < 2 + bm)
            return false;
        m_nullMask = p + end - bm;
        m_rowVarCols = 0;
        if (m_numVarCols > 0) {
            if (size < 2 + bm + 2)
                return false;
            m_rowVarCols = u16(p + end - bm - 2);
            if (size < 2 + bm + 4 + 2 * m_rowVarCols)
                return false;
            m_varOffsets.resize(m_rowVarCols + 1);
            const int limit = size - bm - 4 - 2 * m_rowVarCols;
            int prev = 2;
            for (int i = 0; i <= m_rowVarCols; ++i) {
                const int off = u16(p + end - bm - 4 - 2 * i);
                if (off < prev || off > limit)
                    return false;
                m_varOffsets[i] = prev = off;
            }
        }
    } else {
        if (size < 1)
            return false;
        m_rowCols = p[start];
        const int bm = (m_rowCols + 7) / 8;
        if (size < 1 + bm)
            return false;
        m_nullMask = p + end - bm;
        m_rowVarCols = 0;
        if (m_numVarCols > 0) {
            const int rowEnd = end - 1;
            if (size < 2 + bm)
                return false;
            m_rowVarCols = p[rowEnd - bm];
            int numJumps = (size - 1) / 256;
            const int colPtr = rowEnd - bm - numJumps - 1;
            if ((colPtr - start - m_rowVarCols) / 256 < numJumps)
                --numJumps;
            if (colPtr - m_rowVarCols < start + 1)
                return false;
            m_varOffsets.resize(m_rowVarCols + 1);
            int jumpsUsed = 0;
            int prev = 1;
            for (int i = 0; i <= m_rowVarCols; ++i) {
                while (jumpsUsed < numJumps && i == p[rowEnd - bm - jumpsUsed - 1])
                    ++jumpsUsed;
                const int off = p[colPtr - i] + jumpsUsed * 256;
                if (off < prev || off > size - bm - 1)
                    return false;
                m_varOffsets[i] = prev = off;
            }
        }
    }
    return true;
}

RawField JetTableCursor::raw(int column) const
{
    RawField f;
    const JetColumn &c = m_columns[size_t(column)];
    if (c.rowColumn >= m_rowCols)
        return f;
    const bool present = (m_nullMask[c.rowColumn / 8] >> (c.rowColumn % 8)) & 1;
    if (c.type == JetBool) {
        f.null = false;
        f.size = present ? 1 : 0;
        return f;
    }
    if (!present)
        return f;
    if (c.fixed) {
        const int fixedBytes = jetFixedSize(c.type);
        const int n = fixedBytes >= 0 ? fixedBytes : c.size;
        const int pos = m_rowStart + (m_jet4 ? 2 : 1) + c.fixedOffset;
        if (pos + n > m_rowEnd)
            damaged();
        f.data = m_rowPage + pos;
        f.size = n;
        f.null = false;
        return f;
    }
    if (c.varIndex >= m_rowVarCols)
        return f;
    const int s = m_varOffsets[size_t(c.varIndex)];
    const int e = m_varOffsets[size_t(c.varIndex) + 1];
    f.data = m_rowPage + m_rowStart + s;
    f.size = e - s;
    f.null = false;
    return f;
}

QString JetTableCursor::decodeText(const std::uint8_t *p, int n) const
{
    if (m_jet4)
        return decodeJet4Text(p, n);
    static thread_local int cachedHeader = -1;
    static thread_local Jet3Charset cs;
    if (cachedHeader != m_db->codePage()) {
        cs = jet3Charset(m_db->codePage());
        cachedHeader = m_db->codePage();
    }
    const QByteArray bytes(reinterpret_cast<const char *>(p), n);
    if (!cs.name.isEmpty()) {
        QStringDecoder dec(cs.name.constData());
        return dec(bytes);
    }
    return decodeCodePage(bytes, cs.codePage);
}

QByteArray JetTableCursor::readLong(const std::uint8_t *p, int n) const
{
    if (n < 12)
        return {};
    const std::uint32_t head = u32(p);
    const std::uint32_t length = head & 0x00FFFFFF;
    const std::uint8_t flags = head >> 24;
    if (flags & 0x80) // inline
        return QByteArray(reinterpret_cast<const char *>(p + 12), std::min<int>(n - 12, int(length)));
    const int rco = m_jet4 ? 0x0C : 0x08;
    std::vector<std::uint8_t> page(m_pageSize);
    auto findRow = [&](std::uint32_t pgRow, int &s, int &e) {
        const std::uint32_t pg = pgRow >> 8;
        const int row = pgRow & 0xFF;
        if (!m_db->readPage(pg, page.data()) || page[0] != 0x01)
            damaged();
        const int rows = u16(page.data() + rco);
        if (row >= rows || rco + 2 + 2 * rows > m_pageSize)
            damaged();
        s = u16(page.data() + rco + 2 + 2 * row) & 0x1FFF;
        e = row == 0 ? m_pageSize : (u16(page.data() + rco + 2 * row) & 0x1FFF);
        if (s > e || e > m_pageSize)
            damaged();
    };
    QByteArray out;
    if (flags & 0x40) { // one row on a long-value page
        int s, e;
        findRow(u32(p + 4), s, e);
        out = QByteArray(reinterpret_cast<const char *>(page.data() + s), std::min<int>(e - s, int(length)));
        return out;
    }
    if (flags != 0)
        damaged();
    // Chain of rows, each starting with the next row's pointer.
    std::uint32_t pgRow = u32(p + 4);
    std::uint32_t guard = m_db->pageCount() * 256u + 1;
    while (pgRow && std::uint32_t(out.size()) < length) {
        if (guard-- == 0)
            damaged();
        int s, e;
        findRow(pgRow, s, e);
        if (e - s < 4)
            damaged();
        pgRow = u32(page.data() + s);
        out.append(reinterpret_cast<const char *>(page.data() + s + 4), e - s - 4);
    }
    if (std::uint32_t(out.size()) > length)
        out.truncate(int(length));
    return out;
}

Variant JetTableCursor::decode(int column, const RawField &f) const
{
    const JetColumn &c = m_columns[size_t(column)];
    if (c.type == JetBool)
        return Variant(f.size != 0);
    if (f.null)
        return Variant();
    const std::uint8_t *p = f.data;
    if (f.size < jetFixedSize(c.type)) // a fixed-width type kept in a variable field
        damaged();
    switch (c.type) {
    case JetByte: return Variant(int(p[0]));
    case JetInt: return Variant(int(std::int16_t(u16(p))));
    case JetLong:
    case JetComplex: return Variant(int(std::int32_t(u32(p))));
    case JetMoney: {
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return Variant(Currency{v});
    }
    case JetFloat: {
        float v;
        std::memcpy(&v, p, 4);
        return Variant(double(v));
    }
    case JetDouble: {
        double v;
        std::memcpy(&v, p, 8);
        return Variant(v);
    }
    case JetDateTime: {
        double v;
        std::memcpy(&v, p, 8);
        return Variant::dateTime(v);
    }
    case JetText: return Variant(decodeText(p, f.size));
    case JetMemo: {
        const QByteArray b = readLong(p, f.size);
        return Variant(decodeText(reinterpret_cast<const std::uint8_t *>(b.constData()), int(b.size())));
    }
    case JetOle: return Variant(readLong(p, f.size));
    case JetGuid: {
        return Variant(QStringLiteral("{%1-%2-%3-%4-%5}")
                           .arg(u32(p), 8, 16, QLatin1Char('0'))
                           .arg(u16(p + 4), 4, 16, QLatin1Char('0'))
                           .arg(u16(p + 6), 4, 16, QLatin1Char('0'))
                           .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(p + 8), 2).toHex()))
                           .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(p + 10), 6).toHex()))
                           .toUpper());
    }
    case JetNumeric: {
        // Sign byte, then four 32-bit little-endian groups, the most significant first.
        unsigned __int128 m = 0;
        for (int k = 0; k < 4; ++k)
            m = (m << 32) | u32(p + 1 + 4 * k);
        Decimal d;
        d.mantissa = (p[0] & 0x80) ? -static_cast<__int128>(m) : static_cast<__int128>(m);
        d.scale = c.scale;
        return Variant(d);
    }
    default: return Variant(QByteArray(reinterpret_cast<const char *>(p), f.size));
    }
}

} // namespace mzsf::jet
