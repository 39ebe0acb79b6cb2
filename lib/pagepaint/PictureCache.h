#pragma once

// Decoded pictures of prepared pages. A page's pictures are stored encoded (PNG, JPEG...; SVG
// for drawings); decoding a large one takes far longer than painting the page, so each is
// decoded once and kept at the sizes it is drawn at, within a budget of memory. Drawings are
// drawn at each size they are shown at, so that they stay sharp at any zoom and resolution.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

namespace mzsf::preview {

class PictureCache {
public:
    // `budget`: bytes of decoded images kept; the least recently drawn go first.
    explicit PictureCache(qint64 budget = qint64(256) << 20);
    PictureCache(const PictureCache &) = delete;
    PictureCache &operator=(const PictureCache &) = delete;

    // The picture in `data` for drawing at `size` device pixels: at that size, or at its own
    // size when that is smaller (a drawing: always at that size). Null when the data is not a picture Qt can decode (or
    // a size too large to keep, which the caller draws from a scaled copy).
    QImage image(const QByteArray &data, QSize size);
    // The picture's own size in pixels; empty when it does not decode.
    QSize size(const QByteArray &data);

    void clear();
    // Decodes so far (a decode per picture and size class, not per paint).
    int decodes() const { return m_decodes; }
    qint64 bytes() const { return m_bytes; }

private:
    struct Entry {
        QByteArray data;     // shared with the page, for telling equal hashes apart
        QSize native;        // the picture's own size; empty when it does not decode
        bool vector = false; // an SVG drawing: no master, drawn at each size
        QImage master;       // decoded, reduced to at most what has been asked for
        QList<QImage> sized; // at the sizes drawn lately
        std::uint64_t used = 0;
    };
    Entry *entry(const QByteArray &data);
    void decode(Entry &e, QSize atLeast);
    QImage drawn(Entry &e, QSize size);
    void account(qint64 delta);
    void trim(const Entry *keep);

    qint64 m_budget;
    qint64 m_bytes = 0;
    int m_decodes = 0;
    std::uint64_t m_clock = 0;
    QMultiHash<size_t, Entry *> m_index; // by a hash of the bytes
    // By where the bytes lie: a page draws the same buffer at every paint, and hashing a large
    // picture's bytes each time costs more than drawing it. The buffer is held, so its address
    // is not reused by other bytes while it is listed here.
    struct Seen {
        QByteArray data;
        Entry *entry;
    };
    QHash<const char *, Seen> m_byAddress;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

} // namespace mzsf::preview
