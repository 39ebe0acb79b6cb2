#pragma once

#include <QByteArray>
#include <QString>

namespace mzsf::reporting {

// A picture as definitions store it under Picture.PropData: the graphic's class name (a
// length byte, then the name: TPngImage, TJPEGImage, TBitmap, TIcon, TGIFImage,
// TMetafile ...), then the graphic's own data, which some classes lead with its length in
// four bytes; often all this inside a property stream (`04 'Data' 0A`, a length in four
// bytes). Returns image bytes the painters decode by their content (PNG, JPEG, BMP, GIF;
// an icon comes back as PNG, a metafile as an SVG drawing), or empty when the data holds no picture this system can
// decode; `className` then still names the stored class when it could be read.
QByteArray pictureFromPropData(QByteArray data, QString *className = nullptr);

} // namespace mzsf::reporting
