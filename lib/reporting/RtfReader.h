#pragma once

// The part of RTF that rich text in reports uses: paragraphs and their
// alignment, runs of a face, size, colour, bold, italic and underline, the font
// and colour tables, Unicode and code-page characters. Other destinations
// (pictures, style sheets, document information) are passed over. Reads without
// recursion, so nesting costs no stack.

#include "reporting/PreparedReport.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace mzsf::reporting {

struct RichRun {
    QString text; // "\n" where the text breaks its line inside the paragraph
    PFont font;
};

struct RichParagraph {
    HAlign align = HAlign::Left;
    // Report units: indents from the left and right edges, the first line's further in (or,
    // below zero, out), room above and below.
    double leftIndent = 0, rightIndent = 0, firstIndent = 0;
    double spaceBefore = 0, spaceAfter = 0;
    QVector<RichRun> runs;
};

struct RichText {
    QVector<RichParagraph> paragraphs;
    // Empty when the text was read; otherwise why it was not, in the user's
    // words.
    QString error;
};

// Groups nested deeper than this are refused: no rich edit writes them.
constexpr int kMaxRtfDepth = 200;

RichText readRtf(const QByteArray &rtf);

// The text as it reads, paragraphs on lines of their own.
QString richPlainText(const RichText &text);

} // namespace mzsf::reporting
