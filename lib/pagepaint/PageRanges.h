#pragma once

#include <QList>
#include <QString>

namespace mzsf::preview {

// Pages named by a range text such as "1,3-5" (1-based, as the user types them), as 0-based
// indexes in the order given, each page once, pages beyond `pageCount` dropped. An open end
// ("3-") runs to the last page, an open start ("-2") from the first. Returns false for text
// that is not a range list; an empty text names no pages.
bool parsePageRanges(const QString &text, int pageCount, QList<int> &pages);

} // namespace mzsf::preview
