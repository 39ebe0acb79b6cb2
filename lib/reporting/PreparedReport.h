#pragma once

// Prepared pages: what building a report produces and what the preview paints and prints.
// Independent of the definition objects, so a prepared report can be saved, reopened,
// searched and painted without the definition that made it.

#include "reporting/PaperGeometry.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>

class QIODevice;

namespace mzsf::reporting {

// Report units per millimetre (96 per inch).
constexpr double kUnitsPerMm = 3.77953;
// The largest paper side a report may have, and so the reach of any position or size on a
// page. Files that go beyond it are refused rather than painted at absurd sizes.
constexpr double kMaxPaperMm = 10000;
constexpr double kMaxPageUnits = kMaxPaperMm * kUnitsPerMm;
// Colour meaning "none" (transparent fill, no frame colour).
constexpr int kColorNone = 536870911; // 0x1FFFFFFF

// Bits of a frame's sides, as the definition files store them.
enum FrameSide : int { fsLeft = 1, fsRight = 2, fsTop = 4, fsBottom = 8 };
enum class FrameStyle : std::uint8_t { Solid, Dash, Dot, DashDot, DashDotDot, Double };
enum class HAlign : std::uint8_t { Left, Right, Center, Block };
enum class VAlign : std::uint8_t { Top, Bottom, Center };
// Font style bits.
enum FontStyleBit : int { fbBold = 1, fbItalic = 2, fbUnderline = 4, fbStrikeOut = 8 };

struct PFont {
    QString name = QStringLiteral("Arial");
    double size = 10; // points
    int style = 0;    // FontStyleBit
    int color = 0;    // 0x00BBGGRR
    int charset = 1;
    bool operator==(const PFont &o) const = default;
};

struct PFrame {
    int sides = 0; // FrameSide bits
    double width = 1;
    int color = 0;
    FrameStyle style = FrameStyle::Solid;
    bool operator==(const PFrame &o) const = default;
};

// How a box's fill colour is laid down: plain, with hatch lines of a second colour over it, as a
// gradient to a second colour, or as glass (the upper half lighter by `blend`, optionally
// hatched in a darker shade). Exports that know only plain fills use the fill colour.
enum class FillKind : std::uint8_t { Solid, Hatch, Gradient, Glass };
enum class HatchStyle : std::uint8_t { Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };
// As the definitions number them: along the width, along the height, from the middle out as an
// ellipse or a rectangle, from the middle line to both edges (across the height, the width).
enum class GradientStyle : std::uint8_t { Horizontal, Vertical, Elliptic, Rectangle, VertCenter, HorizCenter };
struct PFill {
    FillKind kind = FillKind::Solid;
    std::uint8_t style = 0;  // Hatch: a HatchStyle; Gradient: a GradientStyle
    int color2 = kColorNone; // Hatch: the lines; Gradient: where it ends
    double blend = 0;        // Glass
    bool hatch = false;      // Glass
    bool operator==(const PFill &o) const = default;
};
// Bits of a box drawn mirrored about its middle: left to right, top to bottom.
enum MirrorBit : int { mirrorHorizontal = 1, mirrorVertical = 2 };

// Everything about a box's look that many boxes share; boxes refer to it by index.
struct PStyle {
    PFont font;
    PFrame frame;
    int fill = kColorNone;
    PFill fillStyle;
    int mirror = 0; // MirrorBit
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    double gapX = 2;
    double gapY = 1;
    double lineSpacing = 2;
    // Text turned counter-clockwise inside its box: 0, 90, 180 or 270 degrees.
    int rotation = 0;
    // Extra space after every character, and the indent of every paragraph's first line.
    double charSpacing = 0;
    double paragraphGap = 0;
    // The text carries on a paragraph begun in the box before it (a memo cut at a page
    // bottom): its first line is not indented.
    bool continuesParagraph = false;
    // The text's last paragraph goes on in the box after it (the part before such a cut): its
    // last line is an inner line of the paragraph, justified like the others.
    bool paragraphGoesOn = false;
    // The text carries <b>, <i>, <u> and <font color> tags (reporting/TextMarkup.h).
    bool htmlTags = false;
    // The text shows in full, running past the box, rather than cut at its edges.
    bool overflow = false;
    // A word that does not fit the rest of a line is split there with a hyphen, so lines fill.
    bool wordBreak = false;
    // The memo's display format (kind as the definition stores it: 0 text, 1 numeric,
    // 2 date and time, 3 Boolean), for exports that write values in a format of their own.
    std::uint8_t formatKind = 0;
    QString format;
    // A dot-matrix text: one character to a cell of this size (two for a wide one), a line to
    // a row, as the builder broke it; 0 for text laid out in its font.
    double cellWidth = 0, cellHeight = 0;
    bool operator==(const PStyle &o) const = default;
};

// A chart keeps its resolved series in the text (reporting/ChartData.h).
enum class PKind : std::uint8_t { Text, Line, Shape, Picture, Chart };
// A text box that shows one value alone keeps the value, so that exports can write numbers
// and dates as such rather than as the text they were formatted to.
enum class PValueKind : std::uint8_t { None, Number, DateTime };
// Boxes that a page repeats rather than the data: a table made of all pages keeps the page
// header of the first page, the page footer of the last, and no reprinted header.
enum class PRepeat : std::uint8_t { None, PageHeader, PageFooter, Reprint };
enum class ShapeKind : std::uint8_t { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };
// How a picture takes its box: stretched over it, scaled to fit inside it in its own
// proportions, or at its own size (cut at the box's edges).
enum class PFit : std::uint8_t { Stretch, Proportional, OwnSize };

// One positioned object of a page. Positions and sizes are report units from the
// top-left corner of the paper (margins already applied). A line runs from (left, top)
// to (left + width, top + height); it is drawn with the style's frame width, colour and
// style. A shape is outlined with the frame and filled with the fill colour.
//
// A page holds many of these, so a box keeps what many boxes share (its look, its picture,
// its source's name) as indices into the report, and its kinds in a few bits.
struct PObject {
    double left = 0, top = 0, width = 0, height = 0;
    double value = 0; // with valueKind: the number, or the date as a day number
    QString text;     // Text: the resolved text, lines separated by "\r\n"
    int style = 0;    // index into PreparedReport::styles()
    int source = -1;  // index into PreparedReport::sourceNames(), -1 none
    int picture = -1; // Picture: index into PreparedReport::pictures(), -1 none
    PKind kind : 3 = PKind::Text;
    ShapeKind shape : 3 = ShapeKind::Rectangle;
    PValueKind valueKind : 2 = PValueKind::None;
    PRepeat repeat : 2 = PRepeat::None;
    PFit fit : 2 = PFit::Stretch; // Picture: how it takes the box,
    bool centred : 1 = false;     // at the box's top left or in its middle
    bool operator==(const PObject &o) const = default;
};
static_assert(int(PKind::Chart) < 8 && int(ShapeKind::Diagonal2) < 8 && int(PValueKind::DateTime) < 4 &&
                  int(PRepeat::Reprint) < 4 && int(PFit::OwnSize) < 4,
              "a box's kinds must fit their bits");

struct PPage : PaperGeometry {
    QVector<PObject> objects;
    bool operator==(const PPage &o) const = default;

    double widthUnits() const { return paperWidth * kUnitsPerMm; }
    double heightUnits() const { return paperHeight * kUnitsPerMm; }
};

struct POutlineItem {
    QString title;
    int page = 0; // 0-based
    double y = 0; // report units from the paper top
    QVector<POutlineItem> children;
    bool operator==(const POutlineItem &o) const = default;
};

struct PFindHit {
    int page = -1;
    int object = -1;
};

class PreparedReport {
public:
    PreparedReport();

    void clear();
    bool isEmpty() const { return m_pages.isEmpty(); }
    int count() const { return int(m_pages.size()); }
    const PPage &page(int i) const { return m_pages[i]; }
    PPage &page(int i) { return m_pages[i]; }
    const QVector<PPage> &pages() const { return m_pages; }
    // Appends an empty page on that paper; returns its index. The page before is finished.
    int addPage(const PaperGeometry &paper);
    // A page whose boxes are placed gives back the room its list grew into, and its boxes'
    // positions lose the rounding their sums left, so that the file writes them short.
    void finishPage(int i);
    void removePage(int i);

    // Shared styles: equal styles get the same index.
    int styleIndex(const PStyle &style);
    const PStyle &style(int i) const { return m_styles[i]; }
    const QVector<PStyle> &styles() const { return m_styles; }
    // Names of the definition objects that made boxes (find and edit in the preview).
    int sourceIndex(const QString &name);
    QString sourceName(int i) const { return i >= 0 && i < m_names.size() ? m_names[i] : QString(); }
    const QStringList &sourceNames() const { return m_names; }
    // Encoded pictures (PNG, JPEG, BMP...) of picture boxes; the same bytes get the same
    // index, so a picture on every page is held once. An empty picture is -1.
    int pictureIndex(const QByteArray &bytes);
    const QByteArray &picture(int i) const;
    const QVector<QByteArray> &pictures() const { return m_pictures; }

    POutlineItem &outline() { return m_outline; }
    const POutlineItem &outline() const { return m_outline; }

    // A text box's text as it shows: without the tags of a style with htmlTags.
    QString shownText(const PObject &o) const;

    // Next text box after `from` (page, object) whose text contains `what`; page -1 = none.
    PFindHit find(const QString &what, bool caseSensitive, PFindHit from = {}) const;

    // The ".fp3" file: XML. Loading replaces the content; a bad file (not this format, or a
    // number that is not finite or beyond what a page holds) throws EReadError "Invalid file
    // format" and leaves the report empty.
    void saveToFile(const QString &fileName) const;
    void loadFromFile(const QString &fileName);
    void saveToDevice(QIODevice &device) const;
    void loadFromDevice(QIODevice &device);
    QByteArray toXml() const;
    void fromXml(const QByteArray &xml);

    // Rough heap bytes that one page holds alone: its boxes and their texts, but not a text
    // it shares with the data set, the definition or another box, which freeing the page
    // would not free. Pictures are the report's, in picturesFootprint().
    std::size_t pageFootprint(int i) const;
    std::size_t picturesFootprint() const;

    // Pictures compare by their bytes, not by where they are in the list.
    bool operator==(const PreparedReport &o) const;

private:
    QVector<PPage> m_pages;
    QVector<PStyle> m_styles;
    QHash<QByteArray, int> m_styleIndex;
    QStringList m_names;
    QHash<QString, int> m_nameIndex;
    QVector<QByteArray> m_pictures;
    QHash<QByteArray, int> m_pictureIndex;
    POutlineItem m_outline;
};

} // namespace mzsf::reporting
