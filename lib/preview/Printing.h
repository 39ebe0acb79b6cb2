#pragma once

// Printing prepared pages: the print dialog, the printer rule, and the job that goes to
// CUPS. Pages are painted by the same painter as the preview into a PDF, which is mended
// (see PdfTextMend.h) and handed to the CUPS queue as one job.

#include "reporting/PreparedReport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;
class QWidget;

class QPrintDialog;

namespace mzsf::preview {

// The report's print options.
struct PrintSettings {
    QString printer = QStringLiteral("预设");
    int copies = 1;
    bool collate = true;
    QString pageNumbers; // e.g. "1,3-5"; empty = all pages
    enum PageSet { AllPages, OddPages, EvenPages } pageSet = AllPages;
    bool showDialog = true;
};

struct PrintJob {
    QString printer;    // CUPS queue; ignored when outputFile is set
    QString outputFile; // print to this PDF file instead
    QList<int> pages;   // 0-based, in print order; empty = all
    int copies = 1;
    bool collate = true; // 1 2 3 1 2 3 rather than 1 1 2 2 3 3
    QString title;
    QStringList cupsOptions; // "name=value", handed to the queue as they are
};

// The pages the job prints, copies included, in the order they come out of the printer.
QList<int> printSequence(const PrintJob &job, int pageCount);

// Writes the job's pages as a PDF (copies included).
void writePdf(const reporting::PreparedReport &report, const PrintJob &job, const QString &fileName);

// Prints the job: to its output file, or as one CUPS job on its printer. Throws
// mzsf::Exception when the job cannot be written or the queue refuses it.
void printJob(const reporting::PreparedReport &report, const PrintJob &job);

// The print command of the preview: applies the printer rule, shows the print dialog
// (unless the settings say not to), then prints. With no printer installed it shows the
// "错误" box instead. Returns whether something was printed.
bool printReport(const reporting::PreparedReport &report, const PrintSettings &settings, int currentPage,
                 QWidget *parent, const QString &title);

// Opens the print dialog's options part (copies, collate, page range), which it otherwise
// keeps folded behind its "Options >>" button: those are what a clerk changes most.
void unfoldPrintOptions(QPrintDialog &dialog);

// Seams for tests and tools.
// Answers the print dialog: may change the printer's settings; returns false for Cancel.
using PrintDialogHandler = std::function<bool(QPrinter &printer, int pageCount, int currentPage)>;
PrintDialogHandler setPrintDialogHandler(PrintDialogHandler handler);
// Lists the installed printers (default: the CUPS destinations Qt sees).
using PrinterListProvider = std::function<QStringList()>;
PrinterListProvider setPrinterListProvider(PrinterListProvider provider);
QStringList installedPrinters();

} // namespace mzsf::preview
