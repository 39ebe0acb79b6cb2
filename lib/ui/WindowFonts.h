#pragma once

#include <QString>
#include <QStringList>

namespace mzsf::ui {

// The installed faces that stand for a font name of a window definition, in the order the
// toolkit tries them for each character. Window definitions name faces of the system they
// were laid out on ("MS Sans Serif"), and their controls' places assume those faces' text
// height. Left to fontconfig, the substitute depends on the locale (a CJK face under a
// Chinese one, much taller), so the choice is made here: first a Latin face whose heights
// match the named one, then the simplified-Chinese CJK face, which only supplies the
// characters the first lacks and so never changes the measured height. Needs a
// QGuiApplication.
QStringList windowFontFamilies(const QString &name);

} // namespace mzsf::ui
