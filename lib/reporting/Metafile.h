#pragma once

// Windows metafiles, which the logos of older definitions often are, as SVG drawings that the
// painters draw.

#include <QByteArray>

namespace mzsf::reporting {

// Whether the bytes are an enhanced (EMF) or a Windows (WMF, placeable or not) metafile.
bool isMetafile(const QByteArray &bytes);

// The metafile as an SVG drawing of its own size (96 pixels an inch), or empty when it cannot
// be drawn. The converters run in a process of their own, so that a damaged or hostile
// metafile that throws them off course costs that picture and never the program.
QByteArray metafileToSvg(const QByteArray &bytes);

// Whether the bytes are an SVG drawing (rather than a picture in a raster format).
bool isSvg(const QByteArray &bytes);

// Whether an SVG drawing is well formed and refers to nothing outside itself: a drawing that
// names a file (an image by its path) would show what lies on the machine.
bool svgStandsAlone(const QByteArray &svg);

} // namespace mzsf::reporting
