#include "Text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace mzsf {

namespace {

QByteArray encodingName(int codePage)
{
    switch (codePage) {
    case 936: return "GB18030";
    case 950: return "Big5";
    case 932: return "Shift_JIS";
    case 949: return "windows-949";
    case 65001: return "UTF-8";
    default: return "windows-" + QByteArray::number(codePage);
    }
}

} // namespace

int ansiCodePage()
{
    return 936;
}

QString decodeCodePage(const QByteArray &bytes, int codePage)
{
    QStringDecoder decoder(encodingName(codePage).constData());
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray encodeCodePage(const QString &text, int codePage)
{
    QStringEncoder encoder(encodingName(codePage).constData());
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

bool isValidUtf8(const QByteArray &bytes)
{
    return QByteArrayView(bytes).isValidUtf8();
}

QString decodeUtf8OrGb18030(const QByteArray &bytes)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    // UTF-8 has to be tried first: its strict byte patterns rarely match GB18030 text by chance,
    // while GB18030 accepts many UTF-8 sequences as other characters.
    if (isValidUtf8(b))
        return QString::fromUtf8(b);
    return decodeCodePage(b, 936);
}

namespace {

// A byte from 0x80 stands as U+F780..U+F7FF: private use, valid in XML text and values, and
// in no file's real text.
constexpr char16_t kStandInBase = 0xF700;

bool isStandIn(char16_t c)
{
    return c >= kStandInBase + 0x80 && c <= kStandInBase + 0xFF;
}

} // namespace

QString bytesAsText(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char b : bytes) {
        const auto u = uchar(b);
        *out++ = u < 0x80 ? char16_t(u) : char16_t(kStandInBase + u);
    }
    return text;
}

QByteArray textAsBytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype from = 0; // start of the characters that are not stand-ins
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isStandIn(c))
            continue;
        bytes += text.sliced(from, i - from).toUtf8();
        bytes += char(c - kStandInBase);
        from = i + 1;
    }
    bytes += text.sliced(from).toUtf8();
    return bytes;
}

TextStandIns::TextStandIns() : m_ansi(encodingName(ansiCodePage()).constData()) {}

bool TextStandIns::has(QStringView text)
{
    for (const QChar c : text)
        if (isStandIn(c.unicode()))
            return true;
    return false;
}

QString TextStandIns::decode(QStringView text)
{
    // Runs of bytes (ASCII and stand-ins) between characters that came as such.
    auto isByte = [](char16_t c) { return c < 0x80 || isStandIn(c); };
    auto runBytes = [&](qsizetype from, qsizetype to) {
        QByteArray b(to - from, Qt::Uninitialized);
        for (qsizetype i = from; i < to; ++i)
            b[i - from] = char(text[i].unicode() < 0x80 ? text[i].unicode() : text[i].unicode() - kStandInBase);
        return b;
    };
    // The bytes of the value in the file are one UTF-8 text when each run is: the characters
    // between runs were ASCII there.
    bool utf8 = true;
    for (qsizetype i = 0; i < text.size() && utf8;) {
        if (!isByte(text[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype e = i;
        while (e < text.size() && isByte(text[e].unicode()))
            ++e;
        utf8 = QByteArrayView(runBytes(i, e)).isValidUtf8();
        i = e;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (!isByte(text[i].unicode())) {
            out += text[i++];
            continue;
        }
        qsizetype e = i;
        while (e < text.size() && isByte(text[e].unicode()))
            ++e;
        const QByteArray b = runBytes(i, e);
        if (utf8) {
            out += QString::fromUtf8(b);
        } else if (m_ansi.isValid()) {
            m_ansi.resetState();
            out += m_ansi.decode(b);
        } else {
            out += QString::fromLatin1(b);
        }
        i = e;
    }
    return out;
}

} // namespace mzsf
