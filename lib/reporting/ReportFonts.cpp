#include "reporting/ReportFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>

namespace mzsf::reporting {

namespace {

bool installed(const QString &family)
{
    return QFontDatabase::hasFamily(family);
}

// Chinese faces of the designing system, and the look they stand for.
bool looksSerifChinese(const QString &name)
{
    static const QStringList serif = {QStringLiteral("宋体"), QStringLiteral("新宋体"), QStringLiteral("仿宋"),
                                      QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("FangSong"),
                                      QStringLiteral("仿宋_GB2312"), QStringLiteral("楷体"), QStringLiteral("KaiTi"),
                                      QStringLiteral("楷体_GB2312")};
    return serif.contains(name, Qt::CaseInsensitive);
}

QString cjkFamily(bool serif)
{
    const QStringList wanted = serif ? QStringList{QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")}
                                     : QStringList{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")};
    for (const QString &f : wanted)
        if (installed(f))
            return f;
    return {};
}

bool isCjkFace(const QString &family)
{
    return family.contains(QLatin1String("CJK"));
}

QString latinFamily(bool serif)
{
    const QStringList wanted = serif ? QStringList{QStringLiteral("Nimbus Roman"), QStringLiteral("Liberation Serif"),
                                                   QStringLiteral("DejaVu Serif")}
                                     : QStringList{QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"),
                                                   QStringLiteral("DejaVu Sans")};
    for (const QString &f : wanted)
        if (installed(f))
            return f;
    return {};
}

QStringList computeFamilies(const QString &name)
{
    // Latin text must come from a Latin face: the Latin glyphs of the CJK faces turn into
    // unreadable Type 3 fonts, taking the rest of the line with them, on the way through
    // a PostScript printer queue.
    QStringList out;
    const bool serifCjk = looksSerifChinese(name);
    if (installed(name) && !isCjkFace(name)) {
        out << name;
    } else if (!serifCjk) {
        // Let fontconfig pick the metric-compatible face ("Arial" → a Helvetica-metric sans).
        QFont probe(name);
        const QString resolved = QFontInfo(probe).family();
        if (!resolved.isEmpty() && !isCjkFace(resolved))
            out << resolved;
    }
    if (out.isEmpty()) {
        const QString latin = latinFamily(serifCjk || name.contains(QLatin1String("Serif"), Qt::CaseInsensitive));
        if (!latin.isEmpty())
            out << latin;
    }
    if (installed(name) && isCjkFace(name))
        out << name;
    const QString cjk = cjkFamily(serifCjk);
    if (!cjk.isEmpty() && !out.contains(cjk))
        out << cjk;
    if (out.isEmpty())
        out << name;
    return out;
}

} // namespace

QStringList fallbackFamilies(const QString &name)
{
    static QHash<QString, QStringList> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    const QStringList families = computeFamilies(name);
    cache.insert(name, families);
    return families;
}

} // namespace mzsf::reporting
