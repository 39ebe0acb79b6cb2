/*
 * Keeps pictures decoded between paints, with one entry for each distinct content. entry finds or
 * makes it, and decode fills in the picture's own size and a master copy, reduced when large.
 * image hands out copies at the size asked for, made from the master; SVG drawings have no master
 * and go through drawn instead. Kept pixels are booked through account, and once they pass the
 * budget trim frees the entries used longest ago.
 */
#include "pagepaint/PictureCache.h"

#include "reporting/Metafile.h"

#include <QBuffer>
#include <QImageReader>

namespace mzsf::preview {

namespace {
// A master keeps this much of a larger picture unless more is asked for: enough for a page
// width at high zoom, a sixteenth of a 8 000-pixel photo's memory.
constexpr int kMasterSide = 2048;
// Larger sizes are not kept; they are drawn scaled from the master.
constexpr qint64 kMaxSizedPixels = qint64(4096) * 4096;
constexpr int kSizesKept = 3;
} // namespace

PictureCache::PictureCache(qint64 budget) : m_budget(budget) {}

// Both lookup maps hold plain pointers to what m_entries owns, so all three must be emptied
// together.
void PictureCache::clear()
{
    m_byAddress.clear();
    m_index.clear();
    m_entries.clear();
    m_bytes = 0;
}

PictureCache::Entry *PictureCache::entry(const QByteArray &data)
{
    const auto seen = m_byAddress.constFind(data.constData());
    // The address is a shortcut past hashing the whole picture. Equal bytes at another address
    // still reach the same entry below.
    if (seen != m_byAddress.constEnd() && seen->data.size() == data.size())
        return seen->entry;
    const size_t h = qHash(data);
    for (auto it = m_index.constFind(h); it != m_index.constEnd() && it.key() == h; ++it) {
        Entry *e = it.value();
        if (e->data.constData() == data.constData() || e->data == data) {
            m_byAddress.insert(data.constData(), {data, e});
            return e;
        }
    }
    auto e = std::make_unique<Entry>();
    e->data = data;
    Entry *raw = e.get();
    m_entries.push_back(std::move(e));
    m_index.insert(h, raw);
    m_byAddress.insert(data.constData(), {data, raw});
    decode(*raw, QSize());
    return raw;
}

void PictureCache::decode(Entry &e, QSize atLeast)
{
    QByteArray bytes = e.data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // A drawing is drawn at each size it is shown at (see `drawn`); here it is only checked.
    if (reporting::isSvg(bytes)) {
        e.vector = true;
        if (reporting::svgStandsAlone(bytes)) {
            QImageReader reader(&buffer, "svg");
            reader.setAutoDetectImageFormat(false);
            e.native = reader.size();
        }
        return;
    }
    QImageReader reader(&buffer);
    // Drawings that the check above did not see (compressed ones) are not drawn.
    QImage image = reader.format().startsWith("svg") ? QImage() : reader.read();
    ++m_decodes;
    account(-e.master.sizeInBytes());
    e.master = QImage();
    if (image.isNull()) {
        // With an empty size, image gives up at once next time instead of decoding again.
        e.native = QSize();
        return;
    }
    e.native = image.size();
    QSize keep = e.native;
    if (keep.width() > kMasterSide || keep.height() > kMasterSide)
        keep = keep.scaled(kMasterSide, kMasterSide, Qt::KeepAspectRatio);
    // An 8000 by 4000 picture gets a master of 2048 by 1024, or 3000 by 1500 if that is asked for,
    // but no more than its own size. An invalid `atLeast` changes nothing.
    keep = keep.expandedTo(atLeast).boundedTo(e.native);
    if (keep != e.native)
        image = image.scaled(keep, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    e.master = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    account(e.master.sizeInBytes());
}

QSize PictureCache::size(const QByteArray &data)
{
    return data.isEmpty() ? QSize() : entry(data)->native;
}

QImage PictureCache::image(const QByteArray &data, QSize size)
{
    if (data.isEmpty() || size.isEmpty())
        return {};
    Entry *e = entry(data);
    if (e->native.isEmpty())
        return {};
    e->used = ++m_clock;
    if (e->vector)
        return drawn(*e, size);
    // Nothing is enlarged here; the caller stretches the result.
    const QSize want = size.boundedTo(e->native);
    for (const QImage &i : e->sized)
        if (i.size() == want)
            return i;
    const bool reduced = e->master.size() != e->native;
    // Decodes again if trim dropped the master, or if a reduced one is smaller than `want` and
    // would have to be scaled up.
    if (e->master.isNull() || (reduced && (e->master.width() < want.width() || e->master.height() < want.height())))
        decode(*e, qint64(want.width()) * want.height() <= kMaxSizedPixels ? want : QSize());
    if (e->master.isNull())
        return {};
    if (qint64(want.width()) * want.height() > kMaxSizedPixels)
        return e->master;
    QImage sized =
        e->master.size() == want ? e->master : e->master.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The size added first leaves first, however recently it was used.
    if (e->sized.size() >= kSizesKept) {
        account(-e->sized.first().sizeInBytes());
        e->sized.removeFirst();
    }
    e->sized.append(sized);
    account(sized.sizeInBytes());
    trim(e);
    return sized;
}

// A request for 8000 by 4000 is over the limit of 4096 * 4096 pixels and is drawn at 4096 by 2048.
// The floor of 1 keeps a very thin drawing from losing a side.
QImage PictureCache::drawn(Entry &e, QSize size)
{
    // At any size, up to what is kept; larger ones are drawn scaled from that.
    if (qint64(size.width()) * size.height() > kMaxSizedPixels)
        size = size.scaled(4096, 4096, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    for (const QImage &i : e.sized)
        if (i.size() == size)
            return i;
    QByteArray bytes = e.data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setAutoDetectImageFormat(false);
    reader.setScaledSize(size);
    QImage image = reader.read();
    ++m_decodes;
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (e.sized.size() >= kSizesKept) {
        account(-e.sized.first().sizeInBytes());
        e.sized.removeFirst();
    }
    e.sized.append(image);
    account(image.sizeInBytes());
    trim(&e);
    return image;
}

void PictureCache::account(qint64 delta)
{
    m_bytes += delta;
}

// `keep` is spared even if it exceeds the budget alone, so the loop also ends when no other entry
// holds pixels. Freed entries stay, with their bytes and own size, and are decoded again when
// needed. With last uses 5, 7 and 9, and 9 kept, 5 goes first, then 7.
void PictureCache::trim(const Entry *keep)
{
    while (m_bytes > m_budget) {
        Entry *oldest = nullptr;
        for (const auto &e : m_entries)
            if (e.get() != keep && (!e->master.isNull() || !e->sized.isEmpty()) && (!oldest || e->used < oldest->used))
                oldest = e.get();
        if (!oldest)
            return;
        for (const QImage &i : oldest->sized)
            account(-i.sizeInBytes());
        oldest->sized.clear();
        account(-oldest->master.sizeInBytes());
        oldest->master = QImage();
    }
}

} // namespace mzsf::preview
