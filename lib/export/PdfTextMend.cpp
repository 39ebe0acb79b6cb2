/*
 * Rewrites the glyph-to-text maps of a scanned PDF so that copied text reads as the document drew
 * it. mendedTextMaps first learns which face belongs to which map, then parses each map into
 * pairs, has the targets changed and returns a new stream body under the old object number.
 * Between reading and writing, codes travel as numbers and text as UTF-16 hex. A face and the
 * drawn code points decide a target where they can; otherwise a fixed replacement of radicals and
 * the tab does.
 */
#include "export/PdfTextMend.h"

#include "export/FaceGlyphs.h"
#include "export/PdfUpdate.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mzsf::exporting {

namespace {

// CJK Radicals Supplement: the ideographs whose glyphs the simplified and other forms share.
constexpr std::pair<char32_t, char32_t> kSupplement[] = {
    {0x2E81, 0x5382}, {0x2E85, 0x4EBB}, {0x2E86, 0x5182}, {0x2E87, 0x51E0}, {0x2E89, 0x5202}, {0x2E8A, 0x535C},
    {0x2E8B, 0x353E}, {0x2E8C, 0x5C0F}, {0x2E8D, 0x5C0F}, {0x2E8E, 0x5140}, {0x2E8F, 0x5C23}, {0x2E90, 0x5C22},
    {0x2E92, 0x5DF3}, {0x2E93, 0x5E7A}, {0x2E94, 0x5F51}, {0x2E96, 0x5FC4}, {0x2E97, 0x5FC3}, {0x2E98, 0x624C},
    {0x2E99, 0x6535}, {0x2E9B, 0x65E1}, {0x2E9C, 0x65E5}, {0x2E9D, 0x6708}, {0x2E9E, 0x6B7A}, {0x2E9F, 0x6BCD},
    {0x2EA0, 0x6C11}, {0x2EA1, 0x6C35}, {0x2EA2, 0x6C3A}, {0x2EA3, 0x706C}, {0x2EA4, 0x722B}, {0x2EA5, 0x722B},
    {0x2EA6, 0x4E2C}, {0x2EA7, 0x725B}, {0x2EA8, 0x72AD}, {0x2EA9, 0x738B}, {0x2EAB, 0x7F52}, {0x2EAC, 0x793B},
    {0x2EAD, 0x793B}, {0x2EAE, 0x7AF9}, {0x2EAF, 0x7CF9}, {0x2EB0, 0x7E9F}, {0x2EB1, 0x7F53}, {0x2EB2, 0x7F52},
    {0x2EB9, 0x8002}, {0x2EBA, 0x8080}, {0x2EBB, 0x807F}, {0x2EBC, 0x8089}, {0x2EBD, 0x81FC}, {0x2EBE, 0x8279},
    {0x2EBF, 0x8279}, {0x2EC0, 0x8279}, {0x2EC1, 0x864E}, {0x2EC2, 0x8864}, {0x2EC3, 0x8980}, {0x2EC4, 0x897F},
    {0x2EC5, 0x89C1}, {0x2EC6, 0x89D2}, {0x2EC8, 0x8BA0}, {0x2EC9, 0x8D1D}, {0x2ECB, 0x8F66}, {0x2ECC, 0x8FB6},
    {0x2ECD, 0x8FB6}, {0x2ECE, 0x8FB6}, {0x2ECF, 0x961D}, {0x2ED0, 0x9485}, {0x2ED1, 0x9577}, {0x2ED2, 0x9578},
    {0x2ED3, 0x957F}, {0x2ED4, 0x95E8}, {0x2ED6, 0x961D}, {0x2ED7, 0x96E8}, {0x2ED8, 0x9752}, {0x2ED9, 0x97E6},
    {0x2EDA, 0x9875}, {0x2EDB, 0x98CE}, {0x2EDC, 0x98DE}, {0x2EDD, 0x98DF}, {0x2EDF, 0x98E0}, {0x2EE0, 0x9963},
    {0x2EE2, 0x9A6C}, {0x2EE3, 0x9AA8}, {0x2EE4, 0x9B3C}, {0x2EE5, 0x9C7C}, {0x2EE6, 0x9E1F}, {0x2EE7, 0x5364},
    {0x2EE8, 0x9EA6}, {0x2EE9, 0x9EC4}, {0x2EEA, 0x9EFE}, {0x2EEB, 0x6589}, {0x2EEC, 0x9F50}, {0x2EED, 0x6B6F},
    {0x2EEE, 0x9F7F}, {0x2EEF, 0x7ADC}, {0x2EF0, 0x9F99}, {0x2EF1, 0x9F9C}, {0x2EF2, 0x4E80}, {0x2EF3, 0x9F9F},
};

// Takes four digits as one UTF-16 unit and joins surrogate pairs, so D83DDE00 gives the single
// code point 1F600. Up to three digits left over at the end are dropped, and a surrogate without
// its partner is kept as it stands.
QList<char32_t> decodeUtf16Hex(const QByteArray &hex)
{
    QList<char32_t> out;
    QList<char16_t> units;
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
        units.append(char16_t(hex.mid(i, 4).toUInt(nullptr, 16)));
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (QChar::isHighSurrogate(units[i]) && i + 1 < units.size() && QChar::isLowSurrogate(units[i + 1])) {
            out.append(QChar::surrogateToUcs4(units[i], units[i + 1]));
            ++i;
        } else {
            out.append(units[i]);
        }
    }
    return out;
}

// The inverse of decodeUtf16Hex. Every unit is padded to four digits, since the reader counts in
// fours: a space is written 0020, and 1F600 becomes D83DDE00.
QByteArray encodeUtf16Hex(const QList<char32_t> &cps)
{
    QByteArray out;
    for (char32_t c : cps) {
        if (c > 0xFFFF) {
            out += QByteArray::number(QChar::highSurrogate(c), 16).rightJustified(4, '0');
            out += QByteArray::number(QChar::lowSurrogate(c), 16).rightJustified(4, '0');
        } else {
            out += QByteArray::number(uint(c), 16).rightJustified(4, '0');
        }
    }
    return out.toUpper();
}

// The code points a document drew that one face draws with each glyph, in code point order.
class DrawnGlyphs {
public:
    // Keeps only a reference to the face, which must outlive this object. `drawn` has to come
    // sorted, since text() takes the first entry of a list as the lowest code point; a code point
    // whose glyph is 0 is not listed.
    DrawnGlyphs(const FaceGlyphs &face, const std::vector<char32_t> &drawn) : m_face(face)
    {
        for (char32_t c : drawn)
            if (const unsigned g = face.glyph(c))
                m_byGlyph[g].append(c);
    }

    // The text of a glyph Qt named by the first code point that reaches it: the character
    // drawn with it; of several drawn with it, the one the map gives or its ideograph.
    QList<char32_t> text(const QList<char32_t> &mapped) const
    {
        if (mapped.size() != 1)
            return {};
        const auto it = m_byGlyph.constFind(m_face.glyph(mapped[0]));
        if (it == m_byGlyph.constEnd())
            return {};
        // When both were drawn, the ideograph goes before the radical: with 2F00 in the map and
        // both 4E00 and 2F00 in the document, the answer is 4E00.
        for (char32_t c : {unifiedIdeograph(mapped[0]), mapped[0]})
            if (it->contains(c))
                return {c};
        // Neither candidate was drawn. If the map says 㬵 and the document drew only 胶 with that
        // glyph, the answer is 胶.
        return {it->first()};
    }

private:
    const FaceGlyphs &m_face;
    QHash<unsigned, QList<char32_t>> m_byGlyph;
};

QByteArray mendTarget(const QByteArray &hex, const DrawnGlyphs *drawn)
{
    QList<char32_t> cps = decodeUtf16Hex(hex);
    if (drawn) {
        const QList<char32_t> text = drawn->text(cps);
        if (!text.isEmpty())
            return encodeUtf16Hex(text);
    }
    // Without a face, or when nothing drawn has this glyph, each code point is replaced on its
    // own, so their number stays the same.
    for (char32_t &c : cps)
        c = unifiedIdeograph(c);
    return encodeUtf16Hex(cps);
}

// Glyph code → text of one ToUnicode CMap, from its bfchar and bfrange sections.
bool readCMap(const QByteArray &cmap, QList<std::pair<uint, QByteArray>> &pairs, int &codeDigits)
{
    static const QRegularExpression hexRe(QStringLiteral("<([0-9A-Fa-f]*)>"));
    codeDigits = 4;
    const QString text = QString::fromLatin1(cmap);
    qsizetype pos = 0;
    bool any = false;
    while (true) {
        const qsizetype ch = text.indexOf(QLatin1String("beginbfchar"), pos);
        const qsizetype rg = text.indexOf(QLatin1String("beginbfrange"), pos);
        if (ch < 0 && rg < 0)
            break;
        const bool isRange = ch < 0 || (rg >= 0 && rg < ch);
        const qsizetype start = isRange ? rg + 12 : ch + 11;
        const qsizetype end = text.indexOf(isRange ? QLatin1String("endbfrange") : QLatin1String("endbfchar"), start);
        // A section without its end makes the whole map unreadable; mendedTextMaps then passes
        // over it and the file keeps its own.
        if (end < 0)
            return false;
        const QStringList lines = text.mid(start, end - start).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            QList<QByteArray> hexes;
            auto it = hexRe.globalMatch(line);
            while (it.hasNext())
                hexes.append(it.next().captured(1).toLatin1());
            if (hexes.isEmpty())
                continue;
            // The width of the source codes is remembered because writeCMap pads them to it again,
            // to fit the code space it copies.
            codeDigits = int(hexes[0].size());
            if (!isRange) {
                if (hexes.size() != 2)
                    return false;
                pairs.append({hexes[0].toUInt(nullptr, 16), hexes[1]});
            } else if (line.contains(QLatin1Char('['))) {
                // An array gives each code in turn its own text: 0003 0005 [0041 0042 0043] maps
                // 3, 4 and 5 to the three entries. The targets start at index 2, after the first
                // and last code.
                if (hexes.size() < 3)
                    return false;
                const uint first = hexes[0].toUInt(nullptr, 16);
                for (qsizetype k = 2; k < hexes.size(); ++k)
                    pairs.append({first + uint(k - 2), hexes[k]});
            } else {
                if (hexes.size() != 3)
                    return false;
                const uint first = hexes[0].toUInt(nullptr, 16), last = hexes[1].toUInt(nullptr, 16);
                // Rejects a reversed range, whose unsigned difference would wrap around, and holds
                // one range to 65536 pairs.
                if (last < first || last - first > 0xFFFF)
                    return false;
                QList<char32_t> base = decodeUtf16Hex(hexes[2]);
                if (base.isEmpty())
                    return false;
                // Only the last code point counts up along the range: 0010 to 0012 with base 0041
                // gives 0041, 0042 and 0043.
                for (uint c = first; c <= last; ++c) {
                    QList<char32_t> t = base;
                    t.last() += c - first;
                    pairs.append({c, encodeUtf16Hex(t)});
                }
            }
            any = true;
        }
        pos = end;
    }
    // False as well for a map without a single entry, so that it is not replaced by an empty one.
    return any;
}

// Needs `original` to contain endcodespacerange, which mendedTextMaps checks beforehand; otherwise
// the header would be cut short. Ranges do not come back: each pair, however it was read, becomes
// a line of its own, and 250 pairs make sections of 100, 100 and 50.
QByteArray writeCMap(const QByteArray &original, const QList<std::pair<uint, QByteArray>> &pairs, int codeDigits,
                     const DrawnGlyphs *drawn)
{
    // Keep the header up to the code space, then the pairs, at most 100 per section.
    const qsizetype cut = original.indexOf("endcodespacerange");
    QByteArray out = original.left(cut + qsizetype(strlen("endcodespacerange"))) + '\n';
    for (qsizetype i = 0; i < pairs.size(); i += 100) {
        const qsizetype n = std::min<qsizetype>(100, pairs.size() - i);
        out += QByteArray::number(n) + " beginbfchar\n";
        for (qsizetype k = i; k < i + n; ++k) {
            out += '<' + QByteArray::number(pairs[k].first, 16).rightJustified(codeDigits, '0').toUpper() + "> <" +
                   mendTarget(pairs[k].second, drawn) + ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

} // namespace

// Tries the tab, then the Kangxi block, then the supplement: 2F00 becomes 4E00 by compatibility
// normalization, 2E81 becomes 5382 from the table. A supplement code point the table lacks, such
// as 2E80, comes back as it is.
char32_t unifiedIdeograph(char32_t c)
{
    if (c == 0x09)
        return 0x20;
    if (c >= 0x2F00 && c <= 0x2FD5) {
        // Kangxi radicals decompose to their ideographs.
        const QString n = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KC);
        if (!n.isEmpty())
            return n.toUcs4().first();
        return c;
    }
    if (c >= 0x2E80 && c <= 0x2EFF) {
        for (const auto &[radical, ideograph] : kSupplement)
            if (radical == c)
                return ideograph;
    }
    return c;
}

QList<std::pair<int, QByteArray>> mendedTextMaps(const PdfScanner &file, const QSet<char32_t> &drawn)
{
    // Each map's face, by the name its font gives, when there is drawn text to look up in it.
    QHash<int, QByteArray> faceOfMap;
    if (!drawn.isEmpty()) {
        static const QRegularExpression mapRe(QStringLiteral("/ToUnicode\\s+(\\d+)\\s+0\\s+R"));
        // The optional group takes a subset tag off, so ABCDEF+Name is looked up as Name.
        static const QRegularExpression nameRe(QStringLiteral("/BaseFont\\s*/(?:[A-Z]{6}\\+)?([^\\s/<>\\[\\]()]+)"));
        for (int n : file.order()) {
            const PdfScanner::Object *o = file.object(n);
            if (o->hasStream || !o->body.contains("/ToUnicode"))
                continue;
            const QString dict = QString::fromLatin1(o->body);
            const auto map = mapRe.match(dict), name = nameRe.match(dict);
            if (map.hasMatch() && name.hasMatch())
                faceOfMap.insert(map.captured(1).toInt(), name.captured(1).toLatin1());
        }
    }
    // A QSet has no order, and DrawnGlyphs needs ascending code points.
    std::vector<char32_t> sorted(drawn.begin(), drawn.end());
    std::sort(sorted.begin(), sorted.end());
    // One face per name, made at its first use and shared by the maps that name it. Declared
    // outside the loop, it outlives each DrawnGlyphs that refers to it.
    QHash<QByteArray, std::shared_ptr<FaceGlyphs>> faces;

    QList<std::pair<int, QByteArray>> replacements; // object number, body
    for (int n : file.order()) {
        const PdfScanner::Object *o = file.object(n);
        // Only plain streams that hold nothing but the map.
        if (!o->hasStream || !o->stream.contains("begincmap"))
            continue;
        const QByteArray &cmap = o->stream;
        QList<std::pair<uint, QByteArray>> pairs;
        int digits = 4;
        if (cmap.indexOf("endcodespacerange") < 0 || !readCMap(cmap, pairs, digits))
            continue;
        std::optional<DrawnGlyphs> glyphs;
        if (const auto name = faceOfMap.constFind(n); name != faceOfMap.constEnd()) {
            std::shared_ptr<FaceGlyphs> &face = faces[*name];
            if (!face)
                face = std::make_shared<FaceGlyphs>(*name);
            // A face that is not open leaves `glyphs` empty, and the map is still mended by the
            // fixed replacement.
            if (face->isOpen())
                glyphs.emplace(*face, sorted);
        }
        const QByteArray body = writeCMap(cmap, pairs, digits, glyphs ? &*glyphs : nullptr);
        // The new dictionary holds nothing but the length, which counts the body without the line
        // break before endstream.
        replacements.append(
            {n, "<< /Length " + QByteArray::number(body.size()) + " >>\nstream\n" + body + "\nendstream"});
    }
    return replacements;
}

QByteArray mendPdfText(const QByteArray &pdf)
{
    PdfScanner file;
    file.feed(pdf);
    const auto trailer = file.trailer();
    const QList<std::pair<int, QByteArray>> replacements = mendedTextMaps(file);
    if (!trailer || replacements.isEmpty())
        return pdf;
    // The old object count still holds, because this update only replaces objects that already
    // have numbers.
    return pdf + pdfUpdate(file, *trailer, replacements, trailer->size);
}

} // namespace mzsf::exporting
