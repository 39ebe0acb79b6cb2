#include "reporting/PictureData.h"

#include "reporting/Metafile.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace mzsf::reporting {

namespace {

// The image format a graphic class stores, for data whose content does not tell.
QByteArray formatOfClass(const QString &name)
{
    const QString n = name.toUpper();
    if (n.contains(QLatin1String("PNG")))
        return "png";
    if (n.contains(QLatin1String("JPEG")) || n.contains(QLatin1String("JPG")))
        return "jpeg";
    if (n.contains(QLatin1String("BITMAP")) || n.contains(QLatin1String("BMP")))
        return "bmp";
    if (n.contains(QLatin1String("ICON")) || n.contains(QLatin1String("ICO")))
        return "ico";
    if (n.contains(QLatin1String("GIF")))
        return "gif";
    return {};
}

// Whether the bytes are a raster picture that Qt reads by its content. Drawings go another way.
bool readsAsIs(const QByteArray &bytes)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    const QByteArray format = reader.format();
    return !format.isEmpty() && !format.startsWith("svg") && !reader.read().isNull();
}

// Whether the painters, which go by content, read the bytes as they are (`asIs`, nothing
// returned); else what they read instead: a metafile's drawing, or a picture that the class's
// format reads, as PNG.
QByteArray decodable(const QByteArray &bytes, const QByteArray &format, bool &asIs)
{
    asIs = false;
    if (bytes.isEmpty())
        return {};
    if (isMetafile(bytes))
        return metafileToSvg(bytes);
    if (isSvg(bytes)) {
        asIs = svgStandsAlone(bytes);
        return {};
    }
    if (readsAsIs(bytes)) {
        asIs = true;
        return {};
    }
    if (format.isEmpty())
        return {};
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, format);
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG"))
        return {};
    return png;
}

// The picture in bytes [at, at + size) of `data`. When those bytes do as they are, `data`
// itself is cut down to them: a picture of many megabytes is not copied.
QByteArray pictureIn(QByteArray &data, qsizetype at, qsizetype size, const QByteArray &format)
{
    bool asIs = false;
    QByteArray png = decodable(QByteArray::fromRawData(data.constData() + at, size), format, asIs);
    if (!asIs)
        return png;
    data.truncate(at + size);
    data.remove(0, at);
    return std::move(data);
}

quint32 le32(const char *p)
{
    const auto *r = reinterpret_cast<const uchar *>(p);
    return r[0] | quint32(r[1]) << 8 | quint32(r[2]) << 16 | quint32(r[3]) << 24;
}

// Many writers store the picture as its own property stream: the property's name `Data`, the
// binary-value marker, the value's length in four bytes, then the class name and the graphic.
constexpr char kStreamedData[] = "\x04"
                                 "Data\x0A";
constexpr qsizetype kStreamedHead = sizeof kStreamedData - 1 + 4;

// Image classes of other libraries that keep a PNG or JPEG stream behind a header of their own.
bool isWrapperClass(const QString &name)
{
    for (const char *n : {"TdxSmartImage", "TdxPNGImage"})
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Where the PNG or JPEG stream in a wrapper's data starts, within its header; -1 when there is
// none.
qsizetype wrappedStream(const QByteArray &data, qsizetype from)
{
    constexpr qsizetype kLongestHeader = 64;
    const qsizetype png = data.indexOf(QByteArrayView("\x89PNG\r\n\x1a\n", 8), from);
    const qsizetype jpeg = data.indexOf(QByteArrayView("\xFF\xD8\xFF", 3), from);
    qsizetype at = -1;
    for (qsizetype i : {png, jpeg})
        if (i >= 0 && (at < 0 || i < at))
            at = i;
    return at >= 0 && at - from <= kLongestHeader ? at : -1;
}

} // namespace

QByteArray pictureFromPropData(QByteArray data, QString *className)
{
    if (className)
        className->clear();
    if (data.startsWith(kStreamedData)) {
        // A stream cut short, or one whose length says more than it holds, is not guessed at.
        if (data.size() < kStreamedHead)
            return {};
        const quint32 length = le32(data.constData() + kStreamedHead - 4);
        if (length > quint32(data.size() - kStreamedHead))
            return {};
        data.truncate(kStreamedHead + qsizetype(length));
        data.remove(0, kStreamedHead);
    }
    if (data.isEmpty())
        return {};
    const int nameLength = quint8(data[0]);
    if (nameLength == 0 || 1 + nameLength > data.size())
        return {};
    const QString name = QString::fromLatin1(data.constData() + 1, nameLength);
    if (className)
        *className = name;
    const QByteArray format = formatOfClass(name);
    const qsizetype rest = 1 + nameLength, restSize = data.size() - rest;
    if (isWrapperClass(name)) {
        // The stream inside, whatever the wrapper put in front; one that holds none is no
        // picture, whatever it claims.
        const qsizetype at = wrappedStream(data, rest);
        return at < 0 ? QByteArray() : pictureIn(data, at, data.size() - at, {});
    }
    // With a length in front (bitmaps, JPEG images, metafiles) or without (PNG, icons).
    if (restSize >= 4) {
        const quint32 length = le32(data.constData() + rest);
        if (length > 0 && length <= quint32(restSize - 4)) {
            QByteArray image = pictureIn(data, rest + 4, qsizetype(length), format);
            if (!image.isEmpty())
                return image;
        }
    }
    return pictureIn(data, rest, restSize, format);
}

} // namespace mzsf::reporting
