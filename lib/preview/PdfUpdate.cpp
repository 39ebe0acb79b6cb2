/*
 * Reads the last trailer of a PDF and appends an update: the new object bodies, a cross-reference
 * table for them alone, and a trailer that points back to the old table. readPdfTrailer comes
 * first, as its result supplies the dictionary, offset and size that appendPdfUpdate carries on.
 * The offsets count from the first byte of the file, so the old bytes must stay in front
 * unchanged.
 */
#include "preview/PdfUpdate.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace mzsf::preview {

QByteArray pdfDictAt(const QByteArray &pdf, qsizetype from)
{
    const qsizetype open = pdf.indexOf("<<", from);
    if (open < 0)
        return {};
    int depth = 0;
    for (qsizetype i = open; i + 1 < pdf.size(); ++i) {
        if (pdf[i] == '<' && pdf[i + 1] == '<') {
            ++depth;
            // Both characters of a bracket are consumed, so four in a row count as two levels and
            // not three.
            ++i;
        } else if (pdf[i] == '>' && pdf[i + 1] == '>') {
            if (--depth == 0)
                return pdf.mid(open + 2, i - open - 2);
            ++i;
        }
    }
    return {};
}

std::optional<PdfTrailer> readPdfTrailer(const QByteArray &pdf)
{
    const qsizetype sx = pdf.lastIndexOf("startxref");
    const qsizetype tr = pdf.lastIndexOf("trailer", sx);
    if (sx < 0 || tr < 0)
        return std::nullopt;
    PdfTrailer t;
    bool ok = false;
    // The offset stands on the line after the keyword, which is 9 letters long.
    t.xref = pdf.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    t.dict = pdfDictAt(pdf, tr);
    static const QRegularExpression sizeRe(QStringLiteral("/Size\\s+(\\d+)"));
    const auto size = sizeRe.match(QString::fromLatin1(t.dict));
    if (!ok || t.xref < 0 || !size.hasMatch())
        return std::nullopt;
    t.size = size.captured(1).toInt();
    return t;
}

QByteArray appendPdfUpdate(const QByteArray &pdf, const PdfTrailer &trailer,
                           const QList<std::pair<int, QByteArray>> &objects, int size)
{
    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    QList<std::pair<int, qsizetype>> offsets;
    for (const auto &[n, body] : objects) {
        // Noted before the object is added, so the offset points at the first digit of its number.
        offsets.append({n, out.size()});
        out += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n";
    // Each object gets a subsection of its own, so the numbers need not be consecutive. An entry
    // must be exactly 20 bytes, which the zero padding and the space before the line break
    // provide.
    for (const auto &[n, offset] : offsets)
        out += QByteArray::number(n) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // The new trailer stands for the old one, which it names as the one before it.
    static const QRegularExpression dropRe(QStringLiteral("/(Prev|Size)\\s+\\d+"));
    // Both keys are written anew below and must not appear twice in the dictionary.
    const QByteArray dict = QString::fromLatin1(trailer.dict).remove(dropRe).toLatin1().trimmed();
    out += "trailer\n<< " + dict + " /Size " + QByteArray::number(std::max(size, trailer.size)) + " /Prev " +
           QByteArray::number(trailer.xref) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace mzsf::preview
