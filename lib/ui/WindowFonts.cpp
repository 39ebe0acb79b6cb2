#include "WindowFonts.h"

#include <QFontDatabase>
#include <QHash>

namespace mzsf::ui {

namespace {

// Faces of the designing system and installed faces with the same vertical metrics. The
// dialog faces' text "0" is 13 pixels high at 11 pixels per em (16 at 14, 20 at 17), as
// DejaVu Sans measures; the Liberation faces share the named faces' metrics outright.
struct Substitute {
    const char *name;
    const char *face;
};

constexpr Substitute kSubstitutes[] = {
    {"MS Sans Serif", "DejaVu Sans"},   {"Microsoft Sans Serif", "DejaVu Sans"},
    {"MS Shell Dlg", "DejaVu Sans"},    {"MS Shell Dlg 2", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},          {"System", "DejaVu Sans"},
    {"Arial", "Liberation Sans"},       {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
};

bool isCjkFace(const QString &family)
{
    return family.contains(QLatin1String("CJK"));
}

QStringList compute(const QString &name)
{
    // The faces this table names are families as installed, so they are looked up as such;
    // asking the font database whether it has a family first resolves the name as an alias
    // through the font configuration, which costs more than the rest of picking the faces.
    // A name from the definition itself may be an alias and is asked about that way.
    const QStringList installed = QFontDatabase::families();
    const auto has = [&installed](const QString &face) { return installed.contains(face, Qt::CaseInsensitive); };
    QStringList out;
    for (const Substitute &s : kSubstitutes)
        if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
            if (has(QLatin1String(s.face)))
                out << QLatin1String(s.face);
            break;
        }
    if (out.isEmpty() && QFontDatabase::hasFamily(name) && !isCjkFace(name))
        out << name;
    if (out.isEmpty()) {
        for (const QString &face : {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")})
            if (has(face)) {
                out << face;
                break;
            }
    }
    if (isCjkFace(name) && QFontDatabase::hasFamily(name))
        out << name;
    const QString cjk = QStringLiteral("Noto Sans CJK SC");
    if (has(cjk) && !out.contains(cjk))
        out << cjk;
    if (out.isEmpty())
        out << name;
    return out;
}

} // namespace

QStringList windowFontFamilies(const QString &name)
{
    static QHash<QString, QStringList> cache;
    auto it = cache.constFind(name);
    if (it == cache.constEnd())
        it = cache.insert(name, compute(name));
    return *it;
}

} // namespace mzsf::ui
