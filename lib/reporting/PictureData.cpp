#include "reporting/PictureData.h"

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

// Whether the painters, which go by content, read the bytes as they are; else whether the
// class's format reads them, in which case they come back as PNG.
QByteArray decodable(const QByteArray &bytes, const QByteArray &format)
{
    if (bytes.isEmpty())
        return {};
    {
        QImage probe;
        if (probe.loadFromData(bytes) && !probe.isNull())
            return bytes;
    }
    if (format.isEmpty())
        return {};
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, format);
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

} // namespace

QByteArray pictureFromPropData(const QByteArray &data, QString *className)
{
    if (className)
        className->clear();
    if (data.isEmpty())
        return {};
    const int nameLength = quint8(data[0]);
    if (nameLength == 0 || 1 + nameLength > data.size())
        return {};
    const QString name = QString::fromLatin1(data.mid(1, nameLength));
    if (className)
        *className = name;
    const QByteArray rest = data.mid(1 + nameLength);
    const QByteArray format = formatOfClass(name);
    // With a length in front (bitmaps, JPEG images, metafiles) or without (PNG, icons).
    if (rest.size() >= 4) {
        const quint32 length = quint8(rest[0]) | quint32(quint8(rest[1])) << 8 | quint32(quint8(rest[2])) << 16 |
                               quint32(quint8(rest[3])) << 24;
        if (length > 0 && length <= quint32(rest.size() - 4)) {
            const QByteArray image = decodable(rest.mid(4, length), format);
            if (!image.isEmpty())
                return image;
        }
    }
    return decodable(rest, format);
}

} // namespace mzsf::reporting
