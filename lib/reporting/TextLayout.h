#pragma once

// Line breaking and placement of a text box's text, shared by the builder (stretching), the
// screen painter and the printer, so that all three agree. Measures in report units
// (96 per inch) whatever the device. Needs a QGuiApplication (any platform, offscreen too).

#include "reporting/PreparedReport.h"

#include <QFont>
#include <QPointF>
#include <QString>
#include <QVector>

class QPaintDevice;
class QPainter;

namespace mzsf::reporting {

// A piece of a laid line in a look of its own, or a word of a justified line.
struct TextRun {
    QString text;
    double x = 0;     // left edge, report units from the box's left
    double width = 0; // advance of the text
    PFont font;       // the style's font with the tags' style and colour
};

struct LaidLine {
    QString text;        // as it shows, tags taken out
    double x = 0;        // left edge, report units from the box's left
    double baseline = 0; // report units from the box's top
    double width = 0;    // advance of the text
    // How the line is drawn when not in one piece from `x` in the style's font: a run for
    // every stretch in another look (tags) or every word (justified lines). Empty otherwise.
    QVector<TextRun> runs;
    // With tags: where the line stands in the text laid out, to cut the text by lines.
    qsizetype sourceFrom = 0, sourceTo = 0;
    // The line ends inside a word split by the style's wordBreak; `text` ends with its hyphen.
    bool hyphenated = false;
};

struct TextBlock {
    QVector<LaidLine> lines;
    double lineHeight = 0; // height of one line including line spacing
    double textHeight = 0; // height all lines need, with the vertical gaps
    double textWidth = 0;  // widest line, with the horizontal gaps
};

// A piece of a line as painted: `text` drawn with `font` (sized for 96 dots per inch) from
// `x` (report units from the line's start), its glyphs' advances multiplied by `scaleX` so
// they fill the cells the named face gives them.
struct PaintRun {
    QString text;
    double x = 0;
    QFont font;
    double scaleX = 1;
};

class TextLayout {
public:
    // The font that draws the text: the installed faces fallbackFamilies() picks for the
    // report's font name, point size at 96 dots per inch. Faces the report names that are
    // in the table of reporting/ReportFonts.h are measured with their own figures instead,
    // and drawLine() fits the glyphs into them.
    static QFont font(const PFont &f);
    // The font to draw with on `device` under a painter whose transform maps report units
    // to device pixels: its point size is corrected for the device's resolution.
    static QFont fontForDevice(const PFont &f, const QPaintDevice *device);

    // Splits `text` into lines that fit `maxWidth` (report units; <= 0 means no limit).
    // Explicit line breaks (CR LF, CR, LF) always break. With wordWrap, Chinese and other
    // wide characters break between any two characters, other text at spaces; a word
    // longer than the line breaks between characters.
    // `charSpacing` is added after every character; the first line of every paragraph is
    // `paragraphGap` narrower.
    static QStringList breakLines(const QString &text, const PFont &f, double maxWidth, bool wordWrap,
                                  double charSpacing = 0, double paragraphGap = 0);

    // Lays the text out in a box of the given size with the style's gaps, spacing and
    // alignment; with the style's htmlTags, in the looks its tags give. Lines that would fall
    // below the box are still returned (stretching needs textHeight); painters clip to the box.
    static TextBlock layout(const QString &text, const PStyle &style, double boxWidth, double boxHeight);

    // How many whole lines fit a box `height` high between its top and bottom gaps.
    static qsizetype linesThatFit(double height, const PStyle &style);
    // How many of the block's lines a painter draws in a box `boxHeight` high: those that
    // start above its bottom edge (the last may be cut by the clip).
    static qsizetype linesShown(const TextBlock &block, double boxHeight);
    // The text laid out as `block`, cut before its line `at` (0 < at < the block's lines) as it
    // is written: the head up to the end of line at - 1, the tail from the start of line `at`,
    // what a wrap swallowed between them dropped. Tags open across the cut are closed in the
    // head and opened again in the tail. `insideParagraph`: the cut is not at a line break.
    struct TextCut {
        QString head, tail;
        bool insideParagraph = false;
    };
    static TextCut cutBefore(const QString &text, const PStyle &style, const TextBlock &block, qsizetype at);
    // The text the block's lines [from, to) were laid out from, as a text of its own with a
    // break between lines: what a box keeps when it is cut to these lines.
    static QString textOfLines(const QString &text, const PStyle &style, const TextBlock &block, qsizetype from,
                               qsizetype to);

    // The text as it shows: without its tags when the style has htmlTags.
    static QString plainText(const QString &text, const PStyle &style);
    // Width of the text set in one line in the style's font and spacing, tags honoured.
    static double textWidth(const QString &text, const PStyle &style);

    // How a laid line is painted: each character in the cell the layout measured for it.
    static QVector<PaintRun> paintRuns(const QString &line, const PFont &f, double charSpacing = 0);
    // Paints a laid line, the left end of its baseline at `origin`, under a painter whose
    // transform maps report units to the device.
    static void drawLine(QPainter &p, QPointF origin, const QString &line, const PFont &f, double charSpacing = 0);

    // Height of one line of the font, without line spacing: the named face's ascent and
    // descent (reporting/ReportFonts.h), else those of the faces that draw it.
    static double lineHeight(const PFont &f);
    // The part of it above the baseline.
    static double ascent(const PFont &f);
    // With `charSpacing` added after every character.
    static double textWidth(const QString &line, const PFont &f, double charSpacing = 0);
    // Whether a line without breaks fits the width; cheap for short lines.
    static bool fits(const QString &line, const PFont &f, double width, double charSpacing = 0);
};

} // namespace mzsf::reporting
