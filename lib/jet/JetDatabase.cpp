#include "JetDatabase.h"

#include "JetRc4.h"

#include "core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QDate>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// libmdb's header wraps glib in extern "C" itself; glib must come first in C++.
#include <glib.h>
#include <mdbtools.h>

namespace mzsf::jet {

namespace {

inline std::uint16_t u16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t u32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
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

[[noreturn]] void throwJetError(const QString &message, std::int32_t code)
{
    throw db::ProviderError(message, code, QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
}

QString decodeJet4Text(const std::uint8_t *p, int n)
{
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        // Compressed: single bytes stand for U+0000..U+00FF; a 0x00 byte switches between
        // that and plain UTF-16 units. Counted first, then written in place.
        auto walk = [p, n](auto &&unit) {
            bool compressed = true;
            int i = 2;
            while (i < n) {
                if (p[i] == 0) {
                    compressed = !compressed;
                    ++i;
                } else if (compressed) {
                    unit(char16_t(p[i]));
                    ++i;
                } else {
                    if (i + 1 >= n)
                        break;
                    unit(char16_t(u16(p + i)));
                    i += 2;
                }
            }
        };
        qsizetype length = 0;
        walk([&length](char16_t) { ++length; });
        QString s(length, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(s.data());
        walk([&out](char16_t u) { *out++ = u; });
        return s;
    }
    // UTF-16LE; surrogate pairs pass through as they are.
    return QString(reinterpret_cast<const QChar *>(p), n / 2);
}

QString decodeJet3Text(const std::uint8_t *p, int n, int headerCodePage)
{
    static thread_local int cachedHeader = -1;
    static thread_local Jet3Charset cs;
    if (cachedHeader != headerCodePage) {
        cs = jet3Charset(headerCodePage);
        cachedHeader = headerCodePage;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(p), n);
    if (!cs.name.isEmpty()) {
        QStringDecoder dec(cs.name.constData());
        return dec(bytes);
    }
    return decodeCodePage(bytes, cs.codePage);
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
    case JetDateExt:
        d.type = db::FieldType::String;
        d.size = 27;
        break;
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

namespace {

[[noreturn]] void notDatabase(const QString &path)
{
    throwJetError(QStringLiteral("不可识别的数据库格式 '%1'").arg(shownPath(path)), E_JetFail);
}

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A write stamps the file's change time with the kernel's coarse clock. One that came less
// than this long ago may share its stamp with a write still to come.
constexpr std::int64_t kStampSettleNs = 30'000'000;

} // namespace

std::shared_ptr<JetDatabase> JetDatabase::open(const QString &path)
{
    std::shared_ptr<JetDatabase> db(new JetDatabase);
    db->m_path = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    // Another program may be writing the file just then (a page half appended): opening
    // follows it as a statement does.
    JetDatabase &d = *db;
    followFile(d, [&d] {
        d.refresh();
        return !d.changedSinceRefresh();
    });
    return db;
}

JetDatabase::~JetDatabase()
{
    closeFile();
}

JetDatabase::Stamp JetDatabase::statPath() const
{
    Stamp s;
    struct stat st {};
    const QByteArray native = QFile::encodeName(m_path);
    if (m_path.isEmpty() || ::stat(native.constData(), &st) != 0)
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

void JetDatabase::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_mdb)
        mdb_close(static_cast<MdbHandle *>(m_mdb));
    m_mdb = nullptr;
    m_dbKey = 0;
    m_streams.reset();
    m_opened = Stamp();
    m_header.clear();
    m_entries.clear();
    m_catalogPages.clear();
    m_defs.clear();
}

void JetDatabase::openFile(const Stamp &at)
{
    closeFile();
    try {
        openHeader(at);
    } catch (...) {
        closeFile(); // the next statement opens the file again, not a half-read one
        throw;
    }
}

void JetDatabase::openHeader(const Stamp &at)
{
    const QString shown = shownPath(m_path);
    QFileInfo fi(m_path);
    if (fi.isDir())
        throwJetError(QStringLiteral("'%1' 是一个文件夹，不是数据库文件").arg(shown), E_JetFail);
    if (!fi.isFile()) // a device or pipe would block or never end
        notDatabase(m_path);
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwJetError(QStringLiteral("不能打开文件 '%1'; 没有读取它的权限或它正被独占使用").arg(shown), E_JetFail);
    m_fd = fd;
    m_opened = at;

    std::uint8_t head[0x18 + 128] = {};
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) || head[0] != 0 ||
        (std::memcmp(head + 4, "Standard Jet DB", 15) != 0 && std::memcmp(head + 4, "Standard ACE DB", 15) != 0))
        notDatabase(m_path);
    // One byte: 0 Jet 3, 1 Jet 4, 2..6 the ACE formats (2007 to 2019). The bytes after it
    // are not part of the version (2010 files often carry 1 in the next one).
    const int version = head[0x14];
    if (version > 6)
        notDatabase(m_path);
    m_pageSize = version == 0 ? 2048 : 4096;
    m_jet4 = version != 0;
    m_version = version;

    // libmdb decodes the rest of the header (code page, encryption key); it only reads.
    MdbHandle *mdb = mdb_open(native.constData(), MDB_NOFLAGS);
    if (!mdb)
        notDatabase(m_path);
    m_mdb = mdb; // kept for decoding property lists
    m_codePage = mdb->f->code_page;

    Rc4(kHeaderMaskKey).apply(head + 0x18, version == 0 ? 126 : 128);
    // The program opens databases without a login, as the engine does when no password is
    // given; a database with a password is refused then. The ACE formats encrypt only with a
    // password; Jet 3 and Jet 4 keep a database password in the header (Jet 4 masked with the
    // creation date's day number). A field of zeros, as other writers leave it, is none.
    const std::uint32_t key = u32(head + 0x3E);
    bool password = version >= 2 && key != 0;
    const int pwdSize = version == 0 ? 20 : 40;
    const std::uint8_t *pwd = head + 0x42;
    if (std::any_of(pwd, pwd + pwdSize, [](std::uint8_t b) { return b != 0; })) {
        std::uint8_t mask[4] = {0, 0, 0, 0};
        if (version != 0) {
            double created = 0;
            std::memcpy(&created, head + 0x72, 8);
            const std::int32_t day = std::isfinite(created) && std::fabs(created) < 2e9 ? std::int32_t(created) : 0;
            for (int k = 0; k < 4; ++k)
                mask[k] = std::uint8_t(std::uint32_t(day) >> (8 * k));
        }
        for (int k = 0; k < pwdSize; ++k)
            password = password || (pwd[k] ^ mask[k % 4]) != 0;
    }
    if (password)
        throwJetError(QStringLiteral("密码无效: 数据库 '%1' 设有密码, 本程序打开数据库时不用密码").arg(shown),
                      E_JetBadPassword);
    // Encrypted without a password: pages are decoded as they are read.
    m_dbKey = key;
    if (key) {
        // Address space for the streams of the first pages; memory only for those read.
        constexpr size_t kKeptBytes = 64u << 20;
        m_streams = std::make_unique<KeyStreams>();
        m_streams->pages = kKeptBytes / size_t(m_pageSize);
        m_streams->bytes.reset(new std::uint8_t[kKeptBytes]);
        m_streams->state.reset(new std::atomic<std::uint8_t>[m_streams->pages]());
    }
}

void JetDatabase::refresh()
{
    Stamp now = statPath();
    m_started = now;
    if (!now.exists) {
        closeFile();
        throwJetError(QStringLiteral("找不到文件 '%1'").arg(shownPath(m_path)), E_JetFail);
    }
    // Let a fresh stamp settle, so that any later write shows as a new one.
    for (int i = 0; i < 3 && nowNs() - now.ctimeNs < kStampSettleNs && nowNs() >= now.ctimeNs; ++i) {
        const std::int64_t wait = kStampSettleNs - (nowNs() - now.ctimeNs);
        ::usleep(useconds_t(std::max<std::int64_t>(wait / 1000, 1000)));
        now = statPath();
        if (!now.exists)
            throwJetError(QStringLiteral("找不到文件 '%1'").arg(shownPath(m_path)), E_JetFail);
    }
    m_started = now;
    if (m_fd < 0 || now.dev != m_opened.dev || now.ino != m_opened.ino)
        openFile(now); // first open, or another file under the path now

    auto takeSize = [&] {
        if (now.size < 3 * std::int64_t(m_pageSize) || now.size % m_pageSize != 0) {
            closeFile(); // the file shrank or grows by something else than pages
            damaged();
        }
        m_pageCount = std::uint32_t(std::min<std::int64_t>(now.size / m_pageSize, 0xFFFFFFFFll));
    };
    takeSize();

    // The header page, the catalog and the table definitions are kept while their pages are
    // byte for byte the same as when they were read.
    std::vector<std::uint8_t> page(static_cast<size_t>(m_pageSize));
    if (!readPage(0, page.data()))
        damaged();
    if (!m_header.empty() && page != m_header) {
        openFile(now); // overwritten in place: perhaps another format or code page
        takeSize();
        page.resize(size_t(m_pageSize));
        if (!readPage(0, page.data()))
            damaged();
    }
    m_header = page;
    bool catalogSame = !m_catalogPages.empty();
    const size_t perPage = size_t(m_pageSize) + 4;
    for (size_t off = 0; catalogSame && off + perPage <= m_catalogPages.size(); off += perPage) {
        const std::uint32_t pg = u32(m_catalogPages.data() + off);
        catalogSame = readPage(pg, page.data()) &&
                      std::memcmp(page.data(), m_catalogPages.data() + off + 4, size_t(m_pageSize)) == 0;
    }
    if (!catalogSame)
        readCatalog();
}

bool JetDatabase::changedSinceRefresh() const
{
    return !(statPath() == m_started);
}

std::vector<std::uint8_t> JetDatabase::readChain(std::uint32_t first, bool &ok) const
{
    ok = false;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> page(static_cast<size_t>(m_pageSize));
    std::uint32_t pg = first;
    for (std::uint32_t n = 0; pg; ++n) {
        if (n > 64 || !readPage(pg, page.data()) || page[0] != 0x02)
            return {};
        // Continuation pages repeat an 8-byte page header.
        bytes.insert(bytes.end(), page.begin() + (n ? 8 : 0), page.end());
        pg = u32(page.data() + 4);
    }
    ok = !bytes.empty();
    return bytes;
}

std::shared_ptr<JetTableDef> JetDatabase::parseTableDef(std::uint32_t page, const std::vector<std::uint8_t> &b)
{
    auto def = std::make_shared<JetTableDef>();
    def->tdefPage = page;
    const size_t n = b.size();
    // Offsets of the definition's header and of one column's entry in the two layouts.
    const size_t varOff = m_jet4 ? 43 : 23, colsOff = m_jet4 ? 45 : 25, realIdxOff = m_jet4 ? 51 : 31,
                 mapOff = m_jet4 ? 55 : 35, firstEntry = m_jet4 ? 63 : 43, idxSize = m_jet4 ? 12 : 8,
                 colSize = m_jet4 ? 25 : 18;
    if (n < firstEntry)
        damaged();
    // The variable-column count is the most the table ever had: deleted columns still count
    // and the engine never lowers it, so it bounds nothing. Rows carry their own counts, which
    // the row reader checks against the row's bytes.
    def->numVarCols = u16(b.data() + varOff);
    const int numCols = u16(b.data() + colsOff);
    if (numCols < 1 || numCols > 255)
        damaged();
    const std::uint64_t realIdx = u32(b.data() + realIdxOff);
    def->usageMap = u32(b.data() + mapOff);
    std::uint64_t pos = firstEntry + realIdx * idxSize;
    if (pos + std::uint64_t(numCols) * colSize > n)
        damaged();
    struct Raw {
        JetColumn c;
        int order;
    };
    std::vector<Raw> cols;
    for (int i = 0; i < numCols; ++i, pos += colSize) {
        const std::uint8_t *e = b.data() + pos;
        JetColumn c;
        c.type = e[0];
        if (m_jet4) {
            c.rowColumn = u16(e + 5); // counts deleted columns, as the null mask does
            c.varIndex = u16(e + 7);
            c.precision = e[11];
            c.scale = e[12];
            c.fixed = e[15] & 0x01;
            c.calculated = m_version >= 3 && (e[16] & 0xC0) == 0xC0; // from the 2010 format on
            c.fixedOffset = u16(e + 21);
            c.size = u16(e + 23);
        } else {
            c.rowColumn = u16(e + 1);
            c.varIndex = u16(e + 3);
            c.precision = e[11];
            c.scale = e[12];
            c.fixed = e[13] & 0x01;
            c.fixedOffset = u16(e + 14);
            c.size = u16(e + 16);
        }
        if (c.type == JetNumeric && (c.scale > 28 || c.precision > 28 || c.scale > c.precision)) {
            c.precision = 28;
            c.scale = std::min(c.scale, 28);
        }
        cols.push_back({c, c.rowColumn});
    }
    for (auto &r : cols) {
        if (m_jet4) {
            if (pos + 2 > n)
                damaged();
            const int len = u16(b.data() + pos);
            if (pos + 2 + len > n)
                damaged();
            r.c.name = decodeJet4Text(b.data() + pos + 2, len);
            pos += 2 + len;
        } else {
            if (pos + 1 > n)
                damaged();
            const int len = b[pos];
            if (pos + 1 + len > n)
                damaged();
            r.c.name = decodeJet3Text(b.data() + pos + 1, len, m_codePage);
            pos += 1 + len;
        }
    }
    std::stable_sort(cols.begin(), cols.end(), [](const Raw &x, const Raw &y) { return x.order < y.order; });
    for (auto &r : cols)
        def->columns.push_back(std::move(r.c));
    if (std::any_of(def->columns.begin(), def->columns.end(), [](const JetColumn &c) { return c.calculated; }))
        takeResultTypes(*def);
    return def;
}

// A calculated column's type is where it is kept; the type of its values is the column
// property ResultType, in the table's properties in the catalog.
void JetDatabase::takeResultTypes(JetTableDef &def)
{
    bool ok = false;
    const std::vector<std::uint8_t> chain = readChain(2, ok);
    if (!ok)
        damaged();
    auto catalog = parseTableDef(2, chain);
    JetTableCursor cur(shared_from_this(), QStringLiteral("MSysObjects"), catalog);
    cur.m_pages = usagePages(*catalog, nullptr);
    const int id = cur.columnIndex(QStringLiteral("Id")), props = cur.columnIndex(QStringLiteral("LvProp"));
    if (id < 0 || props < 0)
        return;
    QByteArray bytes;
    while (cur.next())
        if ((std::uint32_t(cur.value(id).toInt64()) & 0x00FFFFFF) == def.tdefPage) {
            const Variant v = cur.value(props);
            if (v.type() == Variant::Type::Bytes)
                bytes = v.bytesValue();
            break;
        }
    if (bytes.size() < 8 || !m_mdb)
        return;
    GPtrArray *list = mdb_kkd_to_props(static_cast<MdbHandle *>(m_mdb), bytes.data(), size_t(bytes.size()));
    if (!list)
        return;
    for (guint i = 0; i < list->len; ++i) {
        auto *p = static_cast<MdbProperties *>(g_ptr_array_index(list, i));
        if (!p->name || !p->hash)
            continue;
        const auto *rt = static_cast<const char *>(g_hash_table_lookup(p->hash, "ResultType"));
        const int type = rt ? std::atoi(rt) : 0;
        for (JetColumn &c : def.columns)
            if (c.calculated && type > 0 && c.name == QString::fromUtf8(p->name)) {
                c.type = type;
                if (type == JetNumeric && c.precision == 0)
                    c.precision = 28;
            }
    }
    for (guint i = 0; i < list->len; ++i)
        mdb_free_props(static_cast<MdbProperties *>(g_ptr_array_index(list, i)));
    g_ptr_array_free(list, TRUE);
}

std::shared_ptr<const JetTableDef> JetDatabase::tableDef(std::uint32_t page)
{
    bool ok = false;
    std::vector<std::uint8_t> bytes = page ? readChain(page, ok) : std::vector<std::uint8_t>();
    if (!ok)
        damaged();
    for (auto &[pg, cached] : m_defs)
        if (pg == page) {
            if (cached.bytes != bytes)
                cached = {bytes, parseTableDef(page, bytes)};
            return cached.def;
        }
    auto def = parseTableDef(page, bytes);
    m_defs.push_back({page, {std::move(bytes), def}});
    return def;
}

// Data pages from the usage map; the table's row count is not trusted. With seen, the pages
// the map was read from are added to it (number, then bytes).
std::vector<std::uint32_t> JetDatabase::usagePages(const JetTableDef &def, std::vector<std::uint8_t> *seen) const
{
    auto note = [&](std::uint32_t pg, const std::vector<std::uint8_t> &bytes) {
        if (seen)
            notePage(pg, bytes.data(), bytes.size(), *seen);
    };
    std::vector<std::uint32_t> pages;
    std::vector<std::uint8_t> page(static_cast<size_t>(m_pageSize));
    const int rco = m_jet4 ? 0x0C : 0x08;
    // The map is a row of a data page: page number, then row number.
    const std::uint32_t mapPage = def.usageMap >> 8;
    const int mapRow = int(def.usageMap & 0xFF);
    if (!readPage(mapPage, page.data()) || page[0] != 0x01)
        damaged();
    note(mapPage, page);
    const int rows = u16(page.data() + rco);
    if (mapRow >= rows || rco + 2 + 2 * rows > m_pageSize)
        damaged();
    const int start = u16(page.data() + rco + 2 + 2 * mapRow) & 0x1FFF;
    const int end = mapRow == 0 ? m_pageSize : (u16(page.data() + rco + 2 * mapRow) & 0x1FFF);
    if (start < rco + 2 + 2 * rows || start >= end || end > m_pageSize)
        damaged();
    const std::vector<std::uint8_t> map(page.begin() + start, page.begin() + end);
    const size_t mapSize = map.size();
    const std::uint32_t count = m_pageCount;
    if (map[0] == 0) {
        if (mapSize < 5)
            damaged();
        const std::uint32_t first = u32(map.data() + 1);
        for (size_t i = 0; i < (mapSize - 5) * 8; ++i)
            if (map[5 + i / 8] & (1 << (i % 8))) {
                const std::uint64_t pg = std::uint64_t(first) + i;
                if (pg >= count) // a page the file does not hold (yet)
                    damaged();
                pages.push_back(std::uint32_t(pg));
            }
    } else if (map[0] == 1) {
        const std::uint32_t bitsPerPage = std::uint32_t(m_pageSize - 4) * 8;
        for (size_t k = 0; k < (mapSize - 1) / 4; ++k) {
            const std::uint32_t mp = u32(map.data() + 1 + 4 * k);
            if (!mp)
                continue;
            if (!readPage(mp, page.data()) || page[0] != 0x05)
                damaged();
            note(mp, page);
            for (std::uint32_t i = 0; i < bitsPerPage; ++i)
                if (page[4 + i / 8] & (1 << (i % 8))) {
                    const std::uint64_t pg = std::uint64_t(k) * bitsPerPage + i;
                    if (pg >= count)
                        damaged();
                    pages.push_back(std::uint32_t(pg));
                }
        }
    } else {
        damaged();
    }
    return pages;
}

// The catalog is read by our own row reader: libmdb's catalog reader can spin for ever on a
// damaged catalog.
void JetDatabase::readCatalog()
{
    m_entries.clear();
    m_catalogPages.clear();
    bool ok = false;
    const std::vector<std::uint8_t> chain = readChain(2, ok);
    if (!ok)
        damaged();
    auto def = parseTableDef(2, chain);
    std::vector<std::uint8_t> seen;
    {
        std::vector<std::uint8_t> page(static_cast<size_t>(m_pageSize));
        for (std::uint32_t pg = 2, n = 0; pg; pg = u32(page.data() + 4), ++n) {
            if (n > 64 || !readPage(pg, page.data()))
                damaged();
            notePage(pg, page.data(), page.size(), seen);
        }
    }
    JetTableCursor cur(shared_from_this(), QStringLiteral("MSysObjects"), def);
    cur.m_pages = usagePages(*def, &seen);
    cur.m_seen = &seen;
    const int id = cur.columnIndex(QStringLiteral("Id")), name = cur.columnIndex(QStringLiteral("Name")),
              type = cur.columnIndex(QStringLiteral("Type")), flags = cur.columnIndex(QStringLiteral("Flags"));
    if (id < 0 || name < 0 || type < 0 || flags < 0)
        damaged();
    std::vector<Entry> entries;
    entries.push_back({QStringLiteral("MSysObjects"), 2, true});
    while (cur.next()) {
        const Variant t = cur.value(type), n = cur.value(name);
        if ((t.toInt64() & 0x7F) != 1 || n.type() != Variant::Type::String || n.stringValue().isEmpty())
            continue;
        const std::uint32_t page = std::uint32_t(cur.value(id).toInt64()) & 0x00FFFFFF;
        const std::uint32_t f = std::uint32_t(cur.value(flags).toInt64());
        const QString tableName = n.stringValue();
        if (page == 2)
            continue;
        const bool system = (f & 0x80000002u) != 0 || tableName.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive);
        entries.push_back({tableName, page, system});
    }
    m_entries = std::move(entries);
    m_catalogPages = std::move(seen);
    m_defs.clear(); // result types of calculated columns come from the catalog
}

void JetDatabase::notePage(std::uint32_t pg, const std::uint8_t *bytes, size_t size, std::vector<std::uint8_t> &seen)
{
    const std::uint8_t n[4] = {std::uint8_t(pg), std::uint8_t(pg >> 8), std::uint8_t(pg >> 16), std::uint8_t(pg >> 24)};
    seen.insert(seen.end(), n, n + 4);
    seen.insert(seen.end(), bytes, bytes + size);
}

void JetDatabase::damaged() const
{
    throw JetDamagedError(
        QStringLiteral("数据库 '%1' 已损坏或不是一个数据库文件; 需要修复").arg(QDir::toNativeSeparators(m_path)),
        E_JetFail, QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
}

bool JetDatabase::readPages(std::uint32_t first, std::uint32_t count, std::uint8_t *buf) const
{
    if (first >= m_pageCount || count > m_pageCount - first || m_fd < 0)
        return false;
    const off_t at = off_t(first) * m_pageSize;
    const ssize_t want = ssize_t(count) * m_pageSize;
    ssize_t got = 0;
    while (got < want) {
        const ssize_t r = ::pread(m_fd, buf + got, size_t(want - got), at + got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += r;
    }
    if (m_dbKey)
        decodePages(first, count, buf);
    return true;
}

void JetDatabase::decodePages(std::uint32_t first, std::uint32_t count, std::uint8_t *buf) const
{
    const size_t size = size_t(m_pageSize);
    KeyStreams &kept = *m_streams;
    auto there = [&kept](std::uint32_t pg) {
        return pg < kept.pages && kept.state[pg].load(std::memory_order_acquire) == 2;
    };
    auto xorInto = [size](std::uint8_t *to, const std::uint8_t *stream) {
        for (size_t i = 0; i < size; i += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, to + i, 8);
            std::memcpy(&b, stream + i, 8);
            a ^= b;
            std::memcpy(to + i, &a, 8);
        }
    };
    thread_local std::vector<std::uint8_t> made;
    for (std::uint32_t k = first == 0 ? 1 : 0; k < count;) {
        const std::uint32_t pg = first + k;
        if (there(pg)) {
            xorInto(buf + k * size, kept.bytes.get() + pg * size);
            ++k;
            continue;
        }
        // The pages from here that have no stream yet, decoded side by side. Read for the first
        // time, they are decoded where they lie: a single statement pays nothing for keeping.
        // Read again, by a connection that runs statements again, their streams are kept.
        std::uint32_t n = 1;
        bool again = false;
        for (;; ++n) {
            const std::uint32_t p = pg + n - 1;
            again = again || (p < kept.pages && kept.state[p].load(std::memory_order_relaxed) == 3);
            if (k + n >= count || n >= 64 || there(pg + n))
                break;
        }
        if (!again) {
            applyPageKeys(m_dbKey, pg, n, size, buf + k * size);
            for (std::uint32_t i = 0; i < n && pg + i < kept.pages; ++i) {
                std::uint8_t none = 0;
                kept.state[pg + i].compare_exchange_strong(none, 3, std::memory_order_relaxed);
            }
            k += n;
            continue;
        }
        made.assign(n * size, 0);
        applyPageKeys(m_dbKey, pg, n, size, made.data());
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t *stream = made.data() + i * size;
            xorInto(buf + (k + i) * size, stream);
            if (pg + i >= kept.pages)
                continue;
            std::uint8_t was = kept.state[pg + i].load(std::memory_order_relaxed);
            if ((was == 0 || was == 3) &&
                kept.state[pg + i].compare_exchange_strong(was, 1, std::memory_order_acq_rel)) {
                std::memcpy(kept.bytes.get() + size_t(pg + i) * size, stream, size);
                kept.state[pg + i].store(2, std::memory_order_release);
            }
        }
        k += n;
    }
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
    auto def = tableDef(found->page);
    std::unique_ptr<JetTableCursor> cur(new JetTableCursor(shared_from_this(), found->name, def));
    cur->m_pages = usagePages(*def, nullptr);
    return cur;
}

// ---------------------------------------------------------------------------------------

JetTableCursor::JetTableCursor(std::shared_ptr<JetDatabase> db, const QString &name,
                               std::shared_ptr<const JetTableDef> def)
    : m_db(std::move(db)), m_name(name), m_def(std::move(def))
{
    m_jet4 = m_db->isJet4();
    m_pageSize = m_db->pageSize();
    m_tdefPage = m_def->tdefPage;
    m_numVarCols = m_def->numVarCols;
    m_overflow.resize(size_t(m_pageSize) + kReadSlack);
    m_varOffsets.resize(size_t(m_pageSize / 2 + 1));
}

std::unique_ptr<JetTableCursor> JetTableCursor::part(size_t from, size_t to) const
{
    std::unique_ptr<JetTableCursor> c(new JetTableCursor(m_db, m_name, m_def));
    c->m_pages.assign(m_pages.begin() + std::ptrdiff_t(from), m_pages.begin() + std::ptrdiff_t(to));
    return c;
}

void JetTableCursor::readPart(const JetTableCursor &whole, size_t from, size_t to)
{
    m_pages.assign(whole.m_pages.begin() + std::ptrdiff_t(from), whole.m_pages.begin() + std::ptrdiff_t(to));
    m_pageIndex = 0;
    m_blockFirst = m_blockEnd = 0;
    m_page = nullptr;
    m_rowsOnPage = 0;
    m_rowIndex = 0;
}

int JetTableCursor::columnIndex(const QString &name) const
{
    const auto &cols = m_def->columns;
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void JetTableCursor::damaged() const
{
    m_db->damaged();
}

bool JetTableCursor::loadNextPage()
{
    while (m_pageIndex < m_pages.size()) {
        const std::uint32_t pg = m_pages[m_pageIndex];
        if (m_pageIndex >= m_blockEnd) {
            constexpr size_t kRun = 64;
            size_t n = 1;
            while (!m_seen && n < kRun && m_pageIndex + n < m_pages.size() && m_pages[m_pageIndex + n] == pg + n)
                ++n;
            m_block.resize(n * size_t(m_pageSize) + kReadSlack);
            if (!m_db->readPages(pg, std::uint32_t(n), m_block.data()))
                damaged();
            m_blockFirst = m_pageIndex;
            m_blockEnd = m_pageIndex + n;
        }
        m_page = m_block.data() + (m_pageIndex - m_blockFirst) * size_t(m_pageSize);
        ++m_pageIndex;
        if (m_seen)
            m_db->notePage(pg, m_page, size_t(m_pageSize), *m_seen);
        // A page the map lists is a data page of this table; anything else is damage (or a
        // page another program is writing, which the statement finds out afterwards).
        if (m_page[0] != 0x01 || u32(m_page + 4) != m_tdefPage)
            damaged();
        const int rco = m_jet4 ? 0x0C : 0x08;
        m_rowsOnPage = u16(m_page + rco);
        if (rco + 2 + 2 * m_rowsOnPage > m_pageSize)
            damaged();
        m_rowIndex = 0;
        return true;
    }
    return false;
}

bool JetTableCursor::nextOnNewPageOrSlot()
{
    const int rco = m_jet4 ? 0x0C : 0x08;
    for (;;) {
        if (m_rowIndex >= m_rowsOnPage) {
            m_rowsOnPage = 0;
            if (!loadNextPage())
                return false;
            continue;
        }
        const std::uint8_t *pg = m_page;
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
            if (!m_db->readPage(other, m_overflow.data()) || m_overflow[0] != 0x01 ||
                u32(m_overflow.data() + 4) != m_tdefPage)
                damaged();
            if (m_seen)
                m_db->notePage(other, m_overflow.data(), size_t(m_pageSize), *m_seen);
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
    if (m_jet4)
        return crackJet4Row(p, start, size);
    // Jet 3: counts and offsets of one byte, offsets past 255 marked by jump bytes.
    m_rowPage = p;
    m_rowStart = start;
    m_rowEnd = start + size;
    const int end = start + size;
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
        if (m_varOffsets.size() < size_t(m_rowVarCols) + 1)
            m_varOffsets.resize(size_t(m_rowVarCols) + 1);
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
    return true;
}

RawField JetTableCursor::calculatedRaw(const JetColumn &c, RawField f) const
{
    if (calculatedInLongValue(c))
        return f;
    // The value follows the field's header; raw gives the value's bytes alone.
    const std::uint32_t len = f.size >= 20 ? u32(f.data + 16) : 0;
    if (len > std::uint32_t(f.size - 20))
        damaged();
    if (len == 0)
        return RawField();
    f.data += 20;
    f.size = int(len);
    return f;
}

QString JetTableCursor::decodeText(const std::uint8_t *p, int n) const
{
    return m_jet4 ? decodeJet4Text(p, n) : decodeJet3Text(p, n, m_db->codePage());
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

namespace {

// A Single keeps the stored number; it shows with seven significant digits.
Variant singleValue(float v)
{
    return Variant::single(v);
}

// The 16 bytes of an exact decimal as calculated columns keep it: two bytes of type, the
// scale, the sign, then the 96-bit magnitude as a high 32-bit and a low 64-bit part.
Variant storedDecimal(const std::uint8_t *p)
{
    const int scale = p[2];
    if (scale > 28)
        return Variant();
    std::uint64_t lo;
    std::memcpy(&lo, p + 8, 8);
    const unsigned __int128 m = (static_cast<unsigned __int128>(u32(p + 4)) << 64) | lo;
    Decimal d;
    d.mantissa = (p[3] & 0x80) ? -static_cast<__int128>(m) : static_cast<__int128>(m);
    d.scale = scale;
    return Variant(d);
}

// Extended date/time: ASCII digits "days:ticks:precision" — days since 1 January of year 1,
// ticks of 100 ns since midnight. Shown as text, since a day number cannot hold 100 ns.
Variant extendedDate(const std::uint8_t *p, int n)
{
    if (n < 39 || p[19] != ':')
        return Variant();
    qint64 days = 0, ticks = 0;
    for (int i = 0; i < 19; ++i) {
        if (p[i] < '0' || p[i] > '9' || p[20 + i] < '0' || p[20 + i] > '9')
            return Variant();
        days = days * 10 + (p[i] - '0');
        ticks = ticks * 10 + (p[20 + i] - '0');
    }
    if (days > 3652058 || ticks >= 864000000000LL) // past 31 December 9999, or past a day
        return Variant();
    const QDate date = QDate::fromJulianDay(QDate(1, 1, 1).toJulianDay() + days);
    QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (ticks) {
        const qint64 secs = ticks / 10000000, fraction = ticks % 10000000;
        text += QStringLiteral(" %1:%2:%3")
                    .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                    .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(secs % 60, 2, 10, QLatin1Char('0'));
        if (fraction)
            text += QStringLiteral(".%1").arg(fraction, 7, 10, QLatin1Char('0'));
    }
    return Variant(text);
}

} // namespace

// A calculated column keeps a header, the value's length at offset 16, then the value as its
// result type holds it; a text result without a declared size lies on long-value pages.
bool JetTableCursor::calculatedInLongValue(const JetColumn &c)
{
    return c.type == JetMemo || (c.type == JetText && c.size == 0);
}

// p, n: the value (raw strips the header), or the long-value reference.
Variant JetTableCursor::calculatedValue(const JetColumn &c, const std::uint8_t *p, int n) const
{
    QByteArray longValue;
    std::uint32_t len = std::uint32_t(n);
    if (calculatedInLongValue(c)) {
        longValue = readLong(p, n);
        p = reinterpret_cast<const std::uint8_t *>(longValue.constData());
        n = int(longValue.size());
        len = n >= 20 ? u32(p + 16) : 0;
        if (len > std::uint32_t(std::max(n - 20, 0)))
            damaged();
        p += 20;
    }
    if (len == 0)
        return Variant();
    const std::uint8_t *v = p;
    if (len == 16) // an exact decimal, whatever the column's type says
        return storedDecimal(v);
    switch (c.type) {
    case JetText:
    case JetMemo: return Variant(decodeText(v, int(len)));
    case JetBool:
    case JetByte:
    case JetInt:
    case JetLong:
        // A yes/no result is one byte.
        if (len == 1)
            return Variant(v[0] != 0);
        if (len == 2)
            return Variant(int(std::int16_t(u16(v))));
        if (len >= 4)
            return Variant(int(std::int32_t(u32(v))));
        break;
    case JetMoney:
        if (len == 8) {
            std::int64_t x;
            std::memcpy(&x, v, 8);
            return Variant(Currency{x});
        }
        break;
    case JetFloat:
    case JetDouble:
    case JetNumeric:
    case JetDateTime:
        if (len == 4) {
            float x;
            std::memcpy(&x, v, 4);
            return singleValue(x);
        }
        if (len == 8) {
            double x;
            std::memcpy(&x, v, 8);
            return c.type == JetDateTime ? Variant::dateTime(x) : Variant(x);
        }
        break;
    default: break;
    }
    return Variant(QByteArray(reinterpret_cast<const char *>(v), int(len)));
}

bool JetTableCursor::decodesAlone(int column) const
{
    const JetColumn &c = m_def->columns[size_t(column)];
    // Calculated values may lie on long-value pages; a fixed-width type in a variable field
    // may be short, which is damage.
    return !c.calculated && c.type != JetMemo && c.type != JetOle &&
           (c.type == JetBool || c.fixed || jetFixedSize(c.type) < 0);
}

Variant JetTableCursor::decode(int column, const RawField &f) const
{
    const JetColumn &c = m_def->columns[size_t(column)];
    if (c.calculated) // kept in a variable field whatever its type
        return f.null ? Variant() : calculatedValue(c, f.data, f.size);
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
        return singleValue(v);
    }
    case JetDateExt: return extendedDate(p, f.size);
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
