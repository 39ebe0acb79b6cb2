/*
 * Holds what the export filters share: their list and lookup by name, the naming of output files,
 * the choice of pages, and the exceptions that end an export. exportPages turns the options into
 * page indexes that are valid for the report, so code working from its result needs no range check
 * of its own.
 */
#include "export/ExportFilter.h"

#include "core/Exceptions.h"
#include "core/OutputFile.h"
#include "export/Filters.h"

#include <QDir>
#include <QFileInfo>

namespace mzsf::exporting {

QString ExportFilter::fileFilter() const
{
    return caption() + QStringLiteral(" (*") + extension() + QLatin1Char(')');
}

// The extension is added, not exchanged: for ".pdf", "a.PDF" stays as it is and "a.txt" becomes
// "a.txt.pdf".
QString ExportFilter::withExtension(const QString &fileName) const
{
    if (fileName.endsWith(extension(), Qt::CaseInsensitive))
        return fileName;
    return fileName + extension();
}

QList<const ExportFilter *> exportFilters()
{
    return {&pdfFilter(), &xlsxFilter(), &csvFilter(), &pngFilter()};
}

const ExportFilter *exportFilter(const QString &name)
{
    for (const ExportFilter *f : exportFilters())
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

QString pageFileName(const QString &fileName, int pageNumber)
{
    const QString number = QString::number(pageNumber);
    // Every "%d" in the name is replaced, wherever it stands.
    if (fileName.contains(QLatin1String("%d"))) {
        QString out = fileName;
        return out.replace(QLatin1String("%d"), number);
    }
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    // Only the last suffix is cut, together with its dot: "a.b.png" for page 2 gives "a.b-2.png".
    const QString base = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size() - 1);
    return base + QLatin1Char('-') + number + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QList<int> exportPages(const reporting::PreparedReport &report, const ExportOptions &options)
{
    QList<int> pages;
    if (options.pages.isEmpty()) {
        for (int i = 0; i < report.count(); ++i)
            pages.append(i);
        return pages;
    }
    // Order and repeats are kept. If every page asked for is out of range the result is empty; it
    // does not fall back to all pages.
    for (int p : options.pages)
        if (p >= 0 && p < report.count())
            pages.append(p);
    return pages;
}

void throwCannotCreate(const QString &fileName, const QString &why)
{
    throw EFCreateError(QStringLiteral("无法创建文件 \"%1\": %2")
                            .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), why));
}

void pageDone(const ExportOptions &options, int done, int total)
{
    // Without a callback the export cannot be stopped from here.
    if (options.progress && !options.progress(done, total))
        throw EAbort(QStringLiteral("Operation aborted"));
}

} // namespace mzsf::exporting
