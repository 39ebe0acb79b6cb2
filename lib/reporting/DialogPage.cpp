/*
 * Turns the text entered for a dialog control into that control's own state, through its
 * takeValue: text, lines, an item index, a check mark or a day number. It also keeps the single
 * slot holding the function that shows a dialog page, which setDialogHandler fills and
 * dialogHandler reads. Pages and controls start with the same default font.
 */
#include "reporting/DialogPage.h"

#include "core/Variant.h"

#include <QDate>

namespace mzsf::reporting {

namespace {

DialogHandler &handlerSlot()
{
    static DialogHandler handler;
    return handler;
}

// The dialogs' face as the files' default names it: Tahoma 8 pt at 96 dpi.
void dialogFont(TFont *f)
{
    f->setName(QStringLiteral("Tahoma"));
    // 8 pt × 96 / 72 = 10.67 pixels, rounded to 11; the minus sign means character height without
    // the leading.
    f->setHeight(-11);
    f->setColor(0);
}

} // namespace

// Only three results stop the report, so mrNone, mrClose and mrNoToAll let it go on.
bool dialogGoesOn(int modalResult)
{
    return modalResult != TfrxModalResult::mrCancel && modalResult != TfrxModalResult::mrAbort &&
           modalResult != TfrxModalResult::mrNo;
}

DialogHandler setDialogHandler(DialogHandler handler)
{
    // After the swap the parameter holds the previous handler, so a caller can put it back later.
    std::swap(handler, handlerSlot());
    return handler;
}

const DialogHandler &dialogHandler()
{
    return handlerSlot();
}

TfrxDialogPage::TfrxDialogPage(TComponent *owner) : TfrxPage(owner), m_font(new TFont(this))
{
    dialogFont(m_font);
}

QList<TfrxDialogControl *> TfrxDialogPage::controls() const
{
    QList<TfrxDialogControl *> out;
    for (TfrxComponent *c : objects())
        if (auto *control = qobject_cast<TfrxDialogControl *>(c))
            out << control;
    return out;
}

bool TfrxDialogPage::acceptsChild(const TfrxComponent *child) const
{
    return qobject_cast<const TfrxDialogControl *>(child) != nullptr;
}

TfrxDialogControl::TfrxDialogControl(TComponent *owner) : TfrxComponent(owner), m_font(new TFont(this))
{
    dialogFont(m_font);
}

bool TfrxTextControl::takeValue(const QString &text)
{
    m_text = text;
    return true;
}

TfrxMemoControl::TfrxMemoControl(TComponent *owner) : TfrxDialogControl(owner), m_lines(new TStrings(this)) {}

QString TfrxMemoControl::text() const
{
    return m_lines->strings().join(QLatin1String("\r\n"));
}

void TfrxMemoControl::setText(const QString &v)
{
    m_lines->setText(v);
}

bool TfrxMemoControl::takeValue(const QString &text)
{
    setText(text);
    return true;
}

TfrxComboBoxControl::TfrxComboBoxControl(TComponent *owner) : TfrxTextControl(owner), m_items(new TStrings(this)) {}

bool TfrxComboBoxControl::takeValue(const QString &text)
{
    // The first exact, case-sensitive match wins, and -1 means none. The index must be set first,
    // because the next statement tests it: with items A and B, the text C leaves a csDropDownList
    // empty but stays in a csDropDown.
    setItemIndex(int(m_items->strings().indexOf(text)));
    // A list that offers only its items shows none for a text that is not one of them.
    setText(m_style == csDropDownList && m_itemIndex < 0 ? QString() : text);
    return true;
}

void TfrxComboBoxControl::loaded()
{
    TfrxTextControl::loaded();
    // The setters do not link index and text, so a stored index gets its text here; a stored text
    // wins, and an index out of range changes nothing.
    if (text().isEmpty() && m_itemIndex >= 0 && m_itemIndex < m_items->count())
        setText((*m_items)[m_itemIndex]);
}

bool TfrxCheckControl::takeValue(const QString &text)
{
    const QString t = text.trimmed();
    m_checked = t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1") ||
                t.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 || t == QStringLiteral("是");
    return true;
}

TfrxDateEditControl::TfrxDateEditControl(TComponent *owner) : TfrxDialogControl(owner)
{
    // A new date box shows today.
    m_date = std::floor(dayNumberFromDateTime(QDateTime(QDate::currentDate(), QTime())));
}

bool TfrxDateEditControl::takeValue(const QString &text)
{
    const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
    // Text that is no valid date, such as 2024-02-30, leaves the earlier date in place.
    if (d.isValid())
        m_date = std::floor(dayNumberFromDateTime(QDateTime(d, QTime())));
    return true;
}

} // namespace mzsf::reporting
