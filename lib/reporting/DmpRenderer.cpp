/*
 * Places dot-matrix memos and lines on the character grid of the page, so that what they draw
 * falls on whole cells. Both renderers take the object's designed rectangle in o, convert it to
 * columns and rows relative to the left edge and the band's top, and write the snapped rectangle
 * and style back. Memos also get their text broken into lines here, and report through grow how
 * far down they reach.
 */
#include "reporting/PageBuilder_p.h"

#include "reporting/ViewStyle.h"

#include <cmath>

namespace mzsf::reporting {

namespace {

// The printer's face as the screen shows it: a monospaced one, as large as the
// cell holds (its advance is 0.6 of the em, its lines 1.13 of it).
PFont dmpFont(TfrxDMPFontStyle::DMPFontStyles style, double cellWidth, double cellHeight, int color)
{
    using S = TfrxDMPFontStyle;
    PFont f;
    f.name = QStringLiteral("Courier New");
    // The tighter of width and height decides. A cell 9.6 wide and 16 high allows 16 by width but
    // 14.12 by height, which gives 10.59 pt.
    const double em = std::min(cellWidth / 0.6, cellHeight / 1.133);
    f.size = std::round(em * 72 / 96 * 100) / 100;
    f.style = (style & S::fsxBold ? fbBold : 0) | (style & S::fsxItalic ? fbItalic : 0) |
              (style & S::fsxUnderline ? fbUnderline : 0);
    f.color = color;
    return f;
}

// Rounds to the nearest cell edge: 14 units in cells of 9.6 is 1.46, so cell 1. A corner slightly
// left of the edge still counts as cell 0.
int cellAt(double units, double cell)
{
    return int(std::lround(units / cell));
}

} // namespace

DmpGrid Engine::State::dmpGrid() const
{
    if (const auto *page = layout ? qobject_cast<const TfrxDMPPage *>(layout->page) : nullptr)
        return page->grid();
    // A dot-matrix object on an ordinary page: pica on its paper.
    TfrxDMPPage pica;
    if (layout)
        pica.setPaper(layout->page->paper());
    return pica.grid();
}

bool Engine::State::renderDmpMemo(TfrxDMPMemoView *memo, double bandTop, PObject &o, double &grow)
{
    const DmpGrid g = dmpGrid();
    const int col = cellAt(o.left - leftUnits, g.cellWidth);
    const int row = cellAt(o.top - bandTop, g.cellHeight);
    // A page object's rows count from the page's top; a band's from the band's.
    const bool onPage = memo->parentObject() && qobject_cast<TfrxPage *>(memo->parentObject());
    // Rejected before o is changed. Rows of a band object have no upper limit here.
    if (col < 0 || row < 0 || col >= g.columns || (onPage && row >= g.rows)) {
        report.addError(QStringLiteral("%1: 不在页面的字符网格内, 没有打印").arg(memo->name()));
        return false;
    }
    auto it = memos.find(memo);
    if (it == memos.end()) {
        compileMemo(memo);
        // Looked up again because the earlier iterator is the end one; this relies on compileMemo
        // having added the entry.
        it = memos.find(memo);
    }
    CompiledMemo &cm = *it;
    Value sole;
    QString text = memoText(memo, cm, measuring ? nullptr : &sole);
    // A measuring pass neither blanks nor remembers the text, otherwise the real pass would take
    // its own text for a repeat. Values A, A, B print as A, blank, B.
    if (memo->suppressRepeated() && !measuring) {
        if (text == cm.lastText)
            text.clear();
        else
            cm.lastText = text;
    }

    // Its own pitch sets the width of its characters; they start in the cell of its corner.
    const double own = dmpCharsPerInch(memo->fontStyle(), true);
    const double cw = own > 0 ? 96.0 / own : g.cellWidth;
    const double room = (g.columns - col) * g.cellWidth;
    // The width is cut to what fits right of the column: with 10 cells of 9.6 left and characters
    // 8 wide, 96 / 8 = 12. The small addend keeps a quotient just under a whole number from losing
    // a character.
    const int cols = std::max(1, std::min(cellAt(o.width, cw), int(std::floor(room / cw + 1e-6))));
    int rows = std::max(1, cellAt(o.height, g.cellHeight));
    QStringList lines = dmpLines(text, cols, memo->wordWrap());
    // A stretching memo gains rows but never falls below its designed height; a fixed one loses
    // the surplus lines.
    if (memo->stretchMode() != TfrxMemoView::smDontStretch)
        rows = std::max<int>(rows, int(lines.size()));
    else if (lines.size() > rows)
        lines.resize(rows);

    PStyle s;
    s.font = dmpFont(memo->fontStyle(), cw, g.cellHeight, fontOf(memo->font()).color);
    s.frame = frameOf(memo->frame());
    fillOf(memo, s);
    s.hAlign = HAlign(int(memo->hAlign()));
    s.vAlign = VAlign(int(memo->vAlign()));
    // The lines are already broken, so wrapping again or adding gaps would move characters off
    // their cells.
    s.wordWrap = false;
    s.gapX = s.gapY = s.lineSpacing = 0;
    s.cellWidth = cw;
    s.cellHeight = g.cellHeight;
    o.kind = PKind::Text;
    o.style = out.styleIndex(s);
    o.source = cm.source;
    o.left = leftUnits + col * g.cellWidth;
    o.top = bandTop + row * g.cellHeight;
    // The position follows the page's grid, while the width counts characters of the memo's own
    // pitch.
    o.width = cols * cw;
    o.height = rows * g.cellHeight;
    if (memo->stretchMode() != TfrxMemoView::smDontStretch)
        grow = std::max(grow, o.top - bandTop + o.height);
    // A blanked repeat carries no number either.
    if (!text.isEmpty() && sole.isNumeric()) {
        o.valueKind = sole.type() == Value::Type::DateTime ? PValueKind::DateTime : PValueKind::Number;
        o.value = sole.toDouble();
    }
    o.text = lines.join(QLatin1String("\r\n"));
    return true;
}

void Engine::State::renderDmpLine(TfrxDMPLineView *view, double bandTop, PObject &o)
{
    const DmpGrid g = dmpGrid();
    const double x0 = o.left - leftUnits, y0 = o.top - bandTop;
    o.kind = PKind::Line;
    PStyle s;
    s.frame = frameOf(view->frame());
    o.style = out.styleIndex(s);
    // Through the middle of the row (column) it starts in, from cell edge to cell
    // edge.
    if (std::abs(o.width) >= std::abs(o.height)) {
        // The smaller end comes first, so a negative width works too. From 20, 50 wide, in cells
        // of 9.6: edges 2 and 7, so left 19.2 and width 48.
        const int from = cellAt(std::min(x0, x0 + o.width), g.cellWidth);
        const int to = cellAt(std::max(x0, x0 + o.width), g.cellWidth);
        // Rounds down, unlike the ends, to stay in the row the line starts in: 30 in rows of 16 is
        // row 1, drawn at 24.
        const int row = int(std::floor(y0 / g.cellHeight + 1e-6));
        o.left = leftUnits + from * g.cellWidth;
        o.width = (to - from) * g.cellWidth;
        o.top = bandTop + (row + 0.5) * g.cellHeight;
        o.height = 0;
    } else {
        const int from = cellAt(std::min(y0, y0 + o.height), g.cellHeight);
        const int to = cellAt(std::max(y0, y0 + o.height), g.cellHeight);
        const int col = int(std::floor(x0 / g.cellWidth + 1e-6));
        o.left = leftUnits + (col + 0.5) * g.cellWidth;
        o.width = 0;
        o.top = bandTop + from * g.cellHeight;
        o.height = (to - from) * g.cellHeight;
    }
}

} // namespace mzsf::reporting
