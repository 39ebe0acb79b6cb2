#pragma once

// Pages for dot-matrix printers: their text sits on a grid of character cells,
// as many to the inch across as the printer's pitch gives and six (or eight)
// lines to the inch down. The objects of such a page are snapped to the grid
// when they print and drawn in a monospaced face, one character to a cell (two for a Chinese one).

#include "reporting/ReportObjects.h"

#include <QString>
#include <QStringList>

namespace mzsf::reporting {

// The printer's type styles, as a page or a memo on it names them. The pitch
// flags choose the characters per inch (10 without one); condensed and wide change it further.
class TfrxDMPFontStyle : public QObject {
    Q_OBJECT
public:
    enum DMPFontStyle {
        fsxBold = 1,
        fsxItalic = 2,
        fsxUnderline = 4,
        fsxSuperScript = 8,
        fsxSubScript = 16,
        fsxCondensed = 32,
        fsxWide = 64,
        fsx12cpi = 128,
        fsx15cpi = 256,
    };
    Q_DECLARE_FLAGS(DMPFontStyles, DMPFontStyle)
    Q_FLAG(DMPFontStyles)
};

// Characters per inch of a type style; 0 when it names no pitch of its own.
double dmpCharsPerInch(TfrxDMPFontStyle::DMPFontStyles style, bool pitchOnly = false);

// The grid a dot-matrix page prints on, in report units from the page's printable corner.
struct DmpGrid {
    double cellWidth = 96.0 / 10;
    double cellHeight = 96.0 / 6;
    int columns = 0, rows = 0; // whole cells between the margins
};

class TfrxDMPPage : public TfrxReportPage {
    Q_OBJECT
    Q_PROPERTY(mzsf::reporting::TfrxDMPFontStyle::DMPFontStyles FontStyle READ fontStyle WRITE setFontStyle)
    Q_PROPERTY(int LinesPerInch READ linesPerInch WRITE setLinesPerInch)
public:
    explicit TfrxDMPPage(TComponent *owner = nullptr) : TfrxReportPage(owner) {}
    TfrxDMPFontStyle::DMPFontStyles fontStyle() const { return m_fontStyle; }
    void setFontStyle(TfrxDMPFontStyle::DMPFontStyles v) { m_fontStyle = v; }
    // Printers space lines at a sixth or an eighth of an inch.
    int linesPerInch() const { return m_lpi; }
    void setLinesPerInch(int v) { m_lpi = v == 8 ? 8 : 6; }
    DmpGrid grid() const;

private:
    TfrxDMPFontStyle::DMPFontStyles m_fontStyle;
    int m_lpi = 6;
};

// A memo of a dot-matrix page: its text from the cell its corner is in, one
// character to a cell, wrapped at its width in cells; its own pitch flags change the width of its cells.
class TfrxDMPMemoView : public TfrxMemoView {
    Q_OBJECT
    Q_PROPERTY(mzsf::reporting::TfrxDMPFontStyle::DMPFontStyles FontStyle READ fontStyle WRITE setFontStyle)
public:
    explicit TfrxDMPMemoView(TComponent *owner = nullptr) : TfrxMemoView(owner) {}
    TfrxDMPFontStyle::DMPFontStyles fontStyle() const { return m_fontStyle; }
    void setFontStyle(TfrxDMPFontStyle::DMPFontStyles v) { m_fontStyle = v; }

private:
    TfrxDMPFontStyle::DMPFontStyles m_fontStyle;
};

// A line of a dot-matrix page, through the middle of the cells it runs along.
class TfrxDMPLineView : public TfrxLineView {
    Q_OBJECT
public:
    explicit TfrxDMPLineView(TComponent *owner = nullptr) : TfrxLineView(owner) {}
};

// Escape codes sent to the printer where the object stands; nothing of it shows on a page.
class TfrxDMPCommand : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(QString Command READ command WRITE setCommand)
public:
    explicit TfrxDMPCommand(TComponent *owner = nullptr) : TfrxView(owner) {}
    QString command() const { return m_command; }
    void setCommand(const QString &v) { m_command = v; }

private:
    QString m_command;
};

// The character at `i` of `s`, a surrogate pair as one; `i` moves past it.
inline char32_t nextChar(QStringView s, qsizetype &i)
{
    const QChar c = s[i++];
    if (c.isHighSurrogate() && i < s.size() && s[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, s[i++]);
    return c.unicode();
}

// Cells a character takes on the grid: two for Chinese and other wide ones, else one.
int dmpCellsOf(char32_t c);
// Cells a line takes.
int dmpCells(QStringView line);
// The text broken into lines of at most `columns` cells: at its line breaks,
// and, with `wordWrap`, at the last space that fits (between any two wide characters), else cut.
QStringList dmpLines(const QString &text, int columns, bool wordWrap);

} // namespace mzsf::reporting

Q_DECLARE_OPERATORS_FOR_FLAGS(mzsf::reporting::TfrxDMPFontStyle::DMPFontStyles)
