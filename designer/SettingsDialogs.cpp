/*
 * Runs modal dialogs over a page or a band and turns what the user entered into pairs of setting
 * path and text, without writing to the object itself. Both functions take the same route: fill
 * the widgets from the object, wait in exec(), then compare the widgets with the object again and
 * list what differs. The dialog is a local that owns its widgets, so the lambdas may hold locals
 * by reference, and the widgets have to be read before the function returns.
 */
#include "SettingsDialogs.h"

#include "Inspector.h"

#include "reporting/PreparedReport.h"
#include "reporting/ReportObjects.h"
#include "ui/DialogButtons.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cmath>

namespace mzsf::designer {

using namespace reporting;

namespace {

// The code travels as the combo box item's data and comes back as the PaperSize text, so the order
// of kPapers affects only the list shown.
struct Paper {
    int code;
    const char *name;
    double width, height; // upright, mm
};
// The usual papers by their printer codes.
constexpr Paper kPapers[] = {
    {9, "A4", 210, 297},  {8, "A3", 297, 420},         {11, "A5", 148, 210},
    {13, "B5", 182, 257}, {1, "Letter", 215.9, 279.4}, {5, "Legal", 215.9, 355.6},
};
// Must differ from the codes in kPapers: the paper handler then finds no match and leaves the
// width and height as they stand.
constexpr int kCustomPaper = 256;

// The range is set before the value because a QDoubleSpinBox starts with a maximum of 99.99 and
// would cut an A4 width of 210 to that. The dialog owns the box.
QDoubleSpinBox *millimetres(QDialog &dialog, const char *name, double value, double max)
{
    auto *s = new QDoubleSpinBox(&dialog);
    s->setObjectName(QLatin1String(name));
    s->setRange(0, max);
    s->setDecimals(2);
    s->setSuffix(QStringLiteral(" mm"));
    s->setValue(value);
    return s;
}

// What changed: each path whose new text differs from the object's own.
void changed(SettingChanges &out, const QObject &object, const QString &path, const QString &text)
{
    // Texts are compared, not values, so callers must format a number the way settingText does, or
    // an untouched setting would count as changed.
    if (settingText(&object, path) != text)
        out.append({path, text});
}

// Rounds to five decimals and drops trailing zeros, so arithmetic noise does not reach the
// definition: 12.3456789 gives "12.34568" and 297.0 gives "297".
QString number(double v)
{
    return QString::number(std::round(v * 1e5) / 1e5, 'g', 12);
}

} // namespace

SettingChanges editPageSettings(const TfrxReportPage &page, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("pageDialog"));
    dialog.setWindowTitle(QStringLiteral("页面设置 - %1").arg(page.name()));
    auto *form = new QFormLayout(&dialog);
    auto *paper = new QComboBox(&dialog);
    paper->setObjectName(QStringLiteral("paper"));
    for (const Paper &p : kPapers)
        paper->addItem(QString::fromLatin1(p.name), p.code);
    paper->addItem(QStringLiteral("自定义"), kCustomPaper);
    // findData gives -1 for a code the list lacks; the custom entry then stands in, which is why
    // it has to be added last.
    const int at = paper->findData(page.paperSize());
    paper->setCurrentIndex(at >= 0 ? at : paper->count() - 1);
    // Width and height as the paper lies for the orientation chosen.
    auto *width = millimetres(dialog, "paperWidth", page.paperWidth(), 5000);
    auto *height = millimetres(dialog, "paperHeight", page.paperHeight(), 5000);
    auto *portrait = new QRadioButton(QStringLiteral("纵向"), &dialog);
    auto *landscape = new QRadioButton(QStringLiteral("横向"), &dialog);
    portrait->setObjectName(QStringLiteral("portrait"));
    landscape->setObjectName(QStringLiteral("landscape"));
    // Kept until after exec() to tell whether the user turned the page.
    const bool wasLandscape = settingText(&page, QStringLiteral("Orientation")) == u"poLandscape";
    (wasLandscape ? landscape : portrait)->setChecked(true);
    // Connected only after the starting index is set, so opening the dialog does not replace the
    // page's own size with the listed one. Choosing A4 while landscape is checked gives 297 by
    // 210.
    QObject::connect(paper, &QComboBox::currentIndexChanged, &dialog, [&](int i) {
        for (const Paper &p : kPapers)
            if (p.code == paper->itemData(i).toInt()) {
                width->setValue(landscape->isChecked() ? p.height : p.width);
                height->setValue(landscape->isChecked() ? p.width : p.height);
            }
    });
    // The two radio buttons share a parent and so exclude each other; watching landscape alone
    // covers turns both ways.
    QObject::connect(landscape, &QRadioButton::toggled, &dialog, [&](bool turned) {
        const double a = width->value(), b = height->value();
        // Swaps only sides that do not yet lie as chosen: 210 by 297 becomes 297 by 210 on turning
        // to landscape, while a custom 300 by 200 stays. Both values are read beforehand, since
        // the first setValue overwrites one of them.
        if ((turned && a < b) || (!turned && a > b)) {
            width->setValue(b);
            height->setValue(a);
        }
    });
    auto *orientation = new QHBoxLayout;
    orientation->addWidget(portrait);
    orientation->addWidget(landscape);
    form->addRow(QStringLiteral("纸张(&P):"), paper);
    form->addRow(QStringLiteral("宽度:"), width);
    form->addRow(QStringLiteral("高度:"), height);
    form->addRow(QStringLiteral("方向:"), orientation);
    auto *left = millimetres(dialog, "leftMargin", page.leftMargin(), 1000);
    auto *top = millimetres(dialog, "topMargin", page.topMargin(), 1000);
    auto *right = millimetres(dialog, "rightMargin", page.rightMargin(), 1000);
    auto *bottom = millimetres(dialog, "bottomMargin", page.bottomMargin(), 1000);
    form->addRow(QStringLiteral("左边距:"), left);
    form->addRow(QStringLiteral("上边距:"), top);
    form->addRow(QStringLiteral("右边距:"), right);
    form->addRow(QStringLiteral("下边距:"), bottom);
    auto *columns = new QSpinBox(&dialog);
    columns->setObjectName(QStringLiteral("columns"));
    columns->setRange(0, 20);
    columns->setValue(page.columns());
    auto *columnWidth = millimetres(dialog, "columnWidth", page.columnWidth(), 5000);
    form->addRow(QStringLiteral("分栏数:"), columns);
    form->addRow(QStringLiteral("栏宽:"), columnWidth);
    form->addRow(ui::okCancelButtons(dialog));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    SettingChanges out;
    // A spin box shows two decimals: a value it did not change keeps all of its
    // own.
    const auto mm = [&](const QString &path, QDoubleSpinBox *box, double was) {
        // 0.005 is half of the last decimal shown. A stored 215.899 appears as 215.90, differs by
        // 0.001 and is left alone; entering 215.91 differs by 0.011 and is written.
        if (std::abs(box->value() - was) >= 0.005)
            changed(out, page, path, number(box->value()));
    };
    changed(out, page, QStringLiteral("PaperSize"), QString::number(paper->currentData().toInt()));
    mm(QStringLiteral("PaperWidth"), width, page.paperWidth());
    mm(QStringLiteral("PaperHeight"), height, page.paperHeight());
    // Compared as a flag, so a page with any text other than poLandscape counts as portrait and
    // gets a new text only when the user turns it.
    if (landscape->isChecked() != wasLandscape)
        out.append({QStringLiteral("Orientation"),
                    landscape->isChecked() ? QStringLiteral("poLandscape") : QStringLiteral("poPortrait")});
    mm(QStringLiteral("LeftMargin"), left, page.leftMargin());
    mm(QStringLiteral("TopMargin"), top, page.topMargin());
    mm(QStringLiteral("RightMargin"), right, page.rightMargin());
    mm(QStringLiteral("BottomMargin"), bottom, page.bottomMargin());
    changed(out, page, QStringLiteral("Columns"), QString::number(columns->value()));
    mm(QStringLiteral("ColumnWidth"), columnWidth, page.columnWidth());
    return out;
}

SettingChanges editBandSettings(const TfrxBand &band, const QStringList &datasets,
                                const std::function<bool(QString &expression)> &editExpression, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("bandDialog"));
    dialog.setWindowTitle(QStringLiteral("数据带 - %1").arg(band.name()));
    auto *form = new QFormLayout(&dialog);
    // Both casts give null for other kinds of band. The widget pointers below are set only under
    // the matching cast, so the code after exec() must test the same pointer before using them.
    const auto *data = qobject_cast<const TfrxDataBand *>(&band);
    const auto *group = qobject_cast<const TfrxGroupHeader *>(&band);
    QComboBox *dataset = nullptr;
    QSpinBox *rows = nullptr;
    QLineEdit *condition = nullptr;
    if (data) {
        dataset = new QComboBox(&dialog);
        dataset->setObjectName(QStringLiteral("dataset"));
        dataset->addItem(QStringLiteral("(无)"), QString());
        for (const QString &name : datasets)
            dataset->addItem(name, name);
        // A dataset name missing from the offered list is added as its own entry; otherwise the
        // band's present choice could not be shown, and accepting the dialog would lose it.
        const QString current = data->dataSetName();
        if (dataset->findData(current) < 0)
            dataset->addItem(current, current);
        dataset->setCurrentIndex(dataset->findData(current));
        rows = new QSpinBox(&dialog);
        rows->setObjectName(QStringLiteral("rowCount"));
        // Goes before setValue: a QSpinBox starts with a maximum of 99 and would cut a row count
        // of 500.
        rows->setRange(0, 1000000);
        rows->setValue(data->rowCount());
        rows->setToolTip(QStringLiteral("没有数据集时打印的行数"));
        form->addRow(QStringLiteral("数据集(&D):"), dataset);
        form->addRow(QStringLiteral("行数(&R):"), rows);
    }
    if (group) {
        condition = new QLineEdit(group->condition(), &dialog);
        condition->setObjectName(QStringLiteral("condition"));
        auto *more = new QPushButton(QStringLiteral("…"), &dialog);
        more->setObjectName(QStringLiteral("conditionEditor"));
        more->setToolTip(QStringLiteral("在表达式编辑器中编辑"));
        // The editor works on a copy, so cancelling leaves the field alone. An empty function is
        // tested first because calling one throws std::bad_function_call.
        QObject::connect(more, &QPushButton::clicked, &dialog, [&] {
            QString text = condition->text();
            if (editExpression && editExpression(text))
                condition->setText(text);
        });
        auto *row = new QHBoxLayout;
        row->addWidget(condition, 1);
        row->addWidget(more);
        form->addRow(QStringLiteral("条件(&C):"), row);
    }
    // The band keeps its height in report units; the box shows millimetres, and the result is
    // multiplied back by the same factor.
    auto *height = millimetres(dialog, "bandHeight", band.height() / kUnitsPerMm, 5000);
    form->addRow(QStringLiteral("高度:"), height);
    form->addRow(ui::okCancelButtons(dialog));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    SettingChanges out;
    if (data) {
        const QString name = dataset->currentData().toString();
        // Both settings are written together so that they name the same dataset.
        if (name != data->dataSetName()) {
            out.append({QStringLiteral("DataSet"), name});
            out.append({QStringLiteral("DataSetName"), name});
        }
        changed(out, band, QStringLiteral("RowCount"), QString::number(rows->value()));
    }
    if (group)
        changed(out, band, QStringLiteral("Condition"), condition->text());
    // Compared in millimetres, as shown, so a height of 10.004 mm displayed as 10.00 is not
    // rewritten by the conversion there and back.
    if (std::abs(height->value() - band.height() / kUnitsPerMm) >= 0.005)
        out.append({QStringLiteral("Height"), number(height->value() * kUnitsPerMm)});
    return out;
}

} // namespace mzsf::designer
