#pragma once

#include <QString>
#include <QStringList>

namespace mzsf::preview {

// The printer a report prints on: the installed printer whose name equals `wanted` ignoring
// letter case; otherwise `current` when it is installed; otherwise `systemDefault` when it
// is installed; otherwise the first installed printer. Empty when none is installed.
// "预设" and other names that match nothing keep the current selection.
QString choosePrinter(const QString &wanted, const QStringList &installed, const QString &current,
                      const QString &systemDefault);

// The selected printer of this process: at first the system's default; it follows every
// print (the rule above, then the user's choice in the print dialog).
QString selectedPrinter();
void setSelectedPrinter(const QString &name);

} // namespace mzsf::preview
