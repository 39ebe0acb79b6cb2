/*
 * Turns a prepared report and its print settings into one PDF, which goes to a printer queue or
 * stays as a file. printReport picks the printer, loads the settings into a QPrinter, lets the
 * dialog change them and reads the answer back into a PrintJob; printJob then writes the PDF and
 * runs lp on it. Page choice, odd or even pages, copies and collation become an explicit page list
 * here, so the queue is asked for a single copy. The dialog and the printer list can be replaced
 * by process-wide handlers.
 */
#include "preview/Printing.h"

#include "core/Exceptions.h"
#include "core/OutputFile.h"
#include "export/PdfExport.h"
#include "pagepaint/PageRanges.h"
#include "preview/PrinterChoice.h"
#include "preview/Translations.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>

namespace mzsf::preview {

using namespace mzsf::reporting;

namespace {

// Where Qt's CUPS print dialog leaves the options it hands to CUPS (its "Pages" field,
// odd/even pages, duplex ...): a list of name, value pairs.
const auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// While empty, runDialog opens the real dialog; a handler set here answers in its place.
PrintDialogHandler g_dialogHandler;
PrinterListProvider g_printerList;

} // namespace

// Matches the translated caption, so the Qt translation has to be installed before the dialog is
// built. With no such button nothing happens.
void unfoldPrintOptions(QPrintDialog &dialog)
{
    // The dialog's fold button toggles on release; it is known only by its caption.
    const QString folded = QPrintDialog::tr("&Options >>");
    for (QPushButton *b : dialog.findChildren<QPushButton *>())
        if (b->text() == folded) {
            b->click();
            return;
        }
}

namespace {

bool runDialog(QPrinter &printer, int pageCount, int currentPage, QWidget *parent)
{
    if (g_dialogHandler)
        return g_dialogHandler(printer, pageCount, currentPage);
    installChineseQtTranslation();
    QPrintDialog dialog(&printer, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintCurrentPage |
                      QAbstractPrintDialog::PrintShowPageSize);
    // An empty report would give the range 1 to 0, so the upper end is held at 1.
    dialog.setMinMax(1, std::max(1, pageCount));
    unfoldPrintOptions(dialog);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

PrintDialogHandler setPrintDialogHandler(PrintDialogHandler handler)
{
    // The swap leaves the former handler in the parameter, so the caller gets it back and can
    // restore it later.
    std::swap(handler, g_dialogHandler);
    return handler;
}

PrinterListProvider setPrinterListProvider(PrinterListProvider provider)
{
    std::swap(provider, g_printerList);
    return provider;
}

QStringList installedPrinters()
{
    if (g_printerList)
        return g_printerList();
    return QPrinterInfo::availablePrinterNames();
}

// Pages 0 and 2 with two copies come out as 0 2 0 2 when collated and as 0 0 2 2 otherwise.
// Indices outside the report are dropped; fewer than one copy counts as one.
QList<int> printSequence(const PrintJob &job, int pageCount)
{
    QList<int> pages;
    if (job.pages.isEmpty()) {
        for (int i = 0; i < pageCount; ++i)
            pages.append(i);
    } else {
        for (int p : job.pages)
            if (p >= 0 && p < pageCount)
                pages.append(p);
    }
    const int copies = std::max(1, job.copies);
    QList<int> out;
    out.reserve(pages.size() * copies);
    if (job.collate) {
        for (int c = 0; c < copies; ++c)
            out += pages;
    } else {
        for (int p : pages)
            for (int c = 0; c < copies; ++c)
                out.append(p);
    }
    return out;
}

void writePdf(const PreparedReport &report, const PrintJob &job, const QString &fileName)
{
    // The PDF export's pages, so that paper and file show the same.
    exporting::writePdfFile(report, printSequence(job, report.count()), job.title, fileName);
}

void printJob(const PreparedReport &report, const PrintJob &job)
{
    if (!job.outputFile.isEmpty()) {
        writePdf(report, job, job.outputFile);
        return;
    }
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/mzsf-print-XXXXXX.pdf"));
    // The system's error number may be 0 even though opening failed; EIO then stands in for it.
    if (!file.open())
        throw EFCreateError(cannotCreateText(file.fileTemplate(), errno ? errno : EIO));
    // Just the name is needed from here on. The object must live until lp has ended, as its
    // destructor deletes the file.
    file.close();
    writePdf(report, job, file.fileName());

    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty())
        throw Exception(QStringLiteral("打印失败: lp"));
    QStringList args{QStringLiteral("-d"), job.printer, QStringLiteral("-n"), QStringLiteral("1")};
    if (!job.title.isEmpty())
        args << QStringLiteral("-t") << job.title;
    for (const QString &o : job.cupsOptions)
        args << QStringLiteral("-o") << o;
    // Copies are already in the file, painted in the order asked for.
    args << QStringLiteral("--") << file.fileName();
    QProcess proc;
    proc.start(lp, args);
    // Blocks the caller for up to 120 seconds; a timeout, a crash or a non-zero exit code counts
    // as failure.
    if (!proc.waitForFinished(120000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        QString why = QString::fromLocal8Bit(proc.readAllStandardError()).trimmed();
        if (why.isEmpty())
            why = proc.errorString();
        // After a timeout lp is still running and has to be stopped.
        proc.kill();
        throw Exception(QStringLiteral("打印失败: %1").arg(why));
    }
}

bool printReport(const PreparedReport &report, const PrintSettings &settings, int currentPage, QWidget *parent,
                 const QString &title)
{
    const QStringList printers = installedPrinters();
    if (printers.isEmpty()) {
        showMessageBox({QStringLiteral("错误"), QStringLiteral("在你的系统没有安装打印机"), QMessageBox::Critical,
                        QMessageBox::Ok, QMessageBox::Ok});
        return false;
    }
    const QString chosen =
        choosePrinter(settings.printer, printers, selectedPrinter(), QPrinterInfo::defaultPrinterName());
    // Stored before the dialog opens, so this printer stays selected even if the user cancels.
    setSelectedPrinter(chosen);

    const int count = report.count();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(chosen);
    printer.setDocName(title);
    printer.setCopyCount(std::max(1, settings.copies));
    printer.setCollateCopies(settings.collate);
    // Without pages clamp would get an upper bound below its lower one. A current page of -1
    // becomes 0.
    if (count > 0)
        printer.setPageLayout(exporting::pageLayoutFor(report.page(std::clamp(currentPage, 0, count - 1))));
    QList<int> presetPages;
    if (!settings.pageNumbers.trimmed().isEmpty() && parsePageRanges(settings.pageNumbers, count, presetPages)) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setPageRanges(QPageRanges::fromString(settings.pageNumbers.trimmed()));
    }

    if (settings.showDialog && !runDialog(printer, count, currentPage, parent))
        return false;

    // With or without the dialog, the answer is read from the printer object, which was filled
    // from the settings above.
    PrintJob job;
    job.title = title;
    job.copies = std::max(1, printer.copyCount());
    job.collate = printer.collateCopies();
    if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty())
        job.outputFile = printer.outputFileName();
    job.printer = printer.printerName().isEmpty() ? chosen : printer.printerName();
    if (job.outputFile.isEmpty())
        setSelectedPrinter(job.printer);

    switch (printer.printRange()) {
    case QPrinter::CurrentPage:
        if (count > 0)
            job.pages = {std::clamp(currentPage, 0, count - 1)};
        break;
    case QPrinter::PageRange: {
        const QPageRanges ranges = printer.pageRanges();
        if (!ranges.isEmpty()) {
            // Ranges count from 1 and the job from 0: 3-5 in a report of four pages gives 2 and 3.
            // An overlap adds no page twice.
            for (const QPageRanges::Range &r : ranges.toRangeList())
                for (int p = r.from; p <= r.to && p <= count; ++p)
                    if (p >= 1 && !job.pages.contains(p - 1))
                        job.pages.append(p - 1);
        } else if (printer.fromPage() > 0) {
            for (int p = printer.fromPage(); p <= std::min(printer.toPage(), count); ++p)
                job.pages.append(p - 1);
        } else {
            job.pages = presetPages;
        }
        // To printSequence an empty list means all pages, so a range that hits none must stop
        // here.
        if (job.pages.isEmpty())
            return false;
        break;
    }
    default: break;
    }

    // What the dialog leaves for CUPS to do is done here, where copies are painted: the
    // queue gets a finished document.
    int pageSet = settings.pageSet;
    const QStringList cups =
        printer.printEngine() ? printer.printEngine()->property(kCupsOptions).toStringList() : QStringList();
    // Names and values alternate, hence steps of two; a last name without a value is skipped.
    for (qsizetype i = 0; i + 1 < cups.size(); i += 2) {
        const QString &key = cups[i], &value = cups[i + 1];
        if (key == QLatin1String("page-ranges")) {
            QList<int> pages;
            if (parsePageRanges(value, count, pages))
                job.pages = pages;
            if (job.pages.isEmpty())
                return false;
        } else if (key == QLatin1String("page-set")) {
            pageSet = value == QLatin1String("odd")    ? PrintSettings::OddPages
                      : value == QLatin1String("even") ? PrintSettings::EvenPages
                                                       : PrintSettings::AllPages;
        } else if (key != QLatin1String("copies") && key != QLatin1String("collate") &&
                   key != QLatin1String("multiple-document-handling") && !key.isEmpty() &&
                   !key.contains(QLatin1Char('=')) && !value.isEmpty()) {
            // Page choice and copies are already worked into the PDF, so those options are not
            // passed on. A pair like sides and two-sided-long-edge becomes
            // sides=two-sided-long-edge.
            job.cupsOptions << key + QLatin1Char('=') + value;
        }
    }
    if (pageSet != PrintSettings::AllPages) {
        // The implicit "all" must be written out before it can be filtered.
        if (job.pages.isEmpty())
            for (int p = 0; p < count; ++p)
                job.pages.append(p);
        QList<int> kept;
        // Index 0 is page 1, so odd pages have even indices: of 0 1 2 3 4 the odd set keeps 0 2 4.
        for (int p : job.pages)
            if ((p % 2 == 0) == (pageSet == PrintSettings::OddPages))
                kept.append(p);
        job.pages = kept;
        if (job.pages.isEmpty())
            return false;
    }
    if (count == 0)
        return false;
    printJob(report, job);
    return true;
}

} // namespace mzsf::preview
