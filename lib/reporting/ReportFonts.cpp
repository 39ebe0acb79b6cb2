#include "reporting/ReportFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>

namespace mzsf::reporting {

namespace {

struct FaceEntry {
    const char16_t *names[4];
    NamedFace face;
    const char *substitute; // a free face with the same metrics, drawn in its place
};

// Units per em and the OS/2 winAscent / winDescent of each face: the Chinese system faces
// 256 with 220 / 36, Microsoft YaHei 2048 with 2167 / 536, Arial 1854 / 434, Times New Roman
// 1825 / 443, Courier New 1705 / 615 and Tahoma 2049 / 423, all of 2048.
const FaceEntry kFaces[] = {
    {{u"宋体", u"SimSun", u"新宋体", u"NSimSun"}, {220.0 / 256, 36.0 / 256, true, true}, nullptr},
    {{u"黑体", u"SimHei"}, {220.0 / 256, 36.0 / 256, true, false}, nullptr},
    {{u"楷体", u"KaiTi", u"楷体_GB2312", u"KaiTi_GB2312"}, {220.0 / 256, 36.0 / 256, true, true}, nullptr},
    {{u"仿宋", u"FangSong", u"仿宋_GB2312", u"FangSong_GB2312"}, {220.0 / 256, 36.0 / 256, true, true}, nullptr},
    {{u"微软雅黑", u"Microsoft YaHei"}, {2167.0 / 2048, 536.0 / 2048, false, false}, nullptr},
    {{u"Arial"}, {1854.0 / 2048, 434.0 / 2048, false, false}, "Liberation Sans"},
    {{u"Times New Roman"}, {1825.0 / 2048, 443.0 / 2048, false, true}, "Liberation Serif"},
    {{u"Courier New"}, {1705.0 / 2048, 615.0 / 2048, false, false}, "Liberation Mono"},
    {{u"Tahoma"}, {2049.0 / 2048, 423.0 / 2048, false, false}, nullptr},
};

const FaceEntry *faceEntry(const QString &name)
{
    for (const FaceEntry &e : kFaces)
        for (const char16_t *n : e.names)
            if (n && name.compare(QString::fromUtf16(n), Qt::CaseInsensitive) == 0)
                return &e;
    return nullptr;
}

bool installed(const QString &family)
{
    return QFontDatabase::hasFamily(family);
}

// Chinese faces of the designing system, and the look they stand for.
bool looksSerifChinese(const QString &name)
{
    static const QStringList serif = {QStringLiteral("宋体"),        QStringLiteral("新宋体"),
                                      QStringLiteral("仿宋"),        QStringLiteral("SimSun"),
                                      QStringLiteral("NSimSun"),     QStringLiteral("FangSong"),
                                      QStringLiteral("仿宋_GB2312"), QStringLiteral("楷体"),
                                      QStringLiteral("KaiTi"),       QStringLiteral("楷体_GB2312")};
    return serif.contains(name, Qt::CaseInsensitive);
}

QString cjkFamily(bool serif)
{
    const QStringList wanted =
        serif ? QStringList{QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")}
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
    const FaceEntry *entry = faceEntry(name);
    if (entry && entry->substitute && installed(QLatin1String(entry->substitute))) {
        // The metric-compatible free face, whatever fontconfig would pick.
        out << QLatin1String(entry->substitute);
    } else if (installed(name) && !isCjkFace(name)) {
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

std::optional<NamedFace> namedFace(const QString &name)
{
    if (const FaceEntry *e = faceEntry(name))
        return e->face;
    return std::nullopt;
}

QString latinCellFamily(const QString &name)
{
    const FaceEntry *e = faceEntry(name);
    if (!e || !e->face.halfWidthLatin)
        return {};
    const QStringList wanted = e->face.serif
                                   ? QStringList{QStringLiteral("Liberation Mono"), QStringLiteral("Nimbus Mono PS"),
                                                 QStringLiteral("DejaVu Sans Mono")}
                                   : QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                                 QStringLiteral("Nimbus Mono PS")};
    for (const QString &f : wanted)
        if (installed(f))
            return f;
    return {};
}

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
