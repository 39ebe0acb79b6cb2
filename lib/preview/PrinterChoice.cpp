/*
 * Settles which installed printer a job goes to, trying the candidates in turn, and holds the
 * process-wide selection that callers pass back in as the current candidate.
 */
#include "preview/PrinterChoice.h"

namespace mzsf::preview {

namespace {
// Empty until first set; findInstalled rejects an empty name, so the choice then falls through to
// the system default.
QString g_selected;

QString findInstalled(const QString &name, const QStringList &installed)
{
    if (name.isEmpty())
        return {};
    for (const QString &p : installed)
        if (p.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return {};
}
} // namespace

QString choosePrinter(const QString &wanted, const QStringList &installed, const QString &current,
                      const QString &systemDefault)
{
    if (installed.isEmpty())
        return {};
    for (const QString &candidate : {wanted, current, systemDefault}) {
        const QString found = findInstalled(candidate, installed);
        if (!found.isEmpty())
            return found;
    }
    return installed.first();
}

QString selectedPrinter()
{
    return g_selected;
}

void setSelectedPrinter(const QString &name)
{
    g_selected = name;
}

} // namespace mzsf::preview
