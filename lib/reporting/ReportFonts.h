#pragma once

// Which installed faces stand for a font name of a report. A report names fonts of the
// system it was designed on ("Arial", "宋体"); here they become installed families that
// carry the glyphs, with the simplified-Chinese CJK face for Han characters, so nothing
// prints as empty boxes. Faces with a metric-compatible free face (Arial, Times New Roman,
// Courier New) get that face. The text layout measures with the named face's own figures
// where it knows them (namedFace) and with the installed faces otherwise; the painters place
// each glyph where the layout measured it, so wrapping, stretching and alignment agree with
// what ends up on paper.
// Needs a QGuiApplication.

#include <QString>
#include <QStringList>

#include <optional>

namespace mzsf::reporting {

// What a face of the designing system measures, per em: its published ascent and descent
// (the figures its font file carries), and whether its Latin characters are half-width and
// fixed (the Chinese system faces). Its Chinese characters are one em wide, as in every face
// a report names. Text is laid out with these figures whatever face draws it here, so a
// memo holds the lines its designer saw.
struct NamedFace {
    double ascent = 0;
    double descent = 0;
    bool halfWidthLatin = false;
    bool serif = false;
};

// The figures of a face a report names ("宋体", "SimSun", "Arial"); empty for faces not in
// the table, which are measured with the faces that draw them.
std::optional<NamedFace> namedFace(const QString &name);

// The fixed-pitch face that draws the half-width Latin cells of a Chinese system face, its
// glyphs narrowed to the cell; empty when none is installed.
QString latinCellFamily(const QString &name);

// Installed families to try, in order, for a font name of the report. Latin text always
// comes from the first, a Latin face.
QStringList fallbackFamilies(const QString &name);

} // namespace mzsf::reporting
