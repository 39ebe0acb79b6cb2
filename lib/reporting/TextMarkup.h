#pragma once

// The tags a memo's text may carry when its AllowHTMLTags is on: <b>, <i>, <u> and
// <font color="...">, nested, names in either case. Anything else that looks like a tag (an
// unknown name, a "<" with no ">" on its line) shows as the text it is; a closing tag with
// nothing open is dropped.

#include <QString>
#include <QVector>

namespace mzsf::reporting {

// A stretch of the shown text in one look.
struct TextSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    int style = 0; // FontStyleBit: the memo's own with the tags' added
    int color = 0; // 0x00BBGGRR
    bool operator==(const TextSpan &o) const = default;
};

struct MarkedText {
    QString text;            // as it shows, the tags taken out
    QVector<TextSpan> spans; // in order, covering the text; neighbours differ in look
    // Where each character of `text` stands in the marked-up source; one entry more, the
    // end of the source.
    QVector<qsizetype> at;
};

// Parses `source`; text outside any tag has the memo's style and colour.
MarkedText parseMarkup(const QString &source, int style, int color);

// The text as it shows, for searching and for exports that take plain text.
QString markupPlainText(const QString &source);

// Positions [from, to) of `source` as a text of its own that looks the same: the tags open at
// `from` are opened again before it and those open at `to` closed after it.
QString markupPiece(const QString &source, qsizetype from, qsizetype to);

} // namespace mzsf::reporting
