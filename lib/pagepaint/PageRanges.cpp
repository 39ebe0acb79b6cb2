/*
 * Reads the list part by part, from left to right, turning 1-based numbers and spans into 0-based
 * indexes.
 */
#include "pagepaint/PageRanges.h"

#include <QSet>

namespace mzsf::preview {

bool parsePageRanges(const QString &text, int pageCount, QList<int> &pages)
{
    pages.clear();
    QSet<int> seen;
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (QString part : parts) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        int from = 0, to = 0;
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        bool ok1 = true, ok2 = true;
        if (dash < 0) {
            from = to = part.toInt(&ok1);
        } else {
            // Both ends may be open, so "-" alone names all pages, while "1-2-3" fails because its
            // second half is no number.
            const QString a = part.left(dash).trimmed(), b = part.mid(dash + 1).trimmed();
            from = a.isEmpty() ? 1 : a.toInt(&ok1);
            to = b.isEmpty() ? pageCount : b.toInt(&ok2);
        }
        if (!ok1 || !ok2 || from < 1 || to < 1)
            return false;
        // A span given backwards is turned round: "5-3" means 3 to 5.
        if (from > to)
            std::swap(from, to);
        // Cut before the loop, so a huge end costs no time.
        to = std::min(to, pageCount);
        for (int p = from; p <= to; ++p)
            if (!seen.contains(p)) {
                seen.insert(p);
                pages.append(p - 1);
            }
    }
    return true;
}

} // namespace mzsf::preview
