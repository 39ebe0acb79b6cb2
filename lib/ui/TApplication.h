#pragma once

#include "component/TComponent.h"

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <new>

class QApplication;

namespace mzsf {

class TForm;

// The application title for an executable: the directory dropped, the name cut at its first
// ".", every character after the first lower-cased (REPORT.EXE gives "Report").
QString applicationTitleFromPath(const QString &path);

// The standard error display's text: a "." is appended when the message's last character
// sorts after "." (every letter, digit and Chinese character does; blanks, line breaks and
// "!" to "." do not).
QString errorDisplayText(const QString &message);

// The start-up failure box's text, "Exception %s in module %s at %p.\r\n%s%s\r\n": class
// name, module file name, code address in eight upper-case hex digits, message, and "."
// unless the message is empty or already ends with one.
QString startupFailureText(const QString &className, const QString &module, quintptr codeAddress,
                           const QString &message);
QString startupFailureText(const std::exception &e, const QString &module);
// Shows the "Application Error" box for a failure that escaped start-up.
void showStartupFailure(const std::exception &e);

// The class name and message of any failure, ours or the standard library's.
QString exceptionClassName(const std::exception &e);
QString exceptionMessage(const std::exception &e);

// The application object: owns the toolkit's application and the forms, holds the title,
// runs the message loop and shows failures that reach it.
class TApplication : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Title READ title WRITE setTitle)

public:
    // Creates the toolkit's application; the title comes from the executable's name.
    TApplication(int &argc, char **argv);
    // Destroys the forms, runs the registered finalisation steps, then ends the toolkit.
    ~TApplication() override;

    static TApplication *instance();

    QString title() const { return m_title; }
    // Also the application name the desktop shows (the window class of task bars).
    void setTitle(const QString &title);
    // Full path of the executable.
    QString exeName() const { return m_exeName; }

    // Steps that run once in initialize() (COM support registers one), and steps that run
    // at the end, last registered first.
    void addInitProc(std::function<void()> proc);
    void addExitProc(std::function<void()> proc);
    void initialize();

    // Creates a form owned by the application into ref, which points to it while it is
    // being built and is null again when building fails; the first form becomes the main
    // form.
    template <typename T> void createForm(T *&ref)
    {
        void *memory = ::operator new(sizeof(T));
        ref = static_cast<T *>(memory);
        try {
            new (memory) T(this);
        } catch (...) {
            ref = nullptr;
            ::operator delete(memory);
            throw;
        }
        if (!m_mainForm)
            setMainForm(ref);
    }
    TForm *mainForm() const { return m_mainForm; }
    void setMainForm(TForm *form);

    // Shows the main form and handles messages until told to terminate.
    void run();
    // The program's course: initialise, create the forms, run the loop. Returns the exit
    // code: 0 after the main form was closed, 1 after a failure escaped start-up and was
    // shown in the start-up failure box.
    int execute(const std::function<void(TApplication &)> &createForms);
    void terminate();
    bool terminated() const { return m_terminated; }

    // Standard error display of a failure that reached the application.
    void handleException(const std::exception &e);
    void showException(const std::exception &e);

    QApplication *qtApplication() const { return m_qt.get(); }

protected:
    void notification(TComponent *component) override;

private:
    std::unique_ptr<QApplication> m_qt;
    QString m_title;
    QString m_exeName;
    TForm *m_mainForm = nullptr;
    QList<std::function<void()>> m_initProcs;
    QList<std::function<void()>> m_exitProcs;
    bool m_initialized = false;
    bool m_terminated = false;
};

// COM support for the GUI thread: CoInitialize as an initialisation step of the application,
// CoUninitialize at its end when the call succeeded.
void installComSupport(TApplication &application);

} // namespace mzsf
