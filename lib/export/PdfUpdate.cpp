/*
 * Follows a PDF as its bytes go by and builds the bytes that update it. feed cuts its input into
 * lines, and line() moves the state between objects, their bodies and the trailer; stream data
 * bypasses the lines and is only searched for its end. The pieces may be cut anywhere but must
 * come in file order, since the unfinished line, the stream's tail and the state wait in members
 * for the next call. pdfUpdate relies on the byte count, so the whole file must have been fed
 * before it runs.
 */
#include "export/PdfUpdate.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstring>

namespace mzsf::exporting {

// Counts nesting to find the matching close, so inner dictionaries stay in the result with their
// brackets. The two characters of a bracket are consumed together, which makes >>>> two closings.
// A dictionary that does not close gives an empty result.
QByteArray pdfDictAt(const QByteArray &pdf, qsizetype from)
{
    const qsizetype open = pdf.indexOf("<<", from);
    if (open < 0)
        return {};
    int depth = 0;
    for (qsizetype i = open; i + 1 < pdf.size(); ++i) {
        if (pdf[i] == '<' && pdf[i + 1] == '<') {
            ++depth;
            ++i;
        } else if (pdf[i] == '>' && pdf[i + 1] == '>') {
            if (--depth == 0)
                return pdf.mid(open + 2, i - open - 2);
            ++i;
        }
    }
    return {};
}

namespace {

// Objects larger than this are not Qt's dictionaries; streams larger than this are no text maps.
constexpr qsizetype kMaxBody = 4 << 20;
constexpr qsizetype kMaxKeptStream = 4 << 20;
constexpr QByteArrayView kEndStream("endstream");

bool startsObject(const QByteArray &text, int &number, qsizetype &rest)
{
    // "N G obj"
    qsizetype i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // At most nine digits, so that toInt below cannot overflow.
    if (i == 0 || i > 9 || i >= text.size() || text[i] != ' ')
        return false;
    qsizetype j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9')
        ++j;
    if (j == i + 1 || !text.mid(j).startsWith(" obj"))
        return false;
    const qsizetype after = j + 4;
    if (after < text.size() && text[after] != ' ' && text[after] != '<' && text[after] != '[' && text[after] != '\r')
        return false;
    number = text.left(i).toInt();
    rest = after;
    return true;
}

} // namespace

// The pointer leads into m_objects, so feeding more bytes can invalidate it.
const PdfScanner::Object *PdfScanner::object(int n) const
{
    const auto it = m_objects.constFind(n);
    return it == m_objects.cend() ? nullptr : &*it;
}

QByteArray PdfScanner::dict(int n) const
{
    const Object *o = object(n);
    return o ? pdfDictAt(o->body, 0) : QByteArray();
}

std::optional<PdfTrailer> PdfScanner::trailer() const
{
    if (m_startXref < 0 || m_trailerText.isEmpty())
        return std::nullopt;
    PdfTrailer t;
    t.xref = m_startXref;
    t.dict = pdfDictAt(m_trailerText, 0);
    static const QRegularExpression sizeRe(QStringLiteral("/Size\\s+(\\d+)"));
    const auto size = sizeRe.match(QString::fromLatin1(t.dict));
    if (!size.hasMatch())
        return std::nullopt;
    t.size = size.captured(1).toInt();
    return t;
}

void PdfScanner::feed(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    m_bytes += size;
    m_lastByte = data[size - 1];
    qsizetype i = 0;
    while (i < size) {
        if (m_state == State::Stream) {
            const QByteArrayView rest(data + i, size - i);
            // An "endstream" may begin in the piece before.
            if (!m_tail.isEmpty()) {
                // The keyword has nine letters, so a cut one leaves at most eight on either side.
                // With a tail of eight bytes ending in "ends" and "tream" coming next, j is 4: the
                // four bytes already stored are chopped off the stream, and i moves on by 4 + 9 -
                // 8 = 5, past "tream".
                const QByteArray joint = m_tail + QByteArray(rest.data(), std::min<qsizetype>(rest.size(), 8));
                const qsizetype j = joint.indexOf(kEndStream);
                if (j >= 0 && j < m_tail.size()) {
                    if (m_keepStream)
                        m_current.stream.chop(m_tail.size() - j);
                    i += j + kEndStream.size() - m_tail.size();
                    endStream();
                    continue;
                }
            }
            const qsizetype j = rest.indexOf(kEndStream);
            if (j >= 0) {
                if (m_keepStream)
                    m_current.stream.append(rest.data(), j);
                i += j + kEndStream.size();
                endStream();
                continue;
            }
            if (m_keepStream) {
                m_current.stream.append(rest.data(), rest.size());
                if (m_current.stream.size() > kMaxKeptStream) {
                    m_keepStream = false;
                    m_current.stream.clear();
                }
            }
            // The old tail is joined in before trimming, so a keyword spread over several tiny
            // pieces is still found.
            m_tail = (m_tail + QByteArray(rest.data() + std::max<qsizetype>(0, rest.size() - 8),
                                          std::min<qsizetype>(rest.size(), 8)))
                         .right(8);
            i = size;
            continue;
        }
        const void *nl = std::memchr(data + i, '\n', size_t(size - i));
        if (!nl) {
            // A line without its end waits here for the next piece and is not interpreted before
            // then.
            m_line.append(data + i, size - i);
            break;
        }
        const qsizetype end = static_cast<const char *>(nl) - data;
        m_line.append(data + i, end - i);
        i = end + 1;
        // This may switch the state to Stream. i already stands behind the line break, so the next
        // turn starts at the first byte of the data.
        line(m_line);
        m_line.clear();
    }
}

void PdfScanner::endStream()
{
    m_tail.clear();
    if (m_keepStream) {
        // The line break before "endstream" is not part of the data; one \n and one \r at most are
        // taken off.
        if (m_current.stream.endsWith('\n'))
            m_current.stream.chop(1);
        if (m_current.stream.endsWith('\r'))
            m_current.stream.chop(1);
    }
    m_state = State::Body;
}

void PdfScanner::line(const QByteArray &raw)
{
    QByteArray text = raw;
    if (text.endsWith('\r'))
        text.chop(1);
    switch (m_state) {
    case State::Outside: {
        int n = -1;
        qsizetype rest = 0;
        if (startsObject(text, n, rest)) {
            m_number = n;
            m_current = Object();
            m_state = State::Body;
            const QByteArray after = text.mid(rest).trimmed();
            // For "5 0 obj << /A 1 >>" the rest of the line is read as body. The state is already
            // Body, which never calls back, so this goes one level deep.
            if (!after.isEmpty())
                line(after);
        } else if (text.startsWith("trailer")) {
            m_trailerText = text.mid(7) + '\n';
            m_state = State::Trailer;
        } else if (m_wantXref) {
            bool ok = false;
            const qint64 at = text.trimmed().toLongLong(&ok);
            // An unreadable offset is stored as -1, which makes trailer() answer nullopt.
            m_startXref = ok ? at : -1;
            m_wantXref = false;
        } else if (text.trimmed() == "startxref") {
            m_wantXref = true;
        }
        break;
    }
    case State::Trailer:
        if (text.trimmed() == "startxref") {
            m_state = State::Outside;
            m_wantXref = true;
        } else {
            m_trailerText += text + '\n';
        }
        break;
    case State::Body: {
        const QByteArray t = text.trimmed();
        if (t.endsWith("endobj")) {
            if (!m_current.hasStream && m_current.body.size() < kMaxBody)
                m_current.body += t.chopped(6);
            // Checked before the insert: an object met again replaces the earlier one but keeps
            // its first place in the order, without being listed twice.
            if (!m_objects.contains(m_number))
                m_order.append(m_number);
            m_objects.insert(m_number, std::move(m_current));
            m_current = Object();
            m_state = State::Outside;
        } else if (m_current.hasStream) {
            // Between "endstream" and "endobj".
        } else if (t.endsWith("stream")) {
            m_current.body += t.chopped(6);
            m_current.hasStream = true;
            // The dictionary is complete at this point, so its /Filter entry can decide whether
            // the data is worth keeping.
            m_keepStream = !m_current.body.contains("/Filter");
            m_state = State::Stream;
        } else if (m_current.body.size() < kMaxBody) {
            m_current.body += text + '\n';
        }
        break;
    }
    case State::Stream: break;
    }
}

QByteArray pdfUpdate(const PdfScanner &file, const PdfTrailer &trailer,
                     const QList<std::pair<int, QByteArray>> &objects, int size)
{
    QByteArray out;
    // This byte counts in the offsets: after 1000 bytes without a final line break, the first
    // object starts at 1001.
    if (!file.endsWithNewline())
        out += '\n';
    const qint64 at = file.bytes();
    QList<std::pair<int, qint64>> offsets;
    for (const auto &[n, body] : objects) {
        offsets.append({n, at + out.size()});
        out += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    const qint64 xref = at + out.size();
    out += "xref\n";
    // Each object gets a subsection of its own, so the numbers need be neither sorted nor
    // adjacent. An entry must be exactly 20 bytes long, which the padding and the space before the
    // line break ensure.
    for (const auto &[n, offset] : offsets)
        out += QByteArray::number(n) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // The new trailer stands for the old one, which it names as the one before it.
    static const QRegularExpression dropRe(QStringLiteral("/(Prev|Size)\\s+\\d+"));
    // Size and Prev are written anew below and must not appear twice; the other entries, such as
    // the root, carry over.
    const QByteArray dict = QString::fromLatin1(trailer.dict).remove(dropRe).toLatin1().trimmed();
    out += "trailer\n<< " + dict + " /Size " + QByteArray::number(std::max(size, trailer.size)) + " /Prev " +
           QByteArray::number(trailer.xref) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace mzsf::exporting
