#pragma once

// Which installed faces stand for a font name of a report. A report names fonts of the
// system it was designed on ("Arial", "宋体"); here they become installed families that
// carry the glyphs, with the simplified-Chinese CJK face for Han characters, so nothing
// prints as empty boxes. The text layout measures with this choice and the painters paint
// with it, so wrapping, stretching and alignment agree with what ends up on paper.
// Needs a QGuiApplication.

#include <QString>
#include <QStringList>

namespace mzsf::reporting {

// Installed families to try, in order, for a font name of the report. Latin text always
// comes from the first, a Latin face.
QStringList fallbackFamilies(const QString &name);

} // namespace mzsf::reporting
