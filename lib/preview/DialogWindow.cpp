/*
 * Makes a Qt widget for each control of a dialog page that it has a widget for, and runs the page
 * as a modal window. Input travels from a widget's signal into the control object and then,
 * through event(), to the script's handler; refresh() carries the control objects' state back to
 * the widgets once the handler has succeeded. m_refreshing marks that way back, so that it is not
 * taken for input. showDialogPage runs the opening handlers before the modal loop and skips the
 * loop when one fails.
 */
#include "preview/DialogWindow.h"

#include "core/Variant.h"
#include "ui/TControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>
#include <vector>

namespace mzsf::preview {

using namespace mzsf::reporting;

namespace {

DialogShownHook g_shownHook;

// A day number without a valid date shows as today, because QDateEdit ignores an invalid date. The
// control object keeps its own number until the user picks a date.
QDate dateOf(double dayNumber)
{
    const QDate d = dateTimeFromDayNumber(dayNumber).date();
    return d.isValid() ? d : QDate::currentDate();
}

// The null QTime makes the QDateTime start at midnight; floor drops any fraction left, towards the
// earlier day for negative numbers too.
double dayOf(QDate d)
{
    return std::floor(dayNumberFromDateTime(QDateTime(d, QTime())));
}

// Holds the page and the run by reference, so both must outlive the window. The widgets are its
// children and go with it.
class DialogWindow : public QDialog {
public:
    DialogWindow(TfrxDialogPage &page, DialogRun &run) : m_page(page), m_run(run)
    {
        setWindowTitle(page.caption());
        setFont(fontToQFont(*page.font()));
        setModal(true);
        const double w = page.clientWidth() > 0 ? page.clientWidth() : page.width();
        const double h = page.clientHeight() > 0 ? page.clientHeight() : page.height();
        // For example, a client width of 312.5 gives 313 pixels, and a height of 30 is raised to
        // 40.
        setFixedSize(std::max(80, int(std::lround(w))), std::max(40, int(std::lround(h))));
        for (TfrxDialogControl *c : page.controls())
            add(c);
        // The widgets get their texts and states here; add() only creates and connects them.
        refresh();
    }

    // The page's OnShow and OnActivate, before the window comes up; false when one failed.
    bool opening() { return event(m_page.onShow(), &m_page) && event(m_page.onActivate(), &m_page); }

    // Esc and the window's close button arrive here. Closing through done() makes exec() return
    // the page's own cancel code instead of QDialog::Rejected.
    void reject() override { done(TfrxModalResult::mrCancel); }

private:
    // add() picks the widget's class by the control's class, and refresh() relies on that match:
    // it finds the widget's type first and then uses the cast control without a null check.
    struct Pair {
        TfrxDialogControl *control;
        QWidget *widget;
    };

    // Runs a handler, shows what it changed, and closes the window when it failed
    // or set the page's ModalResult.
    bool event(const QString &handler, QObject *sender)
    {
        // Without a handler nothing can have changed the controls, so the refresh is skipped as
        // well.
        if (handler.isEmpty())
            return true;
        if (!m_run.event(handler, sender)) {
            done(TfrxModalResult::mrCancel);
            return false;
        }
        // Before the ModalResult is looked at, so the widgets match the controls even when the
        // window closes next.
        refresh();
        if (m_page.modalResult() != TfrxModalResult::mrNone)
            done(m_page.modalResult());
        // True means that the handler did not fail; the window may already be closed by the page's
        // ModalResult.
        return true;
    }

    void add(TfrxDialogControl *c)
    {
        QWidget *w = nullptr;
        if (auto *label = qobject_cast<TfrxLabelControl *>(c)) {
            auto *l = new QLabel(this);
            l->setWordWrap(label->wordWrap());
            w = l;
        } else if (auto *edit = qobject_cast<TfrxEditControl *>(c)) {
            auto *e = new QLineEdit(this);
            // "#0", the stored form of no character, shows the text.
            if (!edit->passwordChar().isEmpty() && edit->passwordChar() != QLatin1String("#0"))
                e->setEchoMode(QLineEdit::Password);
            if (edit->maxLength() > 0)
                e->setMaxLength(edit->maxLength());
            // textEdited comes from the user's typing alone and not from setText, so this needs no
            // m_refreshing check, unlike the memo's textChanged.
            connect(e, &QLineEdit::textEdited, this, [this, edit](const QString &t) {
                edit->setText(t);
                event(edit->onChange(), edit);
            });
            w = e;
        } else if (auto *memo = qobject_cast<TfrxMemoControl *>(c)) {
            auto *m = new QPlainTextEdit(this);
            m->setLineWrapMode(memo->wordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
            connect(m, &QPlainTextEdit::textChanged, this, [this, memo, m] {
                if (m_refreshing)
                    return;
                memo->setText(m->toPlainText());
                event(memo->onChange(), memo);
            });
            w = m;
        } else if (auto *combo = qobject_cast<TfrxComboBoxControl *>(c)) {
            auto *b = new QComboBox(this);
            b->setEditable(combo->style() != TfrxComboBoxControl::csDropDownList);
            // Filled before the signal is connected: the first item added to an empty combo box
            // becomes current, which would otherwise be stored as the user's choice and run
            // OnChange.
            b->addItems(combo->items()->strings());
            connect(b, &QComboBox::currentTextChanged, this, [this, combo, b](const QString &t) {
                if (m_refreshing)
                    return;
                combo->setText(t);
                // Typed text that is no item gives -1. With the items A and B, "B" stores index 1
                // and "Bx" stores -1, while the text keeps what was typed.
                combo->setItemIndex(b->findText(t, Qt::MatchExactly));
                event(combo->onChange(), combo);
            });
            w = b;
        } else if (auto *check = qobject_cast<TfrxCheckControl *>(c)) {
            QAbstractButton *b = qobject_cast<TfrxRadioButtonControl *>(c)
                                     ? static_cast<QAbstractButton *>(new QRadioButton(this))
                                     : new QCheckBox(this);
            // Radio buttons of one parent exclude each other, so a click toggles two of them and
            // both control objects are updated here. OnClick hangs on clicked instead, which comes
            // after toggled and only from the button clicked, so the handler sees the new states
            // and runs once.
            connect(b, &QAbstractButton::toggled, this, [this, check](bool on) {
                if (!m_refreshing)
                    check->setChecked(on);
            });
            connect(b, &QAbstractButton::clicked, this, [this, check] { event(check->onClick(), check); });
            w = b;
        } else if (auto *date = qobject_cast<TfrxDateEditControl *>(c)) {
            auto *d = new QDateEdit(this);
            d->setCalendarPopup(true);
            d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
            connect(d, &QDateEdit::dateChanged, this, [this, date](QDate value) {
                if (m_refreshing)
                    return;
                date->setDate(dayOf(value));
                event(date->onChange(), date);
            });
            w = d;
        } else if (auto *button = qobject_cast<TfrxButtonControl *>(c)) {
            auto *b = new QPushButton(this);
            b->setDefault(button->isDefault());
            // Push buttons in a dialog are auto-default otherwise, and the focused one would take
            // Enter from the button the page marks as default.
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, [this, button] {
                // On failure event() has already closed the window with mrCancel, which the
                // button's own result must not replace.
                if (!event(button->onClick(), button))
                    return;
                if (button->modalResult() != TfrxModalResult::mrNone)
                    done(button->modalResult());
            });
            w = b;
        }
        if (!w)
            return;
        w->setObjectName(c->name());
        // Otherwise the widget inherits the page's font, set on the window in the constructor.
        if (!c->parentFont())
            w->setFont(fontToQFont(*c->font()));
        w->setGeometry(int(std::lround(c->left())), int(std::lround(c->top())), int(std::lround(c->width())),
                       int(std::lround(c->height())));
        // Labels and buttons take no other click; the rest run OnClick when clicked
        // into.
        if (!qobject_cast<TfrxButtonControl *>(c) && !qobject_cast<TfrxCheckControl *>(c) && !c->onClick().isEmpty())
            w->installEventFilter(this);
        m_pairs.push_back({c, w});
    }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // The handler runs before the widget treats the release itself, and the event is then
        // passed on. event() may call refresh(), which walks m_pairs too but does not resize it,
        // so this loop stays valid.
        if (e->type() == QEvent::MouseButtonRelease)
            for (const Pair &p : m_pairs)
                if (p.widget == watched)
                    event(p.control->onClick(), p.control);
        return QDialog::eventFilter(watched, e);
    }

    // The widgets from the control objects.
    void refresh()
    {
        m_refreshing = true;
        for (const Pair &p : m_pairs) {
            TfrxDialogControl *c = p.control;
            // Blocks this widget only. Checking one radio button unchecks another whose signals
            // are not blocked; m_refreshing stops that one.
            const QSignalBlocker block(p.widget);
            p.widget->setVisible(c->visible());
            p.widget->setEnabled(c->enabled());
            p.widget->setToolTip(c->hint());
            if (auto *l = qobject_cast<QLabel *>(p.widget)) {
                l->setText(c->caption());
                const auto a = qobject_cast<TfrxLabelControl *>(c)->alignment();
                l->setAlignment((a == TfrxLabelControl::taRightJustify ? Qt::AlignRight
                                 : a == TfrxLabelControl::taCenter     ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft) |
                                Qt::AlignTop);
            } else if (auto *e = qobject_cast<QLineEdit *>(p.widget)) {
                auto *edit = qobject_cast<TfrxEditControl *>(c);
                // Set only when different: this also runs after each keystroke with an OnChange
                // handler, and setText would move the cursor to the end and drop the undo history.
                if (e->text() != edit->text())
                    e->setText(edit->text());
                e->setReadOnly(edit->readOnly());
            } else if (auto *m = qobject_cast<QPlainTextEdit *>(p.widget)) {
                auto *memo = qobject_cast<TfrxMemoControl *>(c);
                if (m->toPlainText() != memo->text())
                    m->setPlainText(memo->text());
                m->setReadOnly(memo->readOnly());
            } else if (auto *b = qobject_cast<QComboBox *>(p.widget)) {
                auto *combo = qobject_cast<TfrxComboBoxControl *>(c);
                if (b->count() != combo->items()->count()) {
                    b->clear();
                    b->addItems(combo->items()->strings());
                }
                // A valid index wins over the text. With three items, index -1 and the text of the
                // second item, this gives 1; a text not in the list gives -1, which selects
                // nothing.
                const int at = combo->itemIndex() >= 0 && combo->itemIndex() < b->count() ? combo->itemIndex()
                                                                                          : b->findText(combo->text());
                b->setCurrentIndex(at);
                // After setCurrentIndex, which puts the item's text, or nothing for -1, into the
                // edit field.
                if (b->isEditable())
                    b->setEditText(combo->text());
            } else if (auto *d = qobject_cast<QDateEdit *>(p.widget)) {
                d->setDate(dateOf(qobject_cast<TfrxDateEditControl *>(c)->date()));
            } else if (auto *button = qobject_cast<QAbstractButton *>(p.widget)) {
                button->setText(c->caption());
                if (auto *check = qobject_cast<TfrxCheckControl *>(c))
                    button->setChecked(check->checked());
            }
        }
        m_refreshing = false;
    }

    TfrxDialogPage &m_page;
    DialogRun &m_run;
    std::vector<Pair> m_pairs;
    bool m_refreshing = false;
};

} // namespace

// Returns the hook that was set before, so that the caller can put it back.
DialogShownHook setDialogShownHook(DialogShownHook hook)
{
    std::swap(hook, g_shownHook);
    return hook;
}

int showDialogPage(TfrxDialogPage &page, DialogRun &run)
{
    // The window has no parent, so it is deleted below. The QPointer turns null if something
    // deletes it earlier, and deleting null does nothing.
    QPointer<DialogWindow> window = new DialogWindow(page, run);
    int result = TfrxModalResult::mrCancel;
    if (window->opening()) {
        if (g_shownHook) {
            DialogShownHook hook = g_shownHook;
            // The zero timer fires only when an event loop runs, which is the one exec() starts
            // below. The hook is copied, so replacing g_shownHook meanwhile does not affect this
            // dialog.
            QTimer::singleShot(0, window, [window, hook] {
                if (window)
                    hook(*window);
            });
        }
        window->setWindowModality(Qt::ApplicationModal);
        result = window->exec();
    }
    delete window;
    return result;
}

} // namespace mzsf::preview
