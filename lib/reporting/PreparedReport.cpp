/*
 * Holds a finished report as pages of boxes and moves it to and from an XML form. Boxes refer to
 * styles, source names and pictures by index into shared lists, and hash lookups beside the lists
 * make equal entries share one place. Building goes page by page: addPage closes the page before
 * it, then boxes are filled with indices from styleIndex, sourceIndex and pictureIndex. Saving
 * writes styles and names ahead of the pages, because loading checks a box's indices against what
 * it has read so far. Loading builds a separate report and takes it over only once the whole input
 * has passed the checks.
 */
#include "reporting/PreparedReport.h"

#include "core/Exceptions.h"
#include "core/OutputFile.h"
#include "reporting/ChartData.h"
#include "reporting/TextMarkup.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace mzsf::reporting {

namespace {

// Positions made of sums keep the sums' rounding in their last bits (177.63790999999998 for
// 151.1812 + 26.45671). A number that differs from one of seven decimals in its last eight bits
// alone becomes that number, which the file gives in its short form; one with more digits in
// earnest (a third) stays.
inline double tidy(double v)
{
    // For 177.63790999999998 this gives about 1776379099.9999998, which rounds to 1776379100 and
    // so to 177.63791. The change of about 2e-14 is below the noise limit of about 1e-11, so the
    // short number is taken. A third would move by about 3e-8 and stays.
    const double t = v * 1e7;
    if (!(std::abs(t) < 2251799813685248.0)) // 2^51: far beyond any page; NaN
        return v;
    // Rounded to a whole number by adding and taking away 1.5 * 2^52, and taken or not without
    // a branch: calls to round() and guesses that miss would cost as much as the box.
    constexpr double kWhole = 6755399441055744.0;
    // At this size neighbouring doubles are exactly 1 apart, so the addition itself drops the
    // fraction. The brackets matter: if the compiler were allowed to reorder floating-point sums,
    // the two constants would cancel and nothing would be rounded.
    const double c = ((t + kWhole) - kWhole) / 1e7;
    const double noise = 256 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::abs(v));
    return v + (c - v) * double(std::abs(c - v) <= noise);
}

// The shortest text that reads back as the same number.
QString num(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Characters XML 1.0 cannot carry even as references.
bool xmlSafe(const QString &s)
{
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD)
            return false;
        if (u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    // Lone surrogates cannot be written as UTF-8.
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A high half must be followed at once by a low half; the pair is then stepped over
        // together, so that a low half met on its own can only be a stray one.
        if (s[i].isHighSurrogate()) {
            if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (s[i].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// Text that XML cannot carry goes out as Base64 of its UTF-16 units under the attribute's name
// plus ".UTF16". On a little-endian machine the letter A followed by character 1 is the bytes 41
// 00 01 00, written as QQABAA==. The rest stays readable under the plain name.
void writeText(QXmlStreamWriter &w, const QString &attr, const QString &text)
{
    if (xmlSafe(text)) {
        w.writeAttribute(attr, text);
    } else {
        QByteArray raw(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        w.writeAttribute(attr + QStringLiteral(".UTF16"), QString::fromLatin1(raw.toBase64()));
    }
}

// Counterpart of writeText: the plain attribute wins, then the encoded one, and with neither the
// result is a null string. Callers therefore cannot tell a missing text from an empty one by its
// content.
QString readText(const QXmlStreamAttributes &a, const QString &attr)
{
    if (a.hasAttribute(attr))
        return a.value(attr).toString();
    const QString b = attr + QStringLiteral(".UTF16");
    if (a.hasAttribute(b)) {
        const QByteArray raw = QByteArray::fromBase64(a.value(b).toLatin1());
        return QString(reinterpret_cast<const QChar *>(raw.constData()), raw.size() / 2);
    }
    return {};
}

// Writes the children of the given item, not the item itself, so the root of the outline leaves no
// element of its own. Nesting in the tree becomes nesting of elements, and readOutline rebuilds it
// the same way.
void writeOutline(QXmlStreamWriter &w, const POutlineItem &item)
{
    for (const POutlineItem &c : item.children) {
        w.writeStartElement(QStringLiteral("item"));
        writeText(w, QStringLiteral("Text"), c.title);
        w.writeAttribute(QStringLiteral("Page"), QString::number(c.page));
        w.writeAttribute(QStringLiteral("Top"), num(c.y));
        writeOutline(w, c);
        w.writeEndElement();
    }
}

// Whatever is wrong, the user learns one thing: the file is not one this program can show.
[[noreturn]] void bad()
{
    throw EReadError(QStringLiteral("Invalid file format"));
}

// A number within [lo, hi]; infinities and NaN never pass.
double dbl(const QXmlStreamAttributes &a, const char *name, double def, double lo, double hi)
{
    const QString key = QLatin1String(name);
    // A missing attribute gives the default without a range check; only a value that is present
    // can make the file invalid.
    if (!a.hasAttribute(key))
        return def;
    bool ok = false;
    const double v = a.value(key).toDouble(&ok);
    // The range test is written as a negated "inside" so that NaN, for which both comparisons are
    // false, is refused as well.
    if (!ok || !(v >= lo && v <= hi))
        bad();
    return v;
}

// Positions and sizes on the paper, in report units; lines may run left or up.
double coord(const QXmlStreamAttributes &a, const char *name, double def)
{
    return dbl(a, name, def, -kMaxPageUnits, kMaxPageUnits);
}

// Missing means the default, while text that is no whole number or does not fit an int refuses the
// file. Callers check narrower ranges themselves.
int integer(const QXmlStreamAttributes &a, const char *name, int def)
{
    const QString key = QLatin1String(name);
    if (!a.hasAttribute(key))
        return def;
    bool ok = false;
    const int v = a.value(key).toInt(&ok);
    if (!ok)
        bad();
    return v;
}

// The number is checked before the cast, so no value outside the enumeration gets in. Callers pass
// the last enumerator as the limit, so one added behind it must be named there too, or files that
// use it are refused.
template <typename E> E enumValue(const QXmlStreamAttributes &a, const char *name, E def, int max)
{
    const int v = integer(a, name, int(def));
    if (v < 0 || v > max)
        bad();
    return E(v);
}

// The fields of a style, once, in the order the file gives them. The index that shares equal
// styles, the writer and the reader all walk this list, so a field cannot be told apart but
// not saved, or saved but merged with a style that differs in it.
//
// The file has a field always, only when it differs from its default (so that files without
// it stay as they were), or with its group: a group's fields go together whenever one of its
// triggers differs from its default (a fill's second colour means nothing without its kind).
enum class Store : std::uint8_t { Always, WhenSet, Group, GroupTrigger };

// Describes how one style field is stored. The range is checked for numbers and enumerations, but
// not for strings and booleans, and the group counts only for the two group kinds of storage.
struct StyleField {
    const char *attr;
    // The range of a number read back; an enumeration's runs from 0 to its last value.
    double lo = std::numeric_limits<int>::min();
    double hi = std::numeric_limits<int>::max();
    Store store = Store::Always;
    int group = 0;

    // These three return a changed copy that keeps name and range, so they can be chained onto
    // field() in the list. Each sets both storage and group, so when two are chained the last one
    // decides.
    constexpr StyleField whenSet() const { return {attr, lo, hi, Store::WhenSet, 0}; }
    constexpr StyleField inGroup(int g) const { return {attr, lo, hi, Store::Group, g}; }
    constexpr StyleField triggers(int g) const { return {attr, lo, hi, Store::GroupTrigger, g}; }
};

constexpr StyleField field(const char *attr)
{
    return {attr};
}
constexpr StyleField field(const char *attr, double lo, double hi)
{
    return {attr, lo, hi};
}
// Positions and sizes on the paper, in report units.
constexpr StyleField coordField(const char *attr)
{
    return {attr, -kMaxPageUnits, kMaxPageUnits};
}

// Groups count from 1 because 0 stands for no group in StyleField; gCount must stay last, since it
// sizes the array of flags in writeStyle.
enum StyleGroup { gFill = 1, gCell, gFormat, gCount };

// Calls visit(field, member, default) for each field; the default is what a file without the
// attribute means.
template <typename Style, typename Visit> void forEachStyleField(Style &s, Visit &&visit)
{
    // One line here is all a new field needs to be told apart, saved and read. A field that files
    // may lack should be marked whenSet or put in a group, so that styles which leave it at its
    // default are written as before.
    visit(field("Font.Name"), s.font.name, QString());
    visit(field("Font.Size", 0, kMaxPageUnits), s.font.size, 10.0);
    visit(field("Font.Style"), s.font.style, 0);
    visit(field("Font.Color"), s.font.color, 0);
    visit(field("Font.Charset"), s.font.charset, 1);
    visit(field("Frame.Typ"), s.frame.sides, 0);
    visit(coordField("Frame.Width"), s.frame.width, 1.0);
    visit(field("Frame.Color"), s.frame.color, 0);
    visit(field("Frame.Style", 0, int(FrameStyle::Double)), s.frame.style, FrameStyle::Solid);
    visit(field("Fill"), s.fill, kColorNone);
    visit(field("HAlign", 0, int(HAlign::Block)), s.hAlign, HAlign::Left);
    visit(field("VAlign", 0, int(VAlign::Center)), s.vAlign, VAlign::Top);
    visit(field("WordWrap"), s.wordWrap, true);
    visit(coordField("GapX"), s.gapX, 2.0);
    visit(coordField("GapY"), s.gapY, 1.0);
    visit(coordField("LineSpacing"), s.lineSpacing, 2.0);
    // The range lets through numbers such as 45; readStyle refuses those that are not a multiple
    // of 90 after the walk.
    visit(field("Rotation", 0, 270).whenSet(), s.rotation, 0);
    visit(coordField("CharSpacing").whenSet(), s.charSpacing, 0.0);
    visit(coordField("ParagraphGap").whenSet(), s.paragraphGap, 0.0);
    visit(field("ContinuesParagraph").whenSet(), s.continuesParagraph, false);
    visit(field("ParagraphGoesOn").whenSet(), s.paragraphGoesOn, false);
    visit(field("HtmlTags").whenSet(), s.htmlTags, false);
    visit(field("Fill.Kind", 0, int(FillKind::Glass)).triggers(gFill), s.fillStyle.kind, FillKind::Solid);
    // Both kinds of style have six values.
    visit(field("Fill.Style", 0, int(HatchStyle::DiagCross)).inGroup(gFill), s.fillStyle.style, std::uint8_t(0));
    visit(field("Fill.Color2").inGroup(gFill), s.fillStyle.color2, kColorNone);
    visit(field("Fill.Blend", 0, 1).inGroup(gFill), s.fillStyle.blend, 0.0);
    visit(field("Fill.Hatch").inGroup(gFill), s.fillStyle.hatch, false);
    visit(field("Mirror", 0, mirrorHorizontal | mirrorVertical).whenSet(), s.mirror, 0);
    visit(field("Overflow").whenSet(), s.overflow, false);
    visit(field("WordBreak").whenSet(), s.wordBreak, false);
    // The width decides for both sizes: once it differs from 0 the height is written too, and
    // readStyle then demands a usable height.
    visit(field("CellWidth", 0, kMaxPageUnits).triggers(gCell), s.cellWidth, 0.0);
    visit(field("CellHeight", 0, kMaxPageUnits).inGroup(gCell), s.cellHeight, 0.0);
    // Both fields are triggers, so either one brings the other along. A format text with kind 0 is
    // written together with its kind 0.
    visit(field("Format.Kind", 0, 3).triggers(gFormat), s.formatKind, std::uint8_t(0));
    visit(field("Format").triggers(gFormat), s.format, QString());
}

// Equal styles have equal keys, and styles that differ in any field different ones.
QByteArray styleKey(const PStyle &s)
{
    QByteArray k;
    k.reserve(192);
    // The fields' raw bytes are strung together in list order. The key depends on the machine's
    // number layout, which does no harm because it serves only as a lookup key in memory and is
    // not written to the file.
    forEachStyleField(s, [&k](const StyleField &, const auto &v, const auto &) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, QString>) {
            // The length in front marks where a string ends. Without it, characters at the end of
            // a string could be taken for the bytes of the next field, and two different styles
            // could share a key.
            const qsizetype n = v.size();
            k.append(reinterpret_cast<const char *>(&n), sizeof n);
            k.append(reinterpret_cast<const char *>(v.utf16()), n * 2);
        } else {
            // Only for such types do the bytes stand for the value. A new field must also have no
            // padding, whose bytes are unspecified and could make equal styles look different.
            static_assert(std::is_trivially_copyable_v<T>);
            k.append(reinterpret_cast<const char *>(&v), sizeof v);
        }
    });
    return k;
}

void writeStyle(QXmlStreamWriter &w, const PStyle &s)
{
    // A first walk finds the groups in use, because a field may come before the trigger that calls
    // for it. Format.Kind is visited before Format, yet must be written when only Format is set.
    bool groupSet[gCount] = {};
    forEachStyleField(s, [&groupSet](const StyleField &f, const auto &v, const auto &def) {
        if (f.store == Store::GroupTrigger && !(v == def))
            groupSet[f.group] = true;
    });
    forEachStyleField(s, [&](const StyleField &f, const auto &v, const auto &def) {
        switch (f.store) {
        case Store::Always: break;
        case Store::WhenSet:
            if (v == def)
                return;
            break;
        case Store::Group:
        case Store::GroupTrigger:
            if (!groupSet[f.group])
                return;
            break;
        }
        using T = std::decay_t<decltype(v)>;
        const QString attr = QLatin1String(f.attr);
        if constexpr (std::is_same_v<T, QString>)
            writeText(w, attr, v);
        else if constexpr (std::is_same_v<T, double>)
            w.writeAttribute(attr, num(v));
        else
            w.writeAttribute(attr, QString::number(int(v)));
    });
}

// Fills a style from attributes by the same list, taking defaults from the list and not from the
// initial values of PStyle. The checks after the walk concern rules that one field's range cannot
// express.
PStyle readStyle(const QXmlStreamAttributes &a)
{
    PStyle s;
    forEachStyleField(s, [&a](const StyleField &f, auto &v, const auto &def) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, QString>) {
            // readText takes no default, which works because the string fields in the list all
            // default to empty. One with another default would need handling here.
            v = readText(a, QLatin1String(f.attr));
        } else if constexpr (std::is_same_v<T, double>) {
            v = dbl(a, f.attr, def, f.lo, f.hi);
        } else if constexpr (std::is_same_v<T, bool>) {
            v = integer(a, f.attr, int(def)) != 0;
        } else {
            // Read as a full int and checked before narrowing; a byte-sized field would otherwise
            // turn 256 into 0 and pass.
            const int i = integer(a, f.attr, int(def));
            if (i < f.lo || i > f.hi)
                bad();
            v = T(i);
        }
    });
    // Together with the range 0 to 270 this leaves 0, 90, 180 and 270.
    if (s.rotation % 90 != 0)
        bad();
    // A cell too small to see would have the painter draw a character a dot.
    if (s.cellWidth > 0 && (s.cellWidth < 0.5 || s.cellHeight < 0.5))
        bad();
    return s;
}

// Expects the reader to stand inside the parent element and leaves it at that element's end. The
// depth limit bounds the recursion: items nested 64 levels deep load, one at level 65 refuses the
// file.
void readOutline(QXmlStreamReader &r, POutlineItem &into, int depth)
{
    if (depth > 64)
        bad();
    while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("item")) {
            r.skipCurrentElement();
            continue;
        }
        const auto a = r.attributes();
        POutlineItem c;
        c.title = readText(a, QStringLiteral("Text"));
        c.page = integer(a, "Page", 0);
        if (c.page < 0)
            bad();
        c.y = coord(a, "Top", 0);
        // Reading the children also consumes the item's end tag, so unlike the other loops this
        // one needs no skip afterwards.
        readOutline(r, c, depth + 1);
        into.children.append(std::move(c));
    }
}

} // namespace

PreparedReport::PreparedReport() = default;

// Each list goes together with its lookup: an entry left in a lookup would hand out positions in a
// list that is now empty.
void PreparedReport::clear()
{
    m_pages.clear();
    m_styles.clear();
    m_styleIndex.clear();
    m_names.clear();
    m_nameIndex.clear();
    m_pictures.clear();
    m_pictureIndex.clear();
    m_outline = {};
}

// Returns the new page's index. Only the page before is finished here, so the last page of a
// report needs its own call of finishPage.
int PreparedReport::addPage(const PaperGeometry &paper)
{
    // The page before is as good as done, and the new page makes room for as many boxes.
    PPage p;
    if (!m_pages.isEmpty()) {
        finishPage(int(m_pages.size()) - 1);
        p.objects.reserve(m_pages.last().objects.size());
    }
    // Assigns just the paper part of the page, so the room reserved for its boxes is kept.
    static_cast<PaperGeometry &>(p) = paper;
    m_pages.append(std::move(p));
    return int(m_pages.size()) - 1;
}

// Gives back the room for boxes that addPage reserved but the page did not use, and rounds the
// positions. An index outside the list is ignored.
void PreparedReport::finishPage(int i)
{
    if (i < 0 || i >= m_pages.size())
        return;
    PPage &p = m_pages[i];
    p.objects.squeeze();
    // Sizes come from the definition or from measuring; positions are what the sums make.
    for (PObject &o : p.objects) {
        o.left = tidy(o.left);
        o.top = tidy(o.top);
    }
}

// Pages behind the removed one move down by one. Styles, names and pictures stay in their lists
// even if no box uses them any more, since removing them would shift the indices held by other
// boxes.
void PreparedReport::removePage(int i)
{
    if (i >= 0 && i < m_pages.size())
        m_pages.removeAt(i);
}

// Returns the place of an equal style, or appends this one. Styles are only ever appended, so
// indices already stored in boxes stay valid.
int PreparedReport::styleIndex(const PStyle &style)
{
    const QByteArray key = styleKey(style);
    auto it = m_styleIndex.constFind(key);
    if (it != m_styleIndex.constEnd())
        return *it;
    const int i = int(m_styles.size());
    m_styles.append(style);
    m_styleIndex.insert(key, i);
    return i;
}

// An empty name gives -1, the mark for no source, which the writer leaves out of the file.
int PreparedReport::sourceIndex(const QString &name)
{
    if (name.isEmpty())
        return -1;
    auto it = m_nameIndex.constFind(name);
    if (it != m_nameIndex.constEnd())
        return *it;
    const int i = int(m_names.size());
    m_names.append(name);
    m_nameIndex.insert(name, i);
    return i;
}

int PreparedReport::pictureIndex(const QByteArray &bytes)
{
    // No bytes means no picture: -1, for which picture() returns an empty array.
    if (bytes.isEmpty())
        return -1;
    // The same picture on page after page is one shared array: found without hashing it.
    if (!m_pictures.isEmpty() && m_pictures.last().constData() == bytes.constData() &&
        m_pictures.last().size() == bytes.size())
        return int(m_pictures.size()) - 1;
    // Reached when the picture is not the very array added last. The lookup goes by content, so
    // equal bytes held in separate arrays still end up as one entry.
    auto it = m_pictureIndex.constFind(bytes);
    if (it != m_pictureIndex.constEnd())
        return *it;
    const int i = int(m_pictures.size());
    m_pictures.append(bytes);
    m_pictureIndex.insert(bytes, i);
    return i;
}

// Accepts any index, including the -1 of a box without a picture. The reference points into the
// list, so it must not be kept across a call that adds pictures or clears the report.
const QByteArray &PreparedReport::picture(int i) const
{
    // Static, so that the returned reference outlives the call.
    static const QByteArray none;
    return i >= 0 && i < m_pictures.size() ? m_pictures[i] : none;
}

// Styles and names must match in order too, which lets the boxes' indices to them be compared
// directly. Pictures are compared by content, so picture 0 here equals picture 2 there when the
// bytes agree, and pictures no box uses do not count.
bool PreparedReport::operator==(const PreparedReport &o) const
{
    if (m_styles != o.m_styles || m_names != o.m_names || !(m_outline == o.m_outline) ||
        m_pages.size() != o.m_pages.size())
        return false;
    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        const PPage &a = m_pages[i], &b = o.m_pages[i];
        if (!(static_cast<const PaperGeometry &>(a) == b) || a.objects.size() != b.objects.size())
            return false;
        for (qsizetype j = 0; j < a.objects.size(); ++j) {
            PObject x = a.objects[j], y = b.objects[j];
            if (picture(x.picture) != o.picture(y.picture))
                return false;
            // The contents are known to be equal by now; both copies get the same index so that
            // the comparison of the boxes does not trip over different numbering.
            x.picture = y.picture = -1;
            if (!(x == y))
                return false;
        }
    }
    return true;
}

// Text as the reader of the report sees it: with markup removed where the style uses tags, so that
// a search does not hit the tags themselves. A style index outside the list counts as plain text.
QString PreparedReport::shownText(const PObject &o) const
{
    if (o.style >= 0 && o.style < m_styles.size() && m_styles[o.style].htmlTags)
        return markupPlainText(o.text);
    return o.text;
}

// Searches onward from the box after the given hit, so passing each result back walks through the
// matches box by box. It does not wrap round at the end, and a text spread over two boxes is not
// found.
PFindHit PreparedReport::find(const QString &what, bool caseSensitive, PFindHit from) const
{
    if (what.isEmpty())
        return {};
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    int p = from.page < 0 ? 0 : from.page;
    // From page 2, box 5 the search goes on at page 2, box 6. If that page has no such box the
    // inner loop does nothing, and page 3 starts at box 0.
    int o = from.page < 0 ? 0 : from.object + 1;
    for (; p < m_pages.size(); ++p, o = 0) {
        const auto &objs = m_pages[p].objects;
        for (; o < objs.size(); ++o)
            if (objs[o].kind == PKind::Text && shownText(objs[o]).contains(what, cs))
                return {p, o};
    }
    return {};
}

// An estimate of the page's memory; the index must be valid, as it is not checked here. Texts
// shared with another string are left out, since dropping the page would not free them. A text
// with room for 31 characters counts as 16 + 32 * 2 = 80 bytes.
std::size_t PreparedReport::pageFootprint(int i) const
{
    const PPage &p = m_pages[i];
    std::size_t bytes = sizeof(PPage) + std::size_t(p.objects.capacity()) * sizeof(PObject);
    for (const PObject &o : p.objects)
        if (!o.text.isEmpty() && o.text.isDetached())
            bytes += 16 + std::size_t(o.text.capacity() + 1) * 2; // header + UTF-16 data
    return bytes;
}

// Counts the pictures once for the whole report, which is why pageFootprint leaves them out.
std::size_t PreparedReport::picturesFootprint() const
{
    std::size_t bytes = std::size_t(m_pictures.capacity()) * sizeof(QByteArray);
    for (const QByteArray &b : m_pictures)
        bytes += 16 + std::size_t(b.capacity());
    return bytes;
}

QByteArray PreparedReport::toXml() const
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    saveToDevice(buf);
    return out;
}

void PreparedReport::fromXml(const QByteArray &xml)
{
    // QBuffer wants an array it could change. The copy shares its bytes with the argument, so a
    // large report is not duplicated here.
    QByteArray copy = xml;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    loadFromDevice(buf);
}

// The device must already be open for writing. Styles and names have to come before the pages, and
// in list order, because boxes refer to them by position and the reader checks each index as it
// meets it.
void PreparedReport::saveToDevice(QIODevice &device) const
{
    QXmlStreamWriter w(&device);
    w.setAutoFormatting(false);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("preparedreport"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("1"));

    w.writeStartElement(QStringLiteral("styles"));
    for (const PStyle &s : m_styles) {
        w.writeStartElement(QStringLiteral("style"));
        writeStyle(w, s);
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("sources"));
    for (const QString &n : m_names) {
        w.writeStartElement(QStringLiteral("source"));
        writeText(w, QStringLiteral("Name"), n);
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("outline"));
    writeOutline(w, m_outline);
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("pages"));
    for (const PPage &p : m_pages) {
        w.writeStartElement(QStringLiteral("page"));
        // The paper is given where it is not the reader's default (A4, upright, 10 mm margins),
        // and a box's style where it is not the first.
        static const PaperGeometry paper;
        // Exact comparison is enough: a value that differs in its last bit is simply written, and
        // num() keeps it exactly.
        auto length = [&w](const char *attr, double v, double def) {
            if (v != def)
                w.writeAttribute(QLatin1String(attr), num(v));
        };
        length("PaperWidth", p.paperWidth, paper.paperWidth);
        length("PaperHeight", p.paperHeight, paper.paperHeight);
        if (p.paperSize != paper.paperSize)
            w.writeAttribute(QStringLiteral("PaperSize"), QString::number(p.paperSize));
        // Width and height are written as already turned, so the reader takes this flag as it is
        // and swaps nothing.
        if (p.landscape != paper.landscape)
            w.writeAttribute(QStringLiteral("Orientation"), QString::number(int(p.landscape)));
        length("LeftMargin", p.leftMargin, paper.leftMargin);
        length("TopMargin", p.topMargin, paper.topMargin);
        length("RightMargin", p.rightMargin, paper.rightMargin);
        length("BottomMargin", p.bottomMargin, paper.bottomMargin);
        for (const PObject &o : p.objects) {
            // Indexed by the kind's number, so the order must follow PKind. A new kind needs its
            // tag here and a branch in loadFromDevice, which otherwise skips the element.
            static const char *const tags[] = {"text", "line", "shape", "picture", "chart"};
            w.writeStartElement(QLatin1String(tags[int(o.kind)]));
            if (o.style != 0)
                w.writeAttribute(QStringLiteral("s"), QString::number(o.style));
            if (o.source >= 0)
                w.writeAttribute(QStringLiteral("n"), QString::number(o.source));
            w.writeAttribute(QStringLiteral("l"), num(o.left));
            w.writeAttribute(QStringLiteral("t"), num(o.top));
            w.writeAttribute(QStringLiteral("w"), num(o.width));
            w.writeAttribute(QStringLiteral("h"), num(o.height));
            if (o.kind == PKind::Shape)
                w.writeAttribute(QStringLiteral("k"), QString::number(int(o.shape)));
            if (o.kind == PKind::Picture && o.fit != PFit::Stretch)
                w.writeAttribute(QStringLiteral("f"), QString::number(int(o.fit)));
            if (o.kind == PKind::Picture && o.centred)
                w.writeAttribute(QStringLiteral("c"), QStringLiteral("1"));
            if (!o.text.isEmpty())
                writeText(w, QStringLiteral("x"), o.text);
            // The bytes are written in full with each box that shows them, a third longer as
            // Base64: 300 KB become 400 KB. On loading, pictureIndex merges the repeats into one
            // entry again.
            if (const QByteArray &pic = picture(o.picture); !pic.isEmpty())
                w.writeAttribute(QStringLiteral("p"), QString::fromLatin1(pic.toBase64()));
            // The number goes out only with its kind; the reader likewise looks for it only when a
            // kind is given.
            if (o.valueKind != PValueKind::None) {
                w.writeAttribute(QStringLiteral("vk"), QString::number(int(o.valueKind)));
                w.writeAttribute(QStringLiteral("v"), num(o.value));
            }
            if (o.repeat != PRepeat::None)
                w.writeAttribute(QStringLiteral("r"), QString::number(int(o.repeat)));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeEndElement();
    w.writeEndDocument();
}

void PreparedReport::loadFromDevice(QIODevice &device)
{
    // The old content goes first, so it does not take up memory beside the new. Should reading
    // fail, the report is left empty and not half filled.
    clear();
    PreparedReport r;
    QXmlStreamReader x(&device);
    {
        if (!x.readNextStartElement() || x.name() != QLatin1String("preparedreport"))
            bad();
        while (x.readNextStartElement()) {
            // The name is a view into the reader, good only until it moves on, so the branches
            // compare it before they read further.
            const auto section = x.name();
            if (section == QLatin1String("styles")) {
                while (x.readNextStartElement()) {
                    const PStyle s = readStyle(x.attributes());
                    // Kept in file order, so indices in the boxes stay valid.
                    r.m_styleIndex.insert(styleKey(s), int(r.m_styles.size()));
                    r.m_styles.append(s);
                    // Moves to the end of this style. Without it the next call would meet that end
                    // tag, return false and stop the loop after one style.
                    x.skipCurrentElement();
                }
            } else if (section == QLatin1String("sources")) {
                while (x.readNextStartElement()) {
                    const QString n = readText(x.attributes(), QStringLiteral("Name"));
                    // Empty names are entered too, unlike in sourceIndex, since leaving one out
                    // would shift the indices of those behind it.
                    r.m_nameIndex.insert(n, int(r.m_names.size()));
                    r.m_names.append(n);
                    x.skipCurrentElement();
                }
            } else if (section == QLatin1String("outline")) {
                readOutline(x, r.m_outline, 0);
            } else if (section == QLatin1String("pages")) {
                while (x.readNextStartElement()) {
                    const auto a = x.attributes();
                    PPage p;
                    p.paperWidth = dbl(a, "PaperWidth", p.paperWidth, 0, kMaxPaperMm);
                    p.paperHeight = dbl(a, "PaperHeight", p.paperHeight, 0, kMaxPaperMm);
                    p.paperSize = integer(a, "PaperSize", p.paperSize);
                    p.landscape = integer(a, "Orientation", 0) != 0;
                    // Margins may be negative, unlike the paper's size.
                    p.leftMargin = dbl(a, "LeftMargin", p.leftMargin, -kMaxPaperMm, kMaxPaperMm);
                    p.topMargin = dbl(a, "TopMargin", p.topMargin, -kMaxPaperMm, kMaxPaperMm);
                    p.rightMargin = dbl(a, "RightMargin", p.rightMargin, -kMaxPaperMm, kMaxPaperMm);
                    p.bottomMargin = dbl(a, "BottomMargin", p.bottomMargin, -kMaxPaperMm, kMaxPaperMm);
                    while (x.readNextStartElement()) {
                        const auto tag = x.name();
                        PObject o;
                        if (tag == QLatin1String("text"))
                            o.kind = PKind::Text;
                        else if (tag == QLatin1String("line"))
                            o.kind = PKind::Line;
                        else if (tag == QLatin1String("shape"))
                            o.kind = PKind::Shape;
                        else if (tag == QLatin1String("picture"))
                            o.kind = PKind::Picture;
                        else if (tag == QLatin1String("chart"))
                            o.kind = PKind::Chart;
                        else {
                            // An unknown element is passed over with all its content, and the
                            // boxes around it still load.
                            x.skipCurrentElement();
                            continue;
                        }
                        const auto oa = x.attributes();
                        const int s = integer(oa, "s", 0);
                        // Index 0 is what the writer leaves out, so a file without styles is
                        // accepted and gets one default style. The first box adds it, the next
                        // finds it there; an index of 1 in such a file is refused.
                        if (s < 0 || s >= r.m_styles.size()) {
                            if (!(s == 0 && r.m_styles.isEmpty()))
                                bad();
                            r.styleIndex(PStyle{});
                        }
                        o.style = s;
                        o.source = integer(oa, "n", -1);
                        if (o.source < -1 || o.source >= r.m_names.size())
                            bad();
                        o.left = coord(oa, "l", 0);
                        o.top = coord(oa, "t", 0);
                        o.width = coord(oa, "w", 0);
                        o.height = coord(oa, "h", 0);
                        // Only shapes have a kind; the writer gives it for them alone.
                        if (o.kind == PKind::Shape)
                            o.shape = enumValue(oa, "k", ShapeKind::Rectangle, int(ShapeKind::Diagonal2));
                        if (o.kind == PKind::Picture) {
                            o.fit = enumValue(oa, "f", PFit::Stretch, int(PFit::OwnSize));
                            o.centred = integer(oa, "c", 0) != 0;
                        }
                        o.text = readText(oa, QStringLiteral("x"));
                        // A chart keeps its data in the text. It is parsed here just as a check,
                        // so that a broken chart refuses the file now and not when the page is
                        // drawn.
                        if (o.kind == PKind::Chart && !PChart::fromText(o.text))
                            bad();
                        if (oa.hasAttribute(QStringLiteral("p")))
                            o.picture =
                                r.pictureIndex(QByteArray::fromBase64(oa.value(QStringLiteral("p")).toLatin1()));
                        o.valueKind = enumValue(oa, "vk", PValueKind::None, int(PValueKind::DateTime));
                        if (o.valueKind != PValueKind::None)
                            o.value = dbl(oa, "v", 0, -std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::max());
                        o.repeat = enumValue(oa, "r", PRepeat::None, int(PRepeat::Reprint));
                        p.objects.append(std::move(o));
                        x.skipCurrentElement();
                    }
                    r.m_pages.append(std::move(p));
                }
            } else {
                x.skipCurrentElement();
            }
        }
        // On an XML error readNextStartElement returns false just as it does at an element's end,
        // so the loops finish quietly. Only this check tells a file cut off halfway from a
        // complete one.
        if (x.hasError())
            bad();
    }
    *this = std::move(r);
}

void PreparedReport::saveToFile(const QString &fileName) const
{
    // The commit comes last, so an exception while writing leaves it undone.
    OutputFile f(fileName);
    f.begin();
    saveToDevice(f);
    f.commit();
}

void PreparedReport::loadFromFile(const QString &fileName)
{
    QFile f(fileName);
    // A file that cannot be opened throws before anything is cleared, so the current report stays.
    // One that opens but proves invalid leaves the report empty.
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    loadFromDevice(f);
}

} // namespace mzsf::reporting
