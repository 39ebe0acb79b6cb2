// Excel: the report's table as one sheet, written by libxlsxwriter. A box is a cell, merged
// over the columns and rows it spans; numbers and dates are written as values with the
// memo's display format as the cell's number format; font, colours and frames carry over.

#include "core/Exceptions.h"
#include "core/OutputFile.h"
#include "export/ExcelFormat.h"
#include "export/Filters.h"
#include "export/ReportTable.h"
#include "pagepaint/PagePainter.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QHash>
#include <QSet>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <dlfcn.h>

namespace mzsf::exporting {

using namespace mzsf::reporting;

namespace {

// The writer is loaded the first time a workbook is written, not with the program: it brings
// a cryptography library along, and loading the two was a noticeable part of every start of
// the window program, which mostly never writes a workbook.
#define MZSF_XLSX_FUNCTIONS(X)     \
    X(format_set_align)            \
    X(format_set_bg_color)         \
    X(format_set_bold)             \
    X(format_set_bottom)           \
    X(format_set_bottom_color)     \
    X(format_set_font_color)       \
    X(format_set_font_name)        \
    X(format_set_font_size)        \
    X(format_set_font_strikeout)   \
    X(format_set_italic)           \
    X(format_set_left)             \
    X(format_set_left_color)       \
    X(format_set_num_format)       \
    X(format_set_pattern)          \
    X(format_set_right)            \
    X(format_set_right_color)      \
    X(format_set_text_wrap)        \
    X(format_set_top)              \
    X(format_set_top_color)        \
    X(format_set_underline)        \
    X(lxw_strerror)                \
    X(workbook_add_format)         \
    X(workbook_add_worksheet)      \
    X(workbook_close)              \
    X(workbook_new)                \
    X(workbook_set_properties)     \
    X(worksheet_fit_to_pages)      \
    X(worksheet_merge_range)       \
    X(worksheet_repeat_rows)       \
    X(worksheet_set_landscape)     \
    X(worksheet_set_margins)       \
    X(worksheet_set_paper)         \
    X(worksheet_set_column_pixels) \
    X(worksheet_set_row_pixels)    \
    X(worksheet_write_blank)       \
    X(worksheet_write_number)      \
    X(worksheet_write_string)

// One pointer for each function in the list above, typed by decltype from the library's own
// header, so calls through it are checked like direct ones. The loader expands the same list; a
// function added there is both declared and resolved.
struct XlsxWriter {
#define MZSF_XLSX_POINTER(f) decltype(&::f) f = nullptr;
    MZSF_XLSX_FUNCTIONS(MZSF_XLSX_POINTER)
#undef MZSF_XLSX_POINTER
    QString error; // why it could not be loaded; empty once loaded
};

XlsxWriter loadXlsxWriter()
{
    XlsxWriter w;
    void *library = dlopen(MZSF_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        w.error = QString::fromLocal8Bit(dlerror());
        return w;
    }
#define MZSF_XLSX_RESOLVE(f)                                    \
    w.f = reinterpret_cast<decltype(&::f)>(dlsym(library, #f)); \
    if (!w.f && w.error.isEmpty())                              \
        w.error = QStringLiteral(MZSF_XLSXWRITER_SONAME ": " #f " not found");
    MZSF_XLSX_FUNCTIONS(MZSF_XLSX_RESOLVE)
#undef MZSF_XLSX_RESOLVE
    return w;
}

// Loads once, on the first call, even if several threads arrive together. A failed load is
// remembered as well and not tried again.
const XlsxWriter &xl()
{
    static const XlsxWriter writer = loadXlsxWriter();
    return writer;
}

// Drops the alpha byte, as the library takes plain RGB: 0xFFFF8000 becomes 0xFF8000.
lxw_color_t rgb(int reportColor)
{
    return lxw_color_t(preview::reportColor(reportColor).rgb() & 0xFFFFFF);
}

// A dashed, dotted or double style decides alone; the width counts only for the other styles.
// There a width of 1 gives a thin line, 1.5 a medium one and 2.5 a thick one.
uint8_t border(const PFrame &f)
{
    switch (f.style) {
    case FrameStyle::Dash: return LXW_BORDER_DASHED;
    case FrameStyle::Dot: return LXW_BORDER_DOTTED;
    case FrameStyle::DashDot: return LXW_BORDER_DASH_DOT;
    case FrameStyle::DashDotDot: return LXW_BORDER_DASH_DOT_DOT;
    case FrameStyle::Double: return LXW_BORDER_DOUBLE;
    default: return f.width >= 2.5 ? LXW_BORDER_THICK : f.width >= 1.5 ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN;
    }
}

// XML cannot carry most control characters, and a cell holds at most 32767 of them.
QByteArray cellString(const QString &text)
{
    QString t;
    t.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            t += c;
    // The limit counts characters, not bytes, so the cut comes before the conversion: a Chinese
    // character takes three bytes in UTF-8.
    return t.left(32767).toUtf8();
}

// The library writes the file when the workbook is closed, and could only say that it
// failed, not why; it writes into a scratch folder, from where the file goes out through
// OutputFile.
class Workbook {
public:
    explicit Workbook(const QString &fileName) : m_book(xl().workbook_new(QFile::encodeName(fileName).constData())) {}
    ~Workbook()
    {
        if (m_book)
            xl().workbook_close(m_book);
    }
    lxw_workbook *get() const { return m_book; }
    lxw_error close()
    {
        const lxw_error e = xl().workbook_close(m_book);
        m_book = nullptr;
        return e;
    }

private:
    lxw_workbook *m_book;
};

// Printed from the spreadsheet program, the sheet comes out like the report: its paper,
// orientation and margins, one page wide, the page header on every page.
void setPageSetup(lxw_worksheet *sheet, const PreparedReport &report, const QList<int> &pages, const ReportTable &table)
{
    if (pages.isEmpty())
        return;
    const PPage &page = report.page(pages.first());
    // The report's paper codes are the ones the spreadsheet knows; a custom size is not.
    if (page.paperSize > 0 && page.paperSize < 256)
        xl().worksheet_set_paper(sheet, uint8_t(page.paperSize));
    if (page.paperWidth > page.paperHeight)
        xl().worksheet_set_landscape(sheet);
    constexpr double mmPerInch = 25.4;
    xl().worksheet_set_margins(sheet, page.leftMargin / mmPerInch, page.rightMargin / mmPerInch,
                               page.topMargin / mmPerInch, page.bottomMargin / mmPerInch);
    xl().worksheet_fit_to_pages(sheet, 1, 0);

    // The rows printed at the top of every page: the page header's, and those of a header the
    // report prints again on each new page. The table keeps such a header once, where it first
    // comes; it is known by the boxes reprinted later, which match it in text and place.
    auto key = [](const PObject &o) {
        return o.text + QLatin1Char('|') + QString::number(std::lround(o.left)) + QLatin1Char('|') +
               QString::number(std::lround(o.width)) + QLatin1Char('|') + QString::number(std::lround(o.height));
    };
    QSet<QString> reprinted;
    for (qsizetype k = 1; k < pages.size(); ++k)
        for (const PObject &o : report.page(pages[k]).objects)
            if (o.repeat == PRepeat::Reprint)
                reprinted.insert(key(o));
    int headerFirst = -1, headerLast = -1, againFirst = -1;
    QSet<int> againRows;
    for (const TableCell &c : table.cells) {
        if (c.object->repeat == PRepeat::PageHeader) {
            headerFirst = headerFirst < 0 ? c.row : std::min(headerFirst, c.row);
            headerLast = std::max(headerLast, c.row + c.rowSpan - 1);
        } else if (c.object->repeat == PRepeat::None && reprinted.contains(key(*c.object))) {
            againFirst = againFirst < 0 ? c.row : std::min(againFirst, c.row);
            for (int r = c.row; r < c.row + c.rowSpan; ++r)
                againRows.insert(r);
        }
    }
    int againLast = againFirst;
    while (againFirst >= 0 && againRows.contains(againLast + 1))
        ++againLast;
    // One block of rows is all a sheet repeats.
    int first = headerFirst, last = headerLast;
    if (first < 0) {
        first = againFirst;
        last = againLast;
    } else if (againFirst == last + 1) {
        last = againLast;
    }
    if (first >= 0)
        xl().worksheet_repeat_rows(sheet, lxw_row_t(first), lxw_row_t(last));
}

// Formats are looked up by style number and number format, as in "3|0.00", and made on the first
// miss, so a large sheet does not get one for each cell. They belong to the workbook, so the cache
// must not be used after it is closed.
lxw_format *cellFormat(lxw_workbook *book, QHash<QString, lxw_format *> &cache, const PreparedReport &report,
                       const PObject &o, const QString &numberFormat)
{
    const QString key = QString::number(o.style) + QLatin1Char('|') + numberFormat;
    if (lxw_format *f = cache.value(key))
        return f;
    const PStyle &s = report.style(o.style);
    lxw_format *f = xl().workbook_add_format(book);
    xl().format_set_font_name(f, s.font.name.toUtf8().constData());
    // A style without a usable font size gets 10 points.
    xl().format_set_font_size(f, s.font.size > 0 ? s.font.size : 10);
    xl().format_set_font_color(f, rgb(s.font.color));
    if (s.font.style & fbBold)
        xl().format_set_bold(f);
    if (s.font.style & fbItalic)
        xl().format_set_italic(f);
    if (s.font.style & fbUnderline)
        xl().format_set_underline(f, LXW_UNDERLINE_SINGLE);
    if (s.font.style & fbStrikeOut)
        xl().format_set_font_strikeout(f);
    if (s.fill != kColorNone) {
        xl().format_set_pattern(f, LXW_PATTERN_SOLID);
        xl().format_set_bg_color(f, rgb(s.fill));
    }
    // A frame needs both a side and a colour to show. The sides share one line style and one
    // colour, but the library wants them set one by one.
    if (s.frame.sides && s.frame.color != kColorNone) {
        const uint8_t b = border(s.frame);
        const lxw_color_t c = rgb(s.frame.color);
        if (s.frame.sides & fsLeft) {
            xl().format_set_left(f, b);
            xl().format_set_left_color(f, c);
        }
        if (s.frame.sides & fsRight) {
            xl().format_set_right(f, b);
            xl().format_set_right_color(f, c);
        }
        if (s.frame.sides & fsTop) {
            xl().format_set_top(f, b);
            xl().format_set_top_color(f, c);
        }
        if (s.frame.sides & fsBottom) {
            xl().format_set_bottom(f, b);
            xl().format_set_bottom_color(f, c);
        }
    }
    switch (s.hAlign) {
    case HAlign::Right: xl().format_set_align(f, LXW_ALIGN_RIGHT); break;
    case HAlign::Center: xl().format_set_align(f, LXW_ALIGN_CENTER); break;
    case HAlign::Block: xl().format_set_align(f, LXW_ALIGN_JUSTIFY); break;
    default: xl().format_set_align(f, LXW_ALIGN_LEFT); break;
    }
    // The same setter takes both directions: the library tells vertical constants from horizontal
    // ones, so this call does not undo the one before.
    switch (s.vAlign) {
    case VAlign::Bottom: xl().format_set_align(f, LXW_ALIGN_VERTICAL_BOTTOM); break;
    case VAlign::Center: xl().format_set_align(f, LXW_ALIGN_VERTICAL_CENTER); break;
    default: xl().format_set_align(f, LXW_ALIGN_VERTICAL_TOP); break;
    }
    if (s.wordWrap || o.text.contains(QLatin1Char('\n')))
        xl().format_set_text_wrap(f);
    if (!numberFormat.isEmpty())
        xl().format_set_num_format(f, numberFormat.toUtf8().constData());
    cache.insert(key, f);
    return f;
}

class XlsxFilter : public ExportFilter {
public:
    QString name() const override { return QStringLiteral("xlsx"); }
    QString caption() const override { return QStringLiteral("Excel 工作簿"); }
    QString extension() const override { return QStringLiteral(".xlsx"); }
    void write(const PreparedReport &report, const QString &fileName, const ExportOptions &options) const override
    {
        const QList<int> pages = exportPages(report, options);
        const ReportTable table = buildReportTable(report, pages);
        // The target first, so that one that cannot be written is found before the work.
        OutputFile out(fileName);
        out.begin();
        if (!xl().error.isEmpty())
            throwCannotCreate(fileName, xl().error);
        QTemporaryDir scratch;
        const QString work = scratch.filePath(QStringLiteral("book.xlsx"));
        if (!scratch.isValid())
            throw EFCreateError(cannotCreateText(scratch.path(), errno));
        Workbook book(work);
        auto failed = [&](lxw_error e, int systemError = 0) {
            if (systemError)
                throw EWriteError(cannotWriteText(fileName, systemError));
            throw EWriteError(QStringLiteral("无法写入文件 \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()),
                                       QString::fromUtf8(xl().lxw_strerror(e))));
        };
        if (!book.get())
            failed(LXW_ERROR_CREATING_XLSX_FILE);
        const QByteArray title = options.title.toUtf8();
        lxw_doc_properties props{};
        props.title = const_cast<char *>(title.constData());
        xl().workbook_set_properties(book.get(), &props);
        lxw_worksheet *sheet = xl().workbook_add_worksheet(book.get(), nullptr);
        if (!sheet)
            failed(LXW_ERROR_MEMORY_MALLOC_FAILED);
        setPageSetup(sheet, report, pages, table);

        for (int c = 0; c < table.columnCount(); ++c)
            xl().worksheet_set_column_pixels(sheet, lxw_col_t(c), lxw_col_t(c),
                                             uint32_t(std::max(1L, std::lround(table.columnWidths[c]))), nullptr);
        for (int r = 0; r < table.rowCount(); ++r)
            xl().worksheet_set_row_pixels(sheet, lxw_row_t(r), uint32_t(std::max(1L, std::lround(table.rowHeights[r]))),
                                          nullptr);

        QHash<QString, lxw_format *> formats;
        for (const TableCell &cell : table.cells) {
            const PObject &o = *cell.object;
            const PStyle &s = report.style(o.style);
            const bool isDate = o.valueKind == PValueKind::DateTime;
            const QString numberFormat =
                o.valueKind == PValueKind::None
                    ? QString()
                    : excelNumberFormat(s.formatKind, s.format, isDate, isDate && o.value != std::floor(o.value));
            lxw_format *format = cellFormat(book.get(), formats, report, o, numberFormat);
            const auto row = lxw_row_t(cell.row);
            const auto col = lxw_col_t(cell.column);
            if (cell.rowSpan > 1 || cell.columnSpan > 1)
                xl().worksheet_merge_range(sheet, row, col, lxw_row_t(cell.row + cell.rowSpan - 1),
                                           lxw_col_t(cell.column + cell.columnSpan - 1), "", format);
            lxw_error e;
            if (o.valueKind != PValueKind::None && std::isfinite(o.value))
                e = xl().worksheet_write_number(sheet, row, col, o.value, format);
            else if (o.text.isEmpty())
                e = xl().worksheet_write_blank(sheet, row, col, format);
            else
                e = xl().worksheet_write_string(sheet, row, col, cellString(cellText(report, o)).constData(), format);
            if (e != LXW_NO_ERROR)
                failed(e);
        }
        pageDone(options, int(pages.size()), int(pages.size()));
        // The library says what it was doing; the system's reason, where it left one, says why.
        errno = 0;
        if (const lxw_error e = book.close(); e != LXW_NO_ERROR)
            failed(e, errno);
        QFile made(work);
        if (!made.open(QIODevice::ReadOnly))
            failed(LXW_ERROR_CREATING_XLSX_FILE);
        out.write(made.readAll());
        out.commit();
    }
};

} // namespace

const ExportFilter &xlsxFilter()
{
    // Made on first use and shared by all callers; the filter has no state of its own.
    static const XlsxFilter filter;
    return filter;
}

} // namespace mzsf::exporting
