#include "reporting/DotMatrix.h"

#include "reporting/PreparedReport.h"

#include <cmath>

namespace mzsf::reporting {

double dmpCharsPerInch(TfrxDMPFontStyle::DMPFontStyles style, bool pitchOnly)
{
    using S = TfrxDMPFontStyle;
    if (pitchOnly && !(style & (S::fsx12cpi | S::fsx15cpi | S::fsxCondensed | S::fsxWide)))
        return 0;
    double cpi = style & S::fsx15cpi ? 15 : style & S::fsx12cpi ? 12 : 10;
    // Condensed print: 17 characters to the inch from pica, 20 from elite.
    if (style & S::fsxCondensed)
        cpi = cpi == 10 ? 120.0 / 7 : cpi == 12 ? 20 : cpi;
    if (style & S::fsxWide)
        cpi /= 2;
    return cpi;
}

DmpGrid TfrxDMPPage::grid() const
{
    DmpGrid g;
    g.cellWidth = 96.0 / dmpCharsPerInch(m_fontStyle);
    g.cellHeight = 96.0 / m_lpi;
    const PaperGeometry &p = paper();
    // A cell that reaches a hair past the margin still counts: widths are stored rounded.
    const double across = (p.paperWidth - p.leftMargin - p.rightMargin) * kUnitsPerMm;
    const double down = (p.paperHeight - p.topMargin - p.bottomMargin) * kUnitsPerMm;
    g.columns = std::max(0, int(std::floor(across / g.cellWidth + 1e-3)));
    g.rows = std::max(0, int(std::floor(down / g.cellHeight + 1e-3)));
    return g;
}

namespace {
bool isWideChar(char32_t c)
{
    if (c >= 0xFF61 && c <= 0xFFDC) // half-width forms
        return false;
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}
} // namespace

int dmpCellsOf(char32_t c)
{
    return isWideChar(c) ? 2 : 1;
}

int dmpCells(QStringView line)
{
    int n = 0;
    for (qsizetype i = 0; i < line.size();)
        n += dmpCellsOf(nextChar(line, i));
    return n;
}

QStringList dmpLines(const QString &text, int columns, bool wordWrap)
{
    QStringList out;
    if (columns <= 0)
        return out;
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString &paragraph : normal.split(QLatin1Char('\n'))) {
        QString line;
        int cells = 0;
        qsizetype lastBreak = -1; // where `line` may end: after a space, around a wide character
        for (qsizetype i = 0; i < paragraph.size();) {
            const char32_t c = nextChar(paragraph, i);
            QString piece = QString::fromUcs4(&c, 1);
            int w = dmpCellsOf(c);
            if (c == U'\t') {
                // To the next stop of eight, as the printer sets them.
                w = 8 - cells % 8;
                piece = QString(w, QLatin1Char(' '));
            }
            if (cells + w > columns && !line.isEmpty()) {
                if (!wordWrap)
                    break; // the rest of the paragraph is cut at the box's edge
                QString rest;
                if (lastBreak > 0 && lastBreak < line.size() && c != U' ' && !isWideChar(c)) {
                    rest = line.mid(lastBreak);
                    line.truncate(lastBreak);
                }
                while (line.endsWith(QLatin1Char(' ')))
                    line.chop(1);
                out << line;
                line = rest;
                cells = dmpCells(line);
                lastBreak = -1;
                if (c == U' ' && line.isEmpty())
                    continue; // the space a line was broken at is not carried over
            }
            if (isWideChar(c))
                lastBreak = line.size();
            line += piece;
            cells += w;
            if (c == U' ' || isWideChar(c))
                lastBreak = line.size();
        }
        out << line;
    }
    return out;
}

} // namespace mzsf::reporting
