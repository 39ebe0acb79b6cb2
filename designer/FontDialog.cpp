/*
 * Edits a FontChoice through a name box, a size box and four style boxes. The constructor fills
 * them from the initial value, choice() reads them back, and updateSample() redraws the sample
 * from choice() whenever one changes. Sizes are shown in points but stored as pixel heights at 96
 * dpi, and a name or size that cannot be used falls back to the initial one.
 */
#include "FontDialog.h"

#include "reporting/ReportFonts.h"
#include "ui/DialogButtons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace mzsf::designer {

namespace {

// The sign is dropped and four significant digits are kept: -14 gives "10.5", -13 gives "9.75".
QString pointsText(int height)
{
    // Points at 96 dpi; a positive height is a cell height, shown as it is.
    return QString::number(std::abs(height) * 72.0 / 96.0, 'g', 4);
}

} // namespace

FontDialog::FontDialog(const FontChoice &initial, QWidget *parent) : QDialog(parent), m_initial(initial)
{
    setObjectName(QStringLiteral("fontDialog"));
    setWindowTitle(QStringLiteral("字体"));
    auto *form = new QFormLayout(this);

    m_name = new QComboBox(this);
    m_name->setObjectName(QStringLiteral("fontName"));
    m_name->setEditable(true);
    m_name->setInsertPolicy(QComboBox::NoInsert);
    // The report's own name first: it is what the file keeps, whichever face
    // draws it here.
    QStringList names{initial.name};
    for (const char *common : {"宋体", "黑体", "楷体", "仿宋", "微软雅黑", "Arial", "Times New Roman", "Courier New"})
        names << QString::fromUtf8(common);
    names << QFontDatabase::families();
    // Keeps the first of equal names, so the report's own stays on top; an empty one is dropped
    // next.
    names.removeDuplicates();
    names.removeAll(QString());
    m_name->addItems(names);
    m_name->setCurrentText(initial.name);
    form->addRow(QStringLiteral("字体(&F):"), m_name);

    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("fontSize"));
    m_size->setEditable(true);
    m_size->setInsertPolicy(QComboBox::NoInsert);
    for (int pt : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        m_size->addItem(QString::number(pt));
    // Kept as text because choice() compares it with the box to tell whether the size was edited.
    m_initialSize = pointsText(initial.height);
    m_size->setCurrentText(m_initialSize);
    form->addRow(QStringLiteral("字号(&S):"), m_size);

    auto *styles = new QHBoxLayout;
    const char *captions[4] = {"粗体(&B)", "斜体(&I)", "下划线(&U)", "删除线(&K)"};
    const char *names4[4] = {"fontBold", "fontItalic", "fontUnderline", "fontStrikeOut"};
    for (int i = 0; i < 4; ++i) {
        m_style[i] = new QCheckBox(QString::fromUtf8(captions[i]), this);
        m_style[i]->setObjectName(QLatin1String(names4[i]));
        // Set before connecting: toggled would otherwise run updateSample() while later boxes and
        // the sample do not exist yet.
        m_style[i]->setChecked(initial.styles & (1 << i));
        styles->addWidget(m_style[i]);
        connect(m_style[i], &QCheckBox::toggled, this, &FontDialog::updateSample);
    }
    form->addRow(QStringLiteral("字形:"), styles);

    m_sample = new QLabel(QStringLiteral("门诊收费 AaBbYyZz 123"), this);
    m_sample->setMinimumHeight(60);
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setFrameShape(QFrame::StyledPanel);
    form->addRow(m_sample);
    connect(m_name, &QComboBox::currentTextChanged, this, &FontDialog::updateSample);
    connect(m_size, &QComboBox::currentTextChanged, this, &FontDialog::updateSample);

    auto *buttons = ui::okCancelButtons(*this);
    form->addRow(buttons);
    // The boxes were filled before their signals were connected, so the first drawing is asked for
    // here.
    updateSample();
}

FontChoice FontDialog::choice() const
{
    FontChoice c = m_initial;
    const QString name = m_name->currentText().trimmed();
    if (!name.isEmpty())
        c.name = name;
    const QString size = m_size->currentText().trimmed();
    bool ok = false;
    // A typed 10.5 becomes 14 pixels, stored as -14, negative meaning character height. Text that
    // is no number, or not above zero, leaves the height alone.
    const double pt = size.toDouble(&ok);
    // An untouched size keeps its stored height, whichever way it was stored.
    if (size != m_initialSize && ok && pt > 0)
        c.height = -int(std::lround(pt * 96 / 72));
    // Rebuilt from the boxes alone: bold with underline gives 1 | 4 = 5.
    c.styles = 0;
    for (int i = 0; i < 4; ++i)
        if (m_style[i]->isChecked())
            c.styles |= 1 << i;
    return c;
}

void FontDialog::updateSample()
{
    const FontChoice c = choice();
    // Drawn with the faces the page draws this name with.
    QFont f;
    f.setFamilies(reporting::fallbackFamilies(c.name));
    // Qt refuses a pixel size of zero, hence the minimum of 1.
    f.setPixelSize(std::max(1, std::abs(c.height)));
    f.setBold(c.styles & 1);
    f.setItalic(c.styles & 2);
    f.setUnderline(c.styles & 4);
    f.setStrikeOut(c.styles & 8);
    m_sample->setFont(f);
}

} // namespace mzsf::designer
