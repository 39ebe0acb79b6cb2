#pragma once

// The metafile converters, apart from Qt: the converters' headers define macros that clash with
// Qt's names.

#include <cstddef>
#include <string>

namespace mzsf::reporting::detail {

// An enhanced metafile as SVG; false when the converter refuses it.
bool emfToSvg(const char *data, std::size_t size, std::string &svg);
// A Windows metafile (placeable or not) as SVG, at 96 pixels an inch.
bool wmfToSvg(const char *data, std::size_t size, std::string &svg);

} // namespace mzsf::reporting::detail
