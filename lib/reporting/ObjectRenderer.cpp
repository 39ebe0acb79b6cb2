// Two-dimensional codes, tables and rich text as prepared boxes: filled boxes
// for modules, memo boxes for cells, text boxes for the pieces of rich text.
// Nothing new for the painter, the prepared file or the exports to learn.

#include "reporting/PageBuilder_p.h"
#include "reporting/ViewDrawing.h"

#include "core/Exceptions.h"
#include "reporting/TextLayout.h"
#include "reporting/ViewStyle.h"

#include <QRectF>

#include <cmath>
#include <zint.h>

namespace mzsf::reporting {

namespace {

// Turns report objects that are more than one box into plain prepared objects appended to `objs`,
// in page units. A two-dimensional code is encoded by zint, scaled to its box and emitted as a
// filled shape per rectangle. A table renders its cells at provisional sizes first, then settles
// column widths, then row heights, and moves the finished boxes into place. Rich text has its
// bracketed expressions replaced, is broken into measured lines, and is written as text boxes over
// one frame box. Expression substitution is shared by codes and rich text, and styles are pooled
// in the prepared report and referred to by index.
int zintSymbology(TfrxBarcode2DView::BarType t)
{
    switch (t) {
    case TfrxBarcode2DView::bcCodeQR: return BARCODE_QRCODE;
    case TfrxBarcode2DView::bcCodeDataMatrix: return BARCODE_DATAMATRIX;
    case TfrxBarcode2DView::bcCodePDF417: return BARCODE_PDF417;
    case TfrxBarcode2DView::bcCodeAztec: return BARCODE_AZTEC;
    }
    // Reached by a value outside the enumeration, which is drawn as a QR code.
    return BARCODE_QRCODE;
}

// The characters an encoding that names a set of them allows; empty for any.
QString encodingSet(const QString &encoding)
{
    // "Alphanumeric" also ends in "numeric" when case is ignored, so it has to be ruled out here
    // or it would be cut down to digits.
    if (encoding.endsWith(QLatin1String("Numeric"), Qt::CaseInsensitive) &&
        !encoding.endsWith(QLatin1String("Alphanumeric"), Qt::CaseInsensitive))
        return QStringLiteral("0123456789");
    // Capital letters only: under such an encoding "ab1" is refused, not raised to "AB1".
    if (encoding.endsWith(QLatin1String("Alphanumeric"), Qt::CaseInsensitive))
        return QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:");
    return {};
}

// A rectangle of an unturned drawing `frameW` wide and `frameH` high, in the
// box it takes turned counter-clockwise by `turn` degrees.
QRectF turned(const QRectF &r, double frameW, double frameH, int turn)
{
    // `frameW` and `frameH` are the sizes before turning. In a frame of 100 by 40, a rectangle at
    // (10, 5) sized 20 by 8 turned by 90 lands at (5, 70) sized 8 by 20, inside a box 40 wide and
    // 100 high.
    switch (turn) {
    case 90: return QRectF(r.top(), frameW - r.left() - r.width(), r.height(), r.width());
    case 180: return QRectF(frameW - r.left() - r.width(), frameH - r.top() - r.height(), r.width(), r.height());
    case 270: return QRectF(frameH - r.top() - r.height(), r.left(), r.height(), r.width());
    default: return r;
    }
}

} // namespace

// Settles the text and leaves the drawing to barcode2DBoxes. Brackets are evaluated just for text
// written in the object itself; a value that came from an expression or a data field may hold a
// "[" of its own and is encoded as it is.
void Engine::State::renderBarcode2D(TfrxBarcode2DView *bc, const PObject &box, QVector<PObject> &objs)
{
    QString text = viewValue(bc, bc->text()).toString();
    if (bc->expression().trimmed().isEmpty() && !(bc->dataSet() && !bc->dataField().isEmpty()) &&
        text.contains(QLatin1Char('['))) {
        // [expressions] in the text, as in a memo.
        RichParagraph p;
        // One run with a default font is enough, since just the characters are read back. A
        // failing expression leaves through StopRun, so nothing is drawn then.
        p.runs.append({text, PFont()});
        substituteExpressions(bc, p);
        text.clear();
        for (const RichRun &r : std::as_const(p.runs))
            text += r.text;
    }
    if (const QString error = barcode2DBoxes(*bc, text, box, out, objs); !error.isEmpty())
        report.addError(error);
}

// Appends the modules and the optional label to `objs` and returns an empty string, or returns a
// message and appends nothing. Empty text, or a box without room for the symbol, also gives an
// empty string and no objects, so an empty result does not prove that something was drawn.
QString barcode2DBoxes(const TfrxBarcode2DView &view, const QString &text, const PObject &box, PreparedReport &out,
                       QVector<PObject> &objs)
{
    const TfrxBarcode2DView *bc = &view;
    if (text.isEmpty())
        return {};
    const QString who = bc->name().isEmpty() ? bc->className() : bc->name();
    // Shortened for the messages alone; the full text is what gets encoded.
    const QString shown = text.size() > 40 ? text.left(40) + QStringLiteral("…") : text;
    const TfrxBarcode2DProperties *props = bc->barProperties();
    if (const QString allowed = encodingSet(props->encoding()); !allowed.isEmpty())
        for (QChar c : text)
            if (!allowed.contains(c)) {
                return QStringLiteral("%1: 无法按 %2 编码 \"%3\"").arg(who, props->encoding(), shown);
            }
    // The symbol owns its vector and the rectangle list walked below, so it has to live until the
    // last rectangle is copied.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> sym(ZBarcode_Create(), ZBarcode_Delete);
    if (!sym)
        return {};
    sym->symbology = zintSymbology(bc->barType());
    sym->input_mode = UNICODE_MODE;
    sym->show_hrt = 0;
    const int level = int(props->errorLevels()) + 1; // 1 lowest .. 4 highest
    switch (bc->barType()) {
    case TfrxBarcode2DView::bcCodeQR:
    case TfrxBarcode2DView::bcCodeAztec: sym->option_1 = level; break;
    // PDF417 gets a wider scale of levels than the other codes: 1 to 4 become 2, 4, 6 and 8.
    case TfrxBarcode2DView::bcCodePDF417: sym->option_1 = level * 2; break;
    case TfrxBarcode2DView::bcCodeDataMatrix: break;
    }
    // Counted in modules and put on both sides, which is why the module count below adds it twice.
    const int quiet = std::clamp(props->quietZone(), 0, 100);
    sym->whitespace_width = quiet;
    sym->whitespace_height = quiet;
    const QByteArray utf8 = text.toUtf8();
    int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    // Codes below ZINT_ERROR are warnings; the symbol is still usable and goes on to be drawn.
    if (rc < ZINT_ERROR)
        rc = ZBarcode_Buffer_Vector(sym.get(), 0);
    if (rc >= ZINT_ERROR || !sym->vector || sym->vector->width <= 0 || sym->vector->height <= 0 || sym->width <= 0) {
        return QStringLiteral("%1: 无法编码 \"%2\": %3").arg(who, shown, QString::fromLatin1(sym->errtxt));
    }
    const zint_vector &v = *sym->vector;
    // Brings any angle into 0 to 359, then down to a quarter turn: -90 becomes 270, and 100
    // becomes 90.
    int turn = ((bc->rotation() % 360) + 360) % 360;
    turn -= turn % 90;
    const bool sideways = turn == 90 || turn == 270;
    // Laid out unturned in a frame of the box's turned size, then turned into the
    // box.
    const double frameW = sideways ? box.height : box.width, frameH = sideways ? box.width : box.height;
    PStyle label;
    label.font = fontOf(bc->font());
    label.hAlign = HAlign::Center;
    label.gapX = 0;
    label.gapY = 1;
    label.lineSpacing = 0;
    label.rotation = turn;
    const double textHeight = bc->showText() ? TextLayout::lineHeight(label.font) + 2 * label.gapY : 0;
    // A module PixelSize units, smaller when the symbol would not fit the box.
    const double unit = v.width / (sym->width + 2.0 * quiet);
    double k = std::clamp(props->pixelSize(), 1, 1000) / unit;
    // One factor serves both directions, so modules keep their proportions. Continuing the
    // example, a frame 87 wide lowers k to 87 / 58 = 1.5, which makes modules 3 units wide. The
    // label's height is set aside first.
    k = std::min({k, frameW / v.width, std::max(0.0, frameH - textHeight) / v.height});
    if (!(k > 0))
        return {};
    PStyle dark;
    dark.frame.color = kColorNone;
    // A font colour that comes out as kColorNone is replaced by 0, black, so the modules still get
    // a fill.
    dark.fill = plainColor(bc->font()->color()) == kColorNone ? 0 : plainColor(bc->font()->color());
    const int darkStyle = out.styleIndex(dark);
    // The one place where drawing coordinates become page coordinates: turn within the frame
    // first, then move by the box's corner. Modules and label both pass through it and so stay
    // together.
    auto place = [&](const QRectF &r, PObject &o) {
        const QRectF t = turned(r, frameW, frameH, turn);
        o.left = box.left + t.left();
        o.top = box.top + t.top();
        o.width = t.width();
        o.height = t.height();
    };
    for (const zint_vector_rect *r = v.rectangles; r; r = r->next) {
        PObject o;
        o.kind = PKind::Shape;
        o.style = darkStyle;
        place(QRectF(r->x * k, r->y * k, r->width * k, r->height * k), o);
        objs.append(o);
    }
    // The label takes the full frame width below the symbol, while the symbol starts at the
    // frame's left edge. Its box is turned by `place`, its letters by the rotation in the style.
    if (bc->showText()) {
        PObject o;
        o.kind = PKind::Text;
        o.style = out.styleIndex(label);
        place(QRectF(0, v.height * k, frameW, std::max(textHeight, frameH - v.height * k)), o);
        o.text = text;
        objs.append(o);
    }
    return {};
}

// Appends the cells' objects and returns the height the rows take after sizing, 0 for a table
// without rows or columns. Widths must be final before text heights are measured, and heights
// before tops are set, so the passes below cannot change places.
double Engine::State::renderTable(TfrxTableObject *table, const PObject &box, QVector<PObject> &objs)
{
    const QList<TfrxTableColumn *> columns = table->columns();
    const QList<TfrxTableRow *> rows = table->rows();
    const qsizetype nc = columns.size(), nr = rows.size();
    if (nc == 0 || nr == 0)
        return 0;
    // Sizes that are not finite count as 0, so one bad column cannot spoil the running sums.
    auto size = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, kMaxPageUnits) : 0.0; };
    QVector<double> widths(nc), heights(nr), lefts(nc + 1, 0.0);
    for (qsizetype c = 0; c < nc; ++c) {
        widths[c] = size(columns[c]->width());
        lefts[c + 1] = lefts[c] + widths[c];
    }
    for (qsizetype r = 0; r < nr; ++r)
        heights[r] = size(rows[r]->height());
    auto sum = [](const QVector<double> &v, qsizetype from, qsizetype count) {
        double s = 0;
        for (qsizetype i = from; i < from + count; ++i)
            s += v[i];
        return s;
    };
    // A cell's grid position and spans, with its objects as the range [from, to) in `objs`.
    // Indices are kept, not pointers, because `objs` goes on growing while cells are rendered.
    // `need` is the text height at the final width.
    struct Placed {
        qsizetype r, c, rs, cs, from, to;
        double need;
    };
    QVector<Placed> cells;
    // Row by row, `r * nc + c`. Marked by a spanning cell for its whole area, so that cells met
    // later under it are left out.
    QVector<bool> covered(nr * nc, false);
    for (qsizetype r = 0; r < nr; ++r) {
        qsizetype c = 0;
        for (TfrxComponent *o : rows[r]->objects()) {
            auto *cell = qobject_cast<TfrxTableCell *>(o);
            if (!cell)
                continue;
            // A covered cell still uses up its column. With a first cell spanning two of three
            // columns, the second cell is skipped and the third lands in column index 2. Objects
            // that are not cells use up none.
            const qsizetype at = c++;
            const QString who = cell->name().isEmpty() ? cell->className() : cell->name();
            if (at >= nc) {
                report.addError(QStringLiteral("%1: 单元格在表格 %2 的列之外").arg(who, table->name()));
                continue;
            }
            if (covered[r * nc + at])
                continue; // under a cell that spans it
            // Spans below 1 count as 1. One that runs past the grid is reported and cut to it,
            // which keeps the indices into `covered` and the sums in range.
            qsizetype cs = std::max(1, cell->colSpan()), rs = std::max(1, cell->rowSpan());
            if (at + cs > nc || r + rs > nr) {
                report.addError(QStringLiteral("%1: 单元格跨出表格 %2").arg(who, table->name()));
                cs = std::min(cs, nc - at);
                rs = std::min(rs, nr - r);
            }
            for (qsizetype y = r; y < r + rs; ++y)
                for (qsizetype x = at; x < at + cs; ++x)
                    covered[y * nc + x] = true;
            // In a row that sizes itself the whole text is laid out, not the lines
            // that fit.
            const bool sizing = rows[r + rs - 1]->autoSize() && !cell->underlines();
            // In a column that sizes itself the text is kept in one piece until its width is known.
            const bool widening = cs == 1 && columns[at]->autoSize() && !cell->underlines();
            // The top is 0 for every cell because row heights are not known yet; the last pass
            // adds the real top. The left is provisional too, and is corrected once the columns
            // are sized.
            const Box b{lefts[at], 0, widening ? kMaxPageUnits : sum(widths, at, cs),
                        sizing ? kMaxPageUnits : sum(heights, r, rs)};
            const qsizetype before = objs.size();
            double grow = 0;
            renderView(cell, box.left, 0, -1, false, objs, grow, &b);
            // A cell that produced nothing gets no entry, so `objs[p.from]` exists for each entry
            // used below.
            if (objs.size() == before)
                continue;
            cells.append({r, at, rs, cs, before, objs.size(), 0});
        }
    }
    // Columns that size themselves take the widest text of the cells in them alone.
    for (qsizetype c = 0; c < nc; ++c) {
        const TfrxTableColumn *col = columns[c];
        if (!col->autoSize())
            continue;
        // -1 means no text was found in the column, which then keeps its designed width.
        double widest = -1;
        for (const Placed &p : std::as_const(cells))
            if (p.c == c && p.cs == 1 && objs[p.from].kind == PKind::Text) {
                const PStyle &st = out.style(objs[p.from].style);
                widest = std::max(widest, TextLayout::textWidth(objs[p.from].text, st) + st.paragraphGap + 2 * st.gapX);
            }
        if (widest < 0)
            continue;
        if (col->maxWidth() > 0)
            widest = std::min(widest, col->maxWidth());
        // The minimum is applied last and wins: with a maximum of 80 and a minimum of 100 the
        // column is 100 wide.
        widths[c] = size(std::max(widest, col->minWidth()));
    }
    // A column that changed moves all those to its right, so the left edges are summed anew.
    for (qsizetype c = 0; c < nc; ++c)
        lefts[c + 1] = lefts[c] + widths[c];
    for (Placed &p : cells) {
        const double left = box.left + lefts[p.c], width = sum(widths, p.c, p.cs);
        // Measured on the cell's first object and applied to its whole range, so the parts keep
        // their places relative to each other.
        const double shift = left - objs[p.from].left;
        for (qsizetype i = p.from; i < p.to; ++i) {
            objs[i].left += shift;
            if (i == p.from || objs[i].kind == PKind::Line) // the box and its ruled lines
                objs[i].width = width;
        }
        // Laid out again because the final width decides where lines wrap. A cell without text
        // keeps a need of 0 and makes no row grow.
        if (const PObject &first = objs[p.from]; first.kind == PKind::Text && !first.text.isEmpty())
            p.need = TextLayout::layout(first.text, out.style(first.style), width, sum(heights, p.r, p.rs)).textHeight;
    }
    // Rows that size themselves take the tallest text of the cells in them alone;
    // a cell over several rows makes the last of them taller if it needs to.
    auto bounded = [&](qsizetype r, double h) {
        const TfrxTableRow *row = rows[r];
        // A maximum below the designed height does not shrink the row: with height 20, maximum 15
        // and a need of 50 the result is 20. With a maximum of 30 it is 30. The minimum is applied
        // last.
        if (row->maxHeight() > 0)
            h = std::min(h, std::max(row->maxHeight(), rows[r]->height()));
        return std::max(h, row->minHeight());
    };
    for (const Placed &p : std::as_const(cells))
        if (p.rs == 1 && rows[p.r]->autoSize())
            heights[p.r] = std::max(heights[p.r], bounded(p.r, p.need));
    // Runs after the single-row cells, since it needs the heights they left. A cell over two rows
    // of 20 that needs 55 lacks 15, so the last row becomes 35, within its bounds.
    for (const Placed &p : std::as_const(cells)) {
        const qsizetype last = p.r + p.rs - 1;
        const double have = sum(heights, p.r, p.rs);
        if (p.rs > 1 && rows[last]->autoSize() && p.need > have)
            heights[last] = bounded(last, heights[last] + p.need - have);
    }
    QVector<double> tops(nr + 1, 0.0);
    for (qsizetype r = 0; r < nr; ++r)
        tops[r + 1] = tops[r] + heights[r];
    for (const Placed &p : std::as_const(cells)) {
        // Added, not assigned: tops were rendered from 0, and ruled lines keep their offsets
        // inside the cell.
        for (qsizetype i = p.from; i < p.to; ++i)
            objs[i].top += box.top + tops[p.r];
        objs[p.from].height = sum(heights, p.r, p.rs);
    }
    return tops[nr];
}

namespace {

// A stretch of text in one font. `x` is counted from the inner left edge of the view, gap excluded
// and indent included.
struct Piece {
    QString text;
    PFont font;
    double x = 0, width = 0;
};

struct RichLine {
    QVector<Piece> pieces;
    // `width` is where the last piece ends, counted from the same edge as `x`, so it includes the
    // left indent. `ascent` is the tallest one on the line, which puts mixed sizes on one
    // baseline.
    double width = 0, height = 0, ascent = 0;
    double limit = 0;            // where the paragraph's right indent begins
    double above = 0, below = 0; // the paragraph's room before its first and after its last line
    bool last = false;           // the paragraph's last line
};

bool breaksAnywhere(QChar c)
{
    // Surrogates are kept out so that a pair is never split here; characters written as pairs are
    // therefore joined into words.
    return c.unicode() >= 0x2E80 && !c.isSurrogate();
}

// Lines of a paragraph `width` wide: words kept whole where they fit, Chinese
// text broken between any two characters, a word longer than a line between its
// characters.
QVector<RichLine> layParagraph(const RichParagraph &p, double width)
{
    QVector<RichLine> lines;
    RichLine line;
    // The indents as far as the line leaves room for a character.
    const double left = std::clamp(p.leftIndent, 0.0, width / 2);
    const double first = std::clamp(p.leftIndent + p.firstIndent, 0.0, width / 2);
    // The right edge stays at least one unit beyond the larger left indent. With a width of 100, a
    // left indent of 10 and a right indent of 70, the latter is cut to 50 and the edge is at 50.
    // From here on `width` means this edge, not a length, since x() already contains the indent.
    const double limit = std::max(std::max(left, first) + 1, width - std::clamp(p.rightIndent, 0.0, width / 2));
    width = limit;
    PFont lastFont = p.runs.isEmpty() ? PFont() : p.runs.first().font;
    // Closes the current line: trims it, measures it, appends it and leaves an empty one behind.
    // Spaces may be spread over several pieces, so emptied pieces are removed until one with other
    // text remains.
    auto finish = [&] {
        // Spaces at a line's end take no room.
        while (!line.pieces.isEmpty()) {
            Piece &last = line.pieces.last();
            const qsizetype keep = [&] {
                qsizetype n = last.text.size();
                while (n > 0 && last.text[n - 1] == QLatin1Char(' '))
                    --n;
                return n;
            }();
            if (keep == last.text.size())
                break;
            last.text.truncate(keep);
            if (last.text.isEmpty()) {
                line.pieces.removeLast();
                continue;
            }
            last.width = TextLayout::textWidth(last.text, last.font);
            break;
        }
        line.width = line.pieces.isEmpty() ? 0 : line.pieces.last().x + line.pieces.last().width;
        line.limit = limit;
        line.height = 0;
        line.ascent = 0;
        for (const Piece &pc : std::as_const(line.pieces)) {
            line.height = std::max(line.height, TextLayout::lineHeight(pc.font));
            line.ascent = std::max(line.ascent, TextLayout::ascent(pc.font));
        }
        // A blank line has no pieces to measure and takes its height from the font of the run
        // being read.
        if (line.pieces.isEmpty()) {
            line.height = TextLayout::lineHeight(lastFont);
            line.ascent = TextLayout::ascent(lastFont);
        }
        lines.append(std::exchange(line, {}));
    };
    // Where the next piece starts. The first-line indent holds just while no line has been
    // finished; later ones, also after a line feed, start at the left indent.
    auto x = [&] {
        return line.pieces.isEmpty() ? (lines.isEmpty() ? first : left)
                                     : line.pieces.last().x + line.pieces.last().width;
    };
    auto put = [&](const QString &t, const PFont &f, double w) {
        // Neighbours in the same font become one piece, so Chinese text added character by
        // character still ends up whole. The joined text is measured afresh, as its width need not
        // be the sum of its parts.
        if (!line.pieces.isEmpty() && line.pieces.last().font == f) {
            line.pieces.last().text += t;
            line.pieces.last().width = TextLayout::textWidth(line.pieces.last().text, f);
        } else {
            line.pieces.append({t, f, x(), w});
        }
    };
    for (const RichRun &run : p.runs) {
        lastFont = run.font;
        const QString &s = run.text;
        for (qsizetype i = 0; i < s.size();) {
            const QChar c = s[i];
            if (c == QLatin1Char('\n')) {
                finish();
                ++i;
                continue;
            }
            // Cuts the next token: a stretch of spaces, a single character that breaks anywhere,
            // or a word. "ab 中文" gives "ab", " ", "中" and "文". Tokens end with their run, so a
            // line may also break where the font changes.
            qsizetype j = i + 1;
            const bool space = c == QLatin1Char(' ');
            if (space) {
                while (j < s.size() && s[j] == QLatin1Char(' '))
                    ++j;
            } else if (!breaksAnywhere(c)) {
                while (j < s.size() && s[j] != QLatin1Char(' ') && s[j] != QLatin1Char('\n') && !breaksAnywhere(s[j]))
                    ++j;
            }
            const QString token = s.mid(i, j - i);
            i = j;
            const double w = TextLayout::textWidth(token, run.font);
            // Spaces are not tested against the width; those past the edge are trimmed when the
            // line is finished. At the start of a later line they are dropped, while the
            // paragraph's first line keeps its leading ones.
            if (space) {
                if (!line.pieces.isEmpty() || lines.isEmpty())
                    put(token, run.font, w);
                continue;
            }
            // A word that does not fit goes to a new line first, and is split just when it is too
            // wide for that one as well.
            if (width > 0 && x() + w > width && !line.pieces.isEmpty())
                finish();
            if (width > 0 && x() + w > width) {
                // Character by character, as many as fit each line.
                for (qsizetype k = 0; k < token.size();) {
                    // A surrogate pair moves as one character.
                    const qsizetype len = token[k].isHighSurrogate() && k + 1 < token.size() ? 2 : 1;
                    const QString ch = token.mid(k, len);
                    const double cw = TextLayout::textWidth(ch, run.font);
                    // An empty line accepts a character even if it is too wide, so each step makes
                    // progress.
                    if (x() + cw > width && !line.pieces.isEmpty())
                        finish();
                    put(ch, run.font, cw);
                    k += len;
                }
                continue;
            }
            put(token, run.font, w);
        }
    }
    // Also runs for an empty paragraph, which gives one blank line; the calls to first() and
    // last() below rely on that.
    finish();
    lines.first().above = p.spaceBefore;
    lines.last().below = p.spaceAfter;
    lines.last().last = true;
    return lines;
}

// Pieces of one face and size side by side in one box whose tags give each its
// look; a piece that would read as a tag keeps a box of its own.
QString taggedText(const QVector<Piece> &pieces, qsizetype from, qsizetype to)
{
    // The text goes in unescaped and strikeout has no tag here, so the caller keeps pieces with
    // "<" or strikeout out of the range. The colour holds red in its low byte: 0x0000FF is written
    // as #ff0000.
    QString out;
    for (qsizetype i = from; i < to; ++i) {
        const Piece &p = pieces[i];
        QString t = QStringLiteral("<font color=\"#%1\">%2</font>")
                        .arg(QStringLiteral("%1%2%3")
                                 .arg(p.font.color & 0xFF, 2, 16, QLatin1Char('0'))
                                 .arg((p.font.color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                 .arg((p.font.color >> 16) & 0xFF, 2, 16, QLatin1Char('0')),
                             p.text);
        if (p.font.style & fbUnderline)
            t = QStringLiteral("<u>") + t + QStringLiteral("</u>");
        if (p.font.style & fbItalic)
            t = QStringLiteral("<i>") + t + QStringLiteral("</i>");
        if (p.font.style & fbBold)
            t = QStringLiteral("<b>") + t + QStringLiteral("</b>");
        out += t;
    }
    return out;
}

// Pieces of one size share a box: a line goes to a spreadsheet as one cell. Their faces
// mostly differ only as Latin and Chinese faces do, and either face draws both.
bool sameSize(const PFont &a, const PFont &b)
{
    return a.size == b.size;
}

} // namespace

// Replaces each [expression] by its value, in place. The runs are joined first, because a change
// of font may fall inside the brackets. With "Sum [a" in bold and "+b] pcs" in plain, a value of 5
// gives "Sum 5" in bold and " pcs" in plain: the value takes the font of its opening bracket.
void Engine::State::substituteExpressions(TfrxComponent *owner, RichParagraph &p)
{
    QString all;
    // For each character of the joined text, the run it came from.
    QVector<int> runOf;
    for (int r = 0; r < p.runs.size(); ++r) {
        all += p.runs[r].text;
        runOf.insert(runOf.size(), p.runs[r].text.size(), r);
    }
    if (!all.contains(QLatin1Char('[')))
        return;
    QVector<RichRun> runs;
    auto append = [&runs](const QString &t, const PFont &f) {
        if (t.isEmpty())
            return;
        if (!runs.isEmpty() && runs.last().font == f)
            runs.last().text += t;
        else
            runs.append({t, f});
    };
    // Copies text outside the brackets, cut wherever the run changes so that each part keeps its
    // font.
    auto literal = [&](qsizetype from, qsizetype to) {
        while (from < to) {
            const int r = runOf[from];
            qsizetype end = from;
            while (end < to && runOf[end] == r)
                ++end;
            append(all.mid(from, end - from), p.runs[r].font);
            from = end;
        }
    };
    qsizetype pos = 0;
    while (pos < all.size()) {
        const qsizetype start = all.indexOf(QLatin1Char('['), pos);
        if (start < 0)
            break;
        // The matching close, past quoted text and nested brackets.
        int depth = 0;
        QChar quote;
        qsizetype end = -1;
        for (qsizetype i = start; i < all.size(); ++i) {
            const QChar c = all[i];
            // Inside quotes brackets do not count, and just the same quote character ends them: in
            // [f(']')] the quoted bracket closes nothing.
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quote = c;
            } else if (c == QLatin1Char('[')) {
                ++depth;
            } else if (c == QLatin1Char(']') && --depth == 0) {
                end = i;
                break;
            }
        }
        // Without a closing bracket, the rest of the text stays as written, from this "[" on.
        if (end < 0)
            break;
        literal(pos, start);
        const QString inner = all.mid(start + 1, end - start - 1);
        // Blank brackets vanish from the text without being evaluated.
        if (!inner.trimmed().isEmpty()) {
            // Compiled once for each expression text, then evaluated again whenever it is met.
            auto it = richExprs.find(inner);
            if (it == richExprs.end()) {
                compiling = nullptr;
                it = richExprs.insert(inner, compileExpr(inner, owner));
            }
            try {
                // EAbort passes on unreported; another Exception is recorded with the owner's name
                // and ends the run. In both cases `p.runs` is still untouched, as it is replaced
                // at the very end.
                append(it->evaluate().toString(), p.runs[runOf[start]].font);
            } catch (const EAbort &) {
                throw;
            } catch (const Exception &e) {
                report.addError(QStringLiteral("%1: %2").arg(owner->name(), e.message()));
                throw StopRun{};
            }
        }
        // Continues in the original text, so brackets inside a value are not evaluated in turn.
        pos = end + 1;
    }
    literal(pos, all.size());
    p.runs = std::move(runs);
}

// Appends the frame box, then a box for each group of pieces. `o` arrives with the view's place
// and size, and its height may be raised here for the caller to see.
void Engine::State::renderRich(TfrxRichView *rich, PObject &o, QVector<PObject> &objs)
{
    QByteArray source;
    if (rich->dataSet() && !rich->dataField().isEmpty()) {
        // RTF kept in a field of the dataset, a text per row.
        auto it = viewFields.find(rich);
        // The field is looked up once for each view and its entry reused for later rows.
        if (it == viewFields.end())
            it = viewFields.insert(rich, fieldEntry(rich->dataSet(), rich->dataField()));
        FieldEntry &e = fields[*it];
        if (resolveEntry(e))
            source = Value::fromVariant(e.ds->value(e.index)).toString().toUtf8();
    } else {
        source = rich->rtf();
    }
    auto cached = richTexts.find(rich);
    // One parsed text is kept for each view and read again when the source differs. A parse error
    // is thus reported when the text is read, not each time the same text is drawn.
    if (cached == richTexts.end() || cached->first != source) {
        RichText parsed = source.isEmpty() ? RichText() : readRtf(source);
        if (!parsed.error.isEmpty())
            report.addError(
                QStringLiteral("%1: %2").arg(rich->name().isEmpty() ? rich->className() : rich->name(), parsed.error));
        cached = richTexts.insert(rich, {source, std::move(parsed)});
    }
    // A copy, because substitution overwrites the runs; the cached text must keep its brackets for
    // the next evaluation.
    QVector<RichParagraph> paragraphs = cached->second.paragraphs;
    if (rich->allowExpressions())
        for (RichParagraph &p : paragraphs)
            substituteExpressions(rich, p);

    // At most half the width, so the inner width does not fall below 0 for a box of positive
    // width.
    const double gapX = std::isfinite(rich->gapX()) ? std::clamp(rich->gapX(), 0.0, std::max(0.0, o.width) / 2) : 0;
    const double gapY = std::isfinite(rich->gapY()) ? std::clamp(rich->gapY(), 0.0, kMaxPageUnits) : 0;
    const double inner = o.width - 2 * gapX;
    QVector<RichLine> lines;
    // Runs parallel to `lines`, one entry for each line.
    QVector<HAlign> aligns;
    // A view no wider than its gaps shows nothing, rather than one endless line.
    if (inner > 0)
        for (const RichParagraph &p : std::as_const(paragraphs))
            for (RichLine &l : layParagraph(p, inner)) {
                lines.append(std::move(l));
                aligns.append(p.align);
            }
    double contentHeight = 2 * gapY;
    for (const RichLine &l : std::as_const(lines))
        contentHeight += l.above + l.height + l.below;
    // Stretching makes the box taller, never shorter. It has to happen before the frame box is
    // appended, since that is a copy of `o`.
    if (rich->stretchMode() != TfrxRichView::smDontStretch)
        o.height = std::max(o.height, contentHeight);

    PStyle frame;
    frame.frame = frameOf(rich->frame());
    fillOf(rich, frame);
    o.kind = PKind::Text;
    o.style = out.styleIndex(frame);
    o.text.clear();
    objs.append(o);

    PStyle plain;
    // Lines are already broken and the gaps already counted in the positions; wrapping or gaps in
    // the style would apply them a second time.
    plain.gapX = plain.gapY = 0;
    plain.lineSpacing = 0;
    plain.wordWrap = false;
    plain.overflow = true;
    double y = gapY;
    for (qsizetype li = 0; li < lines.size(); ++li) {
        const RichLine &l = lines[li];
        y += l.above;
        // The first line is exempt, so a box too low for a single line still shows it.
        if (y + l.height > o.height - gapY + kTolerance && li > 0)
            break; // whole lines only, as a memo cut at its box
        // With the edge at 200 and a line ending at 140, right alignment moves it by 60 and
        // centring by 30. The line's end includes the left indent, so centring is between the
        // indents.
        const double shift = aligns[li] == HAlign::Right    ? l.limit - l.width
                             : aligns[li] == HAlign::Center ? (l.limit - l.width) / 2
                                                            : 0;
        const QVector<Piece> &ps = l.pieces;
        for (qsizetype i = 0; i < ps.size();) {
            qsizetype j = i + 1;
            // Extends the box over following pieces while they can share it. Strikeout keeps a
            // piece apart because taggedText writes no tag for it.
            bool taggable = !ps[i].text.contains(QLatin1Char('<')) && !(ps[i].font.style & fbStrikeOut);
            while (taggable && j < ps.size() && sameSize(ps[j].font, ps[i].font) &&
                   !ps[j].text.contains(QLatin1Char('<')) && !(ps[j].font.style & fbStrikeOut))
                ++j;
            if (!taggable)
                j = i + 1;
            PStyle st = plain;
            st.font = ps[i].font;
            PObject piece;
            piece.kind = PKind::Text;
            if (j - i > 1) {
                // In the face of most of its characters.
                QHash<QString, qsizetype> chars;
                // Counts characters for each face and switches once another passes the current
                // one: 3 in the first face and 5 in the second choose the second, while a tie
                // keeps the earlier choice.
                for (qsizetype k = i; k < j; ++k)
                    if ((chars[ps[k].font.name] += ps[k].text.size()) > chars.value(st.font.name) &&
                        ps[k].font.name != st.font.name) {
                        st.font.name = ps[k].font.name;
                        st.font.charset = ps[k].font.charset;
                    }
                // Style and colour now come from the tags; left in the box's font, the first
                // piece's bold would cover its neighbours too.
                st.font.style = 0;
                st.font.color = 0;
                st.htmlTags = true;
                piece.text = taggedText(ps, i, j);
            } else {
                piece.text = ps[i].text;
            }
            piece.source = -1;
            piece.left = o.left + gapX + std::max(0.0, shift) + ps[i].x;
            // Puts the box on the line's baseline: in a line with an ascent of 12, a font with an
            // ascent of 9 starts 3 lower.
            piece.top = o.top + y + l.ascent - TextLayout::ascent(st.font);
            piece.width = ps[j - 1].x + ps[j - 1].width - ps[i].x + 1;
            // A line split over several boxes stays left-aligned, since a box can spread just its
            // own blanks.
            if (aligns[li] == HAlign::Block && !l.last && i == 0 && j == ps.size()) {
                // A justified line that is one box: its blanks spread to the indent.
                st.hAlign = HAlign::Block;
                st.paragraphGoesOn = true;
                piece.width = l.limit - ps[i].x;
            }
            piece.height = TextLayout::lineHeight(st.font);
            piece.style = out.styleIndex(st);
            objs.append(std::move(piece));
            i = j;
        }
        y += l.height + l.below;
    }
}

} // namespace mzsf::reporting
