#include "TApplication.h"

#include "MessageBox.h"
#include "ProgramIcon.h"
#include "QtTranslations.h"
#include "TForm.h"
#include "com/Com.h"
#include "component/ErrorHook.h"
#include "core/Exceptions.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

namespace mzsf {

namespace {

TApplication *g_application = nullptr;

// The toolkit's application; every failure that escapes the handling of an event ends here
// and goes to the standard error display, so the toolkit never sees an exception.
class QtApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            show(e);
        } catch (...) {
            show(Exception(QStringLiteral("Unknown failure")));
        }
        return false;
    }

private:
    static void show(const std::exception &e)
    {
        try {
            if (g_application)
                g_application->handleException(e);
        } catch (...) {
            // A failure of the display itself has nowhere else to go.
        }
    }
};

// While the toolkit's application is made, its messages are held back: without a display
// the toolkit would end the process with advice about reinstalling and an abort. One line
// that says what is missing, and exit code 1, serve the user better.
struct HeldMessage {
    QtMsgType type;
    QString text;
};
QList<HeldMessage> *g_heldMessages = nullptr;
// Start-up work on other threads may report while the application is being made.
std::mutex g_heldMutex;
QtMessageHandler g_previousHandler = nullptr;
QByteArray g_programName;

void holdToolkitMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    std::lock_guard lock(g_heldMutex);
    if (type == QtFatalMsg) {
        // Only a missing display is reported as such; any other failure of the toolkit (a
        // broken plugin, say) shows what the toolkit said.
        bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        if (g_heldMessages)
            for (const HeldMessage &m : std::as_const(*g_heldMessages))
                noDisplay =
                    noDisplay || m.text.contains(QLatin1String("could not connect to display"), Qt::CaseInsensitive);
        if (noDisplay) {
            std::fprintf(stderr, "%s: needs a graphical session; no display could be opened.\n",
                         g_programName.constData());
        } else {
            if (g_heldMessages)
                for (const HeldMessage &m : std::as_const(*g_heldMessages))
                    std::fprintf(stderr, "%s: %s\n", g_programName.constData(), qPrintable(m.text));
            std::fprintf(stderr, "%s: %s\n", g_programName.constData(), qPrintable(text));
        }
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_heldMessages)
        g_heldMessages->append({type, text});
}

std::unique_ptr<QApplication> makeToolkitApplication(int &argc, char **argv, const QString &programName)
{
    QList<HeldMessage> held;
    g_heldMessages = &held;
    g_programName = programName.toLocal8Bit();
    g_previousHandler = qInstallMessageHandler(holdToolkitMessage);
    auto app = std::make_unique<QtApplication>(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    {
        std::lock_guard lock(g_heldMutex);
        g_heldMessages = nullptr;
    }
    for (const HeldMessage &m : std::as_const(held)) {
        if (g_previousHandler)
            g_previousHandler(m.type, QMessageLogContext(), m.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(m.text));
    }
    return app;
}

QString fileNameOf(const QString &path)
{
    // Either separator, so that names written for the original platform work too.
    int cut = int(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')));
    return path.mid(cut + 1);
}

} // namespace

QString applicationTitleFromPath(const QString &path)
{
    QString name = fileNameOf(path);
    int dot = int(name.indexOf(u'.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString errorDisplayText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString startupFailureText(const QString &className, const QString &module, quintptr codeAddress,
                           const QString &message)
{
    QString stop = (!message.isEmpty() && !message.endsWith(u'.')) ? QStringLiteral(".") : QString();
    QString address = QStringLiteral("%1").arg(quint64(codeAddress) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("Exception %1 in module %2 at %3.\r\n%4%5\r\n")
        .arg(className, module, address, message, stop);
}

QString exceptionClassName(const std::exception &e)
{
    if (auto *ours = dynamic_cast<const Exception *>(&e))
        return QString::fromLatin1(ours->className());
    int status = 0;
    const char *raw = typeid(e).name();
    char *demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : raw);
    std::free(demangled);
    int colon = int(name.lastIndexOf(QLatin1String("::")));
    return colon >= 0 ? name.mid(colon + 2) : name;
}

QString exceptionMessage(const std::exception &e)
{
    if (auto *ours = dynamic_cast<const Exception *>(&e))
        return ours->message();
    return QString::fromLocal8Bit(e.what());
}

QString startupFailureText(const std::exception &e, const QString &module)
{
    quintptr address = 0;
    if (auto *ours = dynamic_cast<const Exception *>(&e))
        address = ours->codeAddress();
    return startupFailureText(exceptionClassName(e), module, address, exceptionMessage(e));
}

void showStartupFailure(const std::exception &e)
{
    // Our code is linked into the executable, so the module is the executable itself.
    QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (module.isEmpty() && g_application)
        module = fileNameOf(g_application->exeName());
    MessageBoxRequest box;
    box.caption = QStringLiteral("Application Error");
    box.text = startupFailureText(e, module);
    box.icon = QMessageBox::Critical;
    box.buttons = QMessageBox::Ok;
    showMessageBox(box);
}

TApplication::TApplication(int &argc, char **argv) : TComponent(nullptr)
{
    g_application = this;
    m_exeName = argc > 0 && argv && argv[0] ? QString::fromLocal8Bit(argv[0]) : QString();
    if (QCoreApplication::instance()) {
        // Tests create the toolkit's application themselves.
        if (m_exeName.isEmpty())
            m_exeName = QCoreApplication::applicationFilePath();
    } else {
        // Window definitions are laid out in screen pixels and scale themselves by the
        // screen's resolution (TForm::scaleTo); the toolkit's own scaling would scale the
        // window's stored place and size as well, and everything twice.
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        m_qt = makeToolkitApplication(argc, argv, applicationTitleFromPath(m_exeName));
        m_qt->setQuitOnLastWindowClosed(false);
    }
    if (!QCoreApplication::applicationFilePath().isEmpty())
        m_exeName = QCoreApplication::applicationFilePath();
    // Qt's own texts (standard buttons, dialogs) in simplified Chinese from the first box on.
    ui::installChineseQtTranslation();
    setTitle(applicationTitleFromPath(m_exeName));
    // The same pictures the desktop's menu shows (installed into the icon theme), each size
    // drawn for its own size.
    QApplication::setWindowIcon(programIcon());
    setExceptionHandler([this](const std::exception &e) { handleException(e); });
}

TApplication::~TApplication()
{
    // Forms first, then the finalisation steps, then the toolkit.
    destroyComponents();
    m_mainForm = nullptr;
    while (!m_exitProcs.isEmpty())
        m_exitProcs.takeLast()();
    setExceptionHandler({});
    m_qt.reset();
    if (g_application == this)
        g_application = nullptr;
}

TApplication *TApplication::instance()
{
    return g_application;
}

void TApplication::setTitle(const QString &title)
{
    m_title = title;
    QCoreApplication::setApplicationName(title);
    QGuiApplication::setDesktopFileName(title);
}

void TApplication::addInitProc(std::function<void()> proc)
{
    m_initProcs.append(std::move(proc));
}

void TApplication::addExitProc(std::function<void()> proc)
{
    m_exitProcs.append(std::move(proc));
}

void TApplication::initialize()
{
    if (m_initialized)
        return;
    m_initialized = true;
    for (const auto &proc : std::as_const(m_initProcs))
        proc();
}

void TApplication::setMainForm(TForm *form)
{
    if (m_mainForm)
        m_mainForm->removeFreeNotification(this);
    m_mainForm = form;
    if (form)
        form->freeNotification(this);
}

void TApplication::notification(TComponent *component)
{
    if (component == m_mainForm)
        m_mainForm = nullptr;
}

void TApplication::run()
{
    m_terminated = false;
    if (m_mainForm)
        m_mainForm->show();
    if (!m_terminated)
        QApplication::exec();
}

int TApplication::execute(const std::function<void(TApplication &)> &createForms)
{
    try {
        initialize();
        createForms(*this);
        run();
    } catch (const std::exception &e) {
        showStartupFailure(e);
        return 1;
    }
    return 0;
}

void TApplication::terminate()
{
    m_terminated = true;
    QCoreApplication::quit();
}

void TApplication::handleException(const std::exception &e)
{
    showException(e);
}

void TApplication::showException(const std::exception &e)
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (dynamic_cast<const EAbort *>(&e))
        return;
    MessageBoxRequest box;
    box.caption = m_title;
    box.text = errorDisplayText(exceptionMessage(e));
    box.icon = QMessageBox::Critical;
    box.buttons = QMessageBox::Ok;
    showMessageBox(box);
}

void installComSupport(TApplication &application)
{
    application.addInitProc([&application] {
        // A failure is not reported here; the first COM object then fails to be created.
        if (com::CoInitialize() >= 0)
            application.addExitProc([] { com::CoUninitialize(); });
    });
}

} // namespace mzsf
