/*
 * A plain text editor for scripts with line numbers on the left and Pascal colouring. The number
 * strip is a child widget that passes its painting back to the editor, which knows where the text
 * blocks lie. The editor reserves the strip's room through its viewport margin, places it on
 * resize, and scrolls or repaints it whenever the text area reports an update. Colouring works
 * block by block on the document, apart from the strip.
 */
#include "ScriptEditor.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>

namespace mzsf::designer {

namespace {

// Holds no state but the editor, its parent, which also deletes it. Painting is forwarded because
// the block geometry calls are protected members of QPlainTextEdit.
class Numbers : public QWidget {
public:
    explicit Numbers(ScriptEditor *editor) : QWidget(editor), m_editor(editor) {}
    QSize sizeHint() const override { return {m_editor->lineNumberWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent *e) override { m_editor->paintLineNumbers(e); }

private:
    ScriptEditor *m_editor;
};

// Later formats overwrite earlier ones, so the order matters: keywords, numbers, strings, then
// comments. A keyword inside a string thus ends up in the string's colour.
class PascalHighlighter : public QSyntaxHighlighter {
public:
    explicit PascalHighlighter(QTextDocument *doc) : QSyntaxHighlighter(doc)
    {
        m_keyword.setForeground(QColor(0x00, 0x00, 0x90));
        m_keyword.setFontWeight(QFont::Bold);
        m_string.setForeground(QColor(0x90, 0x10, 0x10));
        m_number.setForeground(QColor(0x10, 0x70, 0x10));
        m_comment.setForeground(QColor(0x60, 0x80, 0x60));
        m_comment.setFontItalic(true);
        static const char *const words[] = {
            "and",   "array",     "begin",  "case",     "const", "div", "do",    "downto",   "else", "end",  "except",
            "exit",  "finally",   "for",    "function", "if",    "in",  "is",    "mod",      "nil",  "not",  "of",
            "or",    "procedure", "record", "repeat",   "set",   "shl", "shr",   "then",     "to",   "try",  "type",
            "until", "uses",      "var",    "while",    "with",  "xor", "break", "continue", "true", "false"};
        QStringList list;
        for (const char *w : words)
            list << QString::fromLatin1(w);
        // The word boundaries keep "end" inside "append" uncoloured.
        m_words = QRegularExpression(QStringLiteral("\\b(%1)\\b").arg(list.join(u'|')),
                                     QRegularExpression::CaseInsensitiveOption);
    }

protected:
    void highlightBlock(const QString &text) override
    {
        for (auto it = m_words.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), m_keyword);
        }
        // The leading boundary leaves the digit of Memo1 alone, while 3.14 is one match.
        static const QRegularExpression number(QStringLiteral("\\b\\d+(\\.\\d+)?\\b"));
        for (auto it = number.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), m_number);
        }
        // The closing quote is optional, so a string still being typed is coloured to the end of
        // the line.
        static const QRegularExpression str(QStringLiteral("'[^']*'?"));
        for (auto it = str.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), m_string);
        }
        // "//" to the end of the line, and "{ … }" over lines.
        const qsizetype slash = text.indexOf(QStringLiteral("//"));
        // State 1 means the block ends inside an open brace comment, 0 that it doesn't. Qt colours
        // the next block again when this state changes, so typing a brace recolours the lines
        // below.
        setCurrentBlockState(0);
        // A block that continues a comment starts inside it, at column 0, without a brace of its
        // own.
        qsizetype start = previousBlockState() == 1 ? 0 : text.indexOf(u'{');
        while (start >= 0) {
            const qsizetype end = text.indexOf(u'}', start);
            if (end < 0) {
                setFormat(int(start), int(text.size() - start), m_comment);
                setCurrentBlockState(1);
                break;
            }
            setFormat(int(start), int(end - start + 1), m_comment);
            start = text.indexOf(u'{', end + 1);
        }
        if (slash >= 0 && currentBlockState() != 1)
            setFormat(int(slash), int(text.size() - slash), m_comment);
    }

private:
    QTextCharFormat m_keyword, m_string, m_number, m_comment;
    QRegularExpression m_words;
};

} // namespace

ScriptEditor::ScriptEditor(QWidget *parent) : QPlainTextEdit(parent), m_numbers(new Numbers(this))
{
    QFont f(QStringLiteral("Liberation Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(10);
    setFont(f);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // The document is the highlighter's parent and deletes it.
    new PascalHighlighter(document());
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(lineNumberWidth(), 0, 0, 0); });
    // A non-zero dy is a scroll, so the strip's pixels move along; otherwise only the changed rows
    // are repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &r, int dy) {
        if (dy)
            m_numbers->scroll(0, dy);
        else
            m_numbers->update(0, r.y(), m_numbers->width(), r.height());
    });
    // The signal above fires only on a change, so the first margin is set here, after the font
    // that its width depends on.
    setViewportMargins(lineNumberWidth(), 0, 0, 0);
}

int ScriptEditor::lineNumberWidth() const
{
    // For 1234 lines n runs 1234, 123, 12, 1 and digits ends at 4. The minimum of three below
    // keeps the margin steady up to 999 lines.
    int digits = 1;
    for (int n = qMax(1, blockCount()); n >= 10; n /= 10)
        ++digits;
    return 10 + fontMetrics().horizontalAdvance(u'9') * qMax(3, digits);
}

void ScriptEditor::resizeEvent(QResizeEvent *e)
{
    QPlainTextEdit::resizeEvent(e);
    const QRect cr = contentsRect();
    m_numbers->setGeometry(QRect(cr.left(), cr.top(), lineNumberWidth(), cr.height()));
}

void ScriptEditor::paintLineNumbers(QPaintEvent *e)
{
    QPainter p(m_numbers);
    p.fillRect(e->rect(), QColor(0xF0, 0xF0, 0xF0));
    p.setPen(QColor(0x80, 0x80, 0x80));
    QTextBlock block = firstVisibleBlock();
    // contentOffset turns document coordinates into viewport ones, which match the strip's because
    // both start at the same top edge.
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= e->rect().bottom()) {
        const int h = int(blockBoundingRect(block).height());
        if (block.isVisible())
            p.drawText(0, top, m_numbers->width() - 5, h, Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(block.blockNumber() + 1));
        top += h;
        block = block.next();
    }
}

void ScriptEditor::goTo(int line, int column)
{
    QTextBlock block = document()->findBlockByNumber(qMax(0, line - 1));
    QTextCursor c(block);
    // Columns count from 1. A block's length includes its separator, so a line of 5 characters has
    // length 6, and column 20 is held to 5, the line's end.
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, qMax(0, qMin(column - 1, block.length() - 1)));
    setTextCursor(c);
    setFocus();
    ensureCursorVisible();
}

} // namespace mzsf::designer
