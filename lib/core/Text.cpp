/*
 * Converts between bytes and QString through Qt's string converters, turning a numeric code page
 * into a converter name first. When Qt has no converter of that name, both directions use Latin-1
 * instead.
 */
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

} // namespace mzsf
