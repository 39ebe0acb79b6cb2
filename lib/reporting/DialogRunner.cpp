/*
 * Shows the visible dialog pages one after another and records the values of their controls, or
 * writes recorded values back without showing anything. While a dialog is up, its script handlers
 * go through Run, which holds back their exceptions as a flag. A failure or a refusal ends the run
 * with StopRun once the dialog has returned.
 */
#include "reporting/DialogPage.h"
#include "reporting/PageBuilder_p.h"

#include "core/Exceptions.h"

#include <QMetaProperty>

namespace mzsf::reporting {

namespace {

// The script's handlers while a dialog is up; a failure is collected and closes the dialog.
class Run : public DialogRun {
public:
    explicit Run(Engine::State &st) : m_st(st) {}
    bool failed() const { return m_failed; }

    // Listed exceptions do not pass through the user interface's dialog code; showDialogs throws
    // in their place later. After one failure no further handler runs.
    bool event(const QString &handler, QObject *sender) override
    {
        if (m_failed)
            return false;
        try {
            m_st.current = qobject_cast<TfrxComponent *>(sender);
            m_st.event(handler, sender);
            return true;
        } catch (const StopRun &) {
        } catch (const StopPass &) {
            // Engine.StopReport before anything was built.
        } catch (const EAbort &) {
        } catch (const ScriptError &e) {
            m_st.report.addError(e.line() > 0 ? QStringLiteral("%1 (%2)").arg(e.message(), e.position()) : e.message());
        } catch (const Exception &e) {
            m_st.report.addError(e.message());
        } catch (const std::exception &e) {
            m_st.report.addError(QString::fromLocal8Bit(e.what()));
        }
        // Reached only from a catch; the three stop exceptions fail the run without adding an
        // error message.
        m_failed = true;
        return false;
    }

private:
    Engine::State &m_st;
    bool m_failed = false;
};

} // namespace

void Engine::State::showDialogs()
{
    // The stored property number is an index into the control's own meta-object, so it fits only
    // the class it was read from.
    if (report.reuseEnteredValues()) {
        for (const TfrxReport::EnteredValue &v : std::as_const(report.enteredValues()))
            if (v.control)
                v.control->metaObject()->property(v.property).write(v.control, v.value);
        return;
    }
    report.enteredValues().clear();
    for (TfrxPage *p : report.pages()) {
        auto *page = qobject_cast<TfrxDialogPage *>(p);
        if (!page || !page->visible())
            continue;
        if (page->controls().isEmpty()) {
            // Nothing to fill in and no button to close it by: the report goes on
            // without it.
            report.addError(QStringLiteral("%1: 对话框页里没有控件, 不显示").arg(page->name()));
            continue;
        }
        const DialogHandler &show = dialogHandler();
        if (!show)
            continue;
        Run run(*this);
        // Clears the result of an earlier showing, since a set result closes the dialog.
        page->setModalResult(TfrxModalResult::mrNone);
        const int result = show(*page, run);
        // Tested before the result, so a failed script is not recorded as a cancelled dialog.
        if (run.failed())
            throw StopRun{};
        if (!dialogGoesOn(result)) {
            // Refusing a later page also drops what was recorded from the pages before it.
            report.enteredValues().clear();
            report.setDialogCancelled(true);
            throw StopRun{};
        }
        for (TfrxDialogControl *c : page->controls()) {
            const QMetaObject *meta = c->metaObject();
            // Starts at 0 to include inherited properties. Object pointers such as Font are left
            // out, yet a memo's lines are kept through its writable Text.
            for (int i = 0; i < meta->propertyCount(); ++i) {
                const QMetaProperty prop = meta->property(i);
                if (prop.isWritable() && !(prop.metaType().flags() & QMetaType::PointerToQObject) &&
                    qstrcmp(prop.name(), "Name") != 0)
                    report.enteredValues().append({c, i, prop.read(c)});
            }
        }
    }
}

} // namespace mzsf::reporting
