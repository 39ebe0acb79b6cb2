/*
 * Leads an export from the user's choices to the written files. runExportDialogs fills an
 * ExportChoice from the options dialog and the save dialog, or from g_handler in their place, and
 * both ways end in the same question about existing page files. exportWithProgress then hands the
 * choice to the filter and passes its progress on to the window. Pages are 0-based throughout, and
 * an empty list stands for all of them.
 */
#include "preview/ExportDialogs.h"

#include "pagepaint/PageRanges.h"
#include "preview/ProgressWindow.h"
#include "preview/Translations.h"
#include "ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mzsf::preview {

namespace {

ExportDialogHandler g_handler;

// The save dialog asks about the name typed, which an export of one file per page never
// writes; the files it does write are asked about here, all of them at once.
bool mayOverwritePageFiles(const exporting::ExportFilter &filter, int pageCount, const ExportChoice &choice)
{
    if (!filter.writesPageFiles())
        return true;
    // An empty list is written out as 0 to pageCount - 1, so that every file about to be written
    // is looked up.
    QList<int> pages = choice.pages;
    if (pages.isEmpty())
        for (int p = 0; p < pageCount; ++p)
            pages.append(p);
    QStringList existing;
    for (int p : pages) {
        // File names count from 1: the pages 0 and 2 are looked up as numbers 1 and 3.
        const QString name = exporting::pageFileName(choice.fileName, p + 1);
        if (QFileInfo::exists(name))
            existing.append(QFileInfo(name).fileName());
    }
    if (existing.isEmpty())
        return true;
    // One file is named; several are given by their number with the first and last name in page
    // order. Both names go in through one arg() call, so a "%3" inside the first name is not taken
    // for a placeholder.
    const QString text = existing.size() == 1 ? QStringLiteral("%1 已经存在。\n要替换它吗?").arg(existing.first())
                                              : QStringLiteral("有 %1 个页面文件已经存在 (%2 ... %3)。\n要替换它们吗?")
                                                    .arg(existing.size())
                                                    .arg(existing.first(), existing.last());
    // No is the default button, and any answer other than Yes counts as a refusal.
    return showMessageBox({QStringLiteral("导出"), text, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No}) == QMessageBox::Yes;
}

} // namespace

ExportDialogHandler setExportDialogHandler(ExportDialogHandler handler)
{
    std::swap(handler, g_handler);
    return handler;
}

// The filter is read only during construction; no reference to it is kept.
ExportOptionsDialog::ExportOptionsDialog(const exporting::ExportFilter &filter, int pageCount, int currentPage,
                                         QWidget *parent)
    : QDialog(parent), m_pageCount(pageCount), m_currentPage(currentPage)
{
    setObjectName(QStringLiteral("ExportOptionsDialog"));
    setWindowTitle(QStringLiteral("导出 - ") + filter.caption());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);
    // The dialog keeps to the layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *group = new QGroupBox(QStringLiteral("页码范围"), this);
    auto *pages = new QVBoxLayout(group);
    m_all = new QRadioButton(QStringLiteral("全部"), group);
    m_all->setObjectName(QStringLiteral("allPages"));
    m_current = new QRadioButton(QStringLiteral("当前页"), group);
    m_current->setObjectName(QStringLiteral("currentPage"));
    m_range = new QRadioButton(QStringLiteral("页码范围:"), group);
    m_range->setObjectName(QStringLiteral("pageRange"));
    m_rangeEdit = new QLineEdit(group);
    m_rangeEdit->setObjectName(QStringLiteral("rangeEdit"));
    auto *hint = new QLabel(QStringLiteral("输入页码和/或页码范围, 用逗号分隔, 例如: 1,3,5-12"), group);
    hint->setWordWrap(true);
    pages->addWidget(m_all);
    pages->addWidget(m_current);
    pages->addWidget(m_range);
    pages->addWidget(m_rangeEdit);
    pages->addWidget(hint);
    m_all->setChecked(true);
    m_current->setEnabled(pageCount > 0);
    // Typing a range chooses it.
    connect(m_rangeEdit, &QLineEdit::textEdited, this, [this] { m_range->setChecked(true); });
    layout->addWidget(group);
    // m_dpi stays null for other filters, so callers test resolution() before reading it.
    if (filter.hasResolution()) {
        auto *form = new QFormLayout;
        m_dpi = new QSpinBox(this);
        m_dpi->setObjectName(QStringLiteral("resolution"));
        m_dpi->setRange(exporting::kMinDpi, exporting::kMaxDpi);
        m_dpi->setValue(150);
        m_dpi->setSuffix(QStringLiteral(" dpi"));
        form->addRow(QStringLiteral("分辨率:"), m_dpi);
        layout->addLayout(form);
    }
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// An empty list with true means all pages, so a range that yields no page has to return false or
// it would export everything. The current page is clamped: index 7 in a report of 5 pages gives 4.
// Without pages std::clamp would get an upper bound below its lower one, hence the check before
// it.
bool ExportOptionsDialog::pages(QList<int> &pages) const
{
    pages.clear();
    if (m_current->isChecked()) {
        if (m_pageCount > 0)
            pages = {std::clamp(m_currentPage, 0, m_pageCount - 1)};
        return m_pageCount > 0;
    }
    if (!m_range->isChecked())
        return true;
    return parsePageRanges(m_rangeEdit->text(), m_pageCount, pages) && !pages.isEmpty();
}

// Checks the range before closing; on a bad one the dialog stays open with the cursor in the range
// field.
void ExportOptionsDialog::accept()
{
    QList<int> chosen;
    if (!pages(chosen)) {
        showMessageBox({QStringLiteral("错误"), QStringLiteral("页码范围不对: %1").arg(m_rangeEdit->text()),
                        QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok});
        m_rangeEdit->setFocus();
        return;
    }
    QDialog::accept();
}

// `choice` may be partly filled when this returns false: cancelling the save dialog leaves the
// pages and resolution already set.
bool runExportDialogs(const exporting::ExportFilter &filter, int pageCount, int currentPage,
                      const QString &suggestedName, QWidget *parent, ExportChoice &choice)
{
    if (g_handler) {
        if (!g_handler(filter, pageCount, currentPage, choice))
            return false;
        // The handler's name goes through the same extension step and overwrite question as one
        // from the save dialog.
        choice.fileName = filter.withExtension(choice.fileName);
        return mayOverwritePageFiles(filter, pageCount, choice);
    }
    installChineseQtTranslation();
    ExportOptionsDialog options(filter, pageCount, currentPage, parent);
    if (options.exec() != QDialog::Accepted)
        return false;
    // The result needs no check, since accept() has closed the dialog only after pages()
    // succeeded.
    options.pages(choice.pages);
    if (options.resolution())
        choice.dpi = options.resolution()->value();
    const QString name = QFileDialog::getSaveFileName(
        parent, QStringLiteral("导出"), suggestedName + filter.extension(), filter.fileFilter(), nullptr,
        filter.writesPageFiles() ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
    if (name.isEmpty())
        return false;
    choice.fileName = filter.withExtension(name);
    return mayOverwritePageFiles(filter, pageCount, choice);
}

void exportWithProgress(const exporting::ExportFilter &filter, const reporting::PreparedReport &report,
                        const ExportChoice &choice, const QString &title, QWidget *parent, int delayMs)
{
    // Lives until write() returns or throws, which keeps the reference captured by the callback
    // below valid.
    PrepareProgress progress(parent, delayMs);
    progress.setTexts(QStringLiteral("正在导出"), QStringLiteral("已导出 %1 页"));
    exporting::ExportOptions options;
    options.pages = choice.pages;
    options.dpi = choice.dpi;
    options.title = title;
    options.progress = [&progress](int done, int) { return progress.update(done); };
    filter.write(report, choice.fileName, options);
}

} // namespace mzsf::preview
