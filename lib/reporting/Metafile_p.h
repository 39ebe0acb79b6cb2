#pragma once

// The metafile converters, apart from Qt: the converters' headers define macros that clash with
// Qt's names.

#include <chrono>
#include <cstddef>
#include <string>

namespace mzsf::reporting::detail {

// Loads the converter of enhanced (or else Windows) metafiles, once; false when it is missing.
// Called before a child process is started, which then finds it loaded.
bool convertersLoaded(bool enhanced);
// Whether an enhanced metafile's record (its size already checked) holds what its fields say.
bool emfRecordSafe(const char *record);
// An enhanced metafile as SVG of `width` x `height` pixels (0: of its bounds); false when the
// converter refuses it.
bool emfToSvg(const char *data, std::size_t size, double width, double height, std::string &svg);
// A Windows metafile (placeable or not) as SVG, at 96 pixels an inch.
bool wmfToSvg(const char *data, std::size_t size, std::string &svg);

using Converter = bool (*)(const char *data, std::size_t size, std::string &svg);
// Runs `convert` in a child process and takes its drawing through a pipe; false when it
// refuses, dies, writes more than a drawing may hold or runs past `limit` (then it is killed).
bool convertApart(const char *data, std::size_t size, Converter convert, std::chrono::milliseconds limit,
                  std::string &svg);

} // namespace mzsf::reporting::detail
