#pragma once

// Just enough of a PDF file Qt wrote to append an incremental update to it: objects written
// after the end replace those of the same number, so nothing already in the file moves.
// The file is read once, as it is written: PdfScanner is handed the bytes as they go out and
// keeps each object's dictionary (and the data of small plain streams, which is where the
// text maps are), so the update is made without reading the file back.

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>
#include <utility>

namespace mzsf::exporting {

// The dictionary that starts at or after `from` ("<<" ... matching ">>"), without its
// brackets; empty when there is none.
QByteArray pdfDictAt(const QByteArray &pdf, qsizetype from);

// The file's last trailer.
struct PdfTrailer {
    QByteArray dict; // without its brackets
    qint64 xref = 0; // where the cross-reference table it closes starts
    int size = 0;    // one more than the highest object number
};

class PdfScanner {
public:
    struct Object {
        QByteArray body;   // what stands between "N 0 obj" and "stream" or "endobj"
        QByteArray stream; // a plain stream's data, when small enough to be kept
        bool hasStream = false;
    };

    void feed(const char *data, qsizetype size);
    void feed(const QByteArray &data) { feed(data.constData(), data.size()); }

    // The latest object of that number; null when there is none.
    const Object *object(int n) const;
    // Its dictionary without brackets; empty when there is none.
    QByteArray dict(int n) const;
    // Object numbers in the order they were first met.
    const QList<int> &order() const { return m_order; }
    // Nullopt when the file so far has no trailer that can be followed.
    std::optional<PdfTrailer> trailer() const;
    qint64 bytes() const { return m_bytes; }
    bool endsWithNewline() const { return m_lastByte == '\n'; }

private:
    void line(const QByteArray &text);
    void endStream();

    enum class State { Outside, Body, Stream, Trailer } m_state = State::Outside;
    QByteArray m_line;
    int m_number = -1;
    Object m_current;
    bool m_keepStream = false;
    QByteArray m_tail; // the stream's last bytes, for an "endstream" cut between two pieces
    QHash<int, Object> m_objects;
    QList<int> m_order;
    QByteArray m_trailerText;
    qint64 m_startXref = -1;
    bool m_wantXref = false;
    qint64 m_bytes = 0;
    char m_lastByte = 0;
};

// The bytes that, appended to the scanned file, make `objects` (number, what stands between
// "N 0 obj" and "endobj") one update. `size` is the new trailer's object count: the old one,
// or more for new objects.
QByteArray pdfUpdate(const PdfScanner &file, const PdfTrailer &trailer,
                     const QList<std::pair<int, QByteArray>> &objects, int size);

} // namespace mzsf::exporting
