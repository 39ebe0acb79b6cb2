/*
 * These tests follow a failure from the throw to the box it produces. showException() and
 * handleCurrentException() lead to the error display, while an exception escaping execute()'s
 * callback gives the startup box instead. A MessageBoxRecorder is put up before code that may
 * fail, and the tests then read the collected requests from it. The text rules for both boxes and
 * for the application title are checked as plain input and output pairs. The forms near the end
 * supply a constructor that throws, a main form that closes itself and a click handler that
 * throws.
 */
#include "ui/MessageBox.h"
#include "ui/TApplication.h"
#include "ui/TButton.h"
#include "ui/TForm.h"

#include "component/ErrorHook.h"
#include "core/Exceptions.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace mzsf;

namespace {

// The message goes in and the shown text is expected back; both are UTF-8, which is why the loop
// converts them with fromUtf8().
struct FullStopCase {
    const char *message;
    const char *shown;
};

// The display appends "." only after characters that sort after "." (0x2E).
TEST(ErrorDisplay, FullStopRule)
{
    // The pairs sit close around the limit: "-" is 0x2D and gets nothing, "/" is 0x2F and gets the
    // stop. A line feed (0x0A) and a blank (0x20) lie below it too. The full-width stop is U+3002,
    // far above 0x2E, so that message ends in two stops. An empty message has no last character
    // and stays empty.
    const FullStopCase cases[] = {
        {"Table not found", "Table not found."},
        {"Already ends.", "Already ends."},
        {"", ""},
        {"trailing blank ", "trailing blank "},
        {"line break\r\n", "line break\r\n"},
        {"Stop!", "Stop!"},
        {"list,", "list,"},
        {"dash-", "dash-"},
        {"quote\"", "quote\""},
        {"slash/", "slash/."},
        {"count 9", "count 9."},
        {"colon:", "colon:."},
        {"tilde~", "tilde~."},
        {"数据库打不开", "数据库打不开."},
        {"全角句号。", "全角句号。."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorDisplayText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

TEST(ErrorDisplay, ShowsOneStopBoxCaptionedWithTheTitle)
{
    MessageBoxRecorder boxes;
    // One exception is of the program's own kind and one comes straight from the standard library;
    // both must end in a box of the same form.
    TApplication::instance()->showException(EOleException(QStringLiteral("找不到文件"), 1));
    TApplication::instance()->showException(std::runtime_error("plain"));
    // Fatal on purpose: the indexing below needs both entries to exist.
    ASSERT_EQ(boxes.boxes().size(), 2);
    const MessageBoxRequest &b = boxes.boxes()[0];
    EXPECT_EQ(b.caption, TApplication::instance()->title());
    EXPECT_EQ(b.text, QStringLiteral("找不到文件."));
    EXPECT_EQ(b.icon, QMessageBox::Critical);
    EXPECT_EQ(b.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(boxes.boxes()[1].text, QStringLiteral("plain."));
}

TEST(ErrorDisplay, AbortShowsNothing)
{
    MessageBoxRecorder boxes;
    // EAbort ends an operation silently, so even one that carries a message must leave the
    // recorder empty.
    TApplication::instance()->showException(EAbort(QStringLiteral("Operation aborted")));
    // Also through the hook lower layers use.
    try {
        throw EAbort();
    } catch (...) {
        // The call takes no argument and works on the exception being handled, so it belongs
        // inside the catch block.
        handleCurrentException();
    }
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

// The throw site here needs nothing from the ui headers: handleCurrentException() comes from the
// component layer, and the box proves that the display is connected to it.
TEST(ErrorDisplay, HookOfLowerLayersReachesTheDisplay)
{
    MessageBoxRecorder boxes;
    try {
        throw EDatabaseError(QStringLiteral("Cannot open database"));
    } catch (...) {
        handleCurrentException();
    }
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("Cannot open database."));
}

TEST(ApplicationTitle, FromExecutableName)
{
    // The title is the last path part, after "/" or "\", cut at its first dot: "tool.new.exe"
    // gives "tool" and ".hidden" gives nothing. Names in capitals keep the first character and
    // have the rest lowered, as REPORT becomes Report; "xY" becomes "xy" because its first letter
    // is left as it was. "Project1" passes unchanged.
    const struct {
        const char *path;
        const char *title;
    } cases[] = {
        {"REPORT.EXE", "Report"},
        {"tool.new.exe", "tool"},
        {"/usr/local/bin/mzsf", "mzsf"},
        {"/opt/MZSF/Project1.exe", "Project1"},
        {"C:\\Program Files\\CASH\\CASHDESK.EXE", "Cashdesk"},
        {"./a", "a"},
        {"xY.Z", "xy"},
        {"收费统计.exe", "收费统计"},
        {"/dir.with.dots/Stat", "Stat"},
        {".hidden", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(applicationTitleFromPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.title)) << c.path;
}

TEST(ApplicationTitle, IsTheDesktopApplicationName)
{
    TApplication *app = TApplication::instance();
    // The application object is shared by the tests of this process, so its title is put back at
    // the end.
    const QString old = app->title();
    app->setTitle(QStringLiteral("Report"));
    // One setTitle() call must reach three places: Qt's application name, the desktop file name
    // and the caption of later error boxes.
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Report"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("Report"));
    MessageBoxRecorder boxes;
    app->showException(Exception(QStringLiteral("x")));
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, QStringLiteral("Report"));
    app->setTitle(old);
}

TEST(StartupFailure, BoxText)
{
    const QString mdac =
        QStringLiteral("Error creating object.  Please verify that the Microsoft Data Access Components 2.1 "
                       "(or later) have been properly installed");
    // The address is padded to eight digits, so 0x1A2B reads 00001A2B. The message has no stop of
    // its own and receives one before the line break.
    EXPECT_EQ(startupFailureText(QStringLiteral("Exception"), QStringLiteral("mzsf"), 0x1A2B, mdac),
              QStringLiteral("Exception Exception in module mzsf at 00001A2B.\r\n") + mdac + QStringLiteral(".\r\n"));
    // Unlike the error display, "." follows any last character but ".".
    const struct {
        const char *message;
        const char *line;
    } cases[] = {
        {"ends.", "ends."}, {"", ""}, {"blank ", "blank ."}, {"bang!", "bang!."}, {"中文", "中文."},
    };
    // An empty message still yields its own empty line, so the text then ends in two line breaks.
    for (const auto &c : cases)
        EXPECT_EQ(startupFailureText(QStringLiteral("EReadError"), QStringLiteral("mzsf"), 0xDEADBEEF,
                                     QString::fromUtf8(c.message)),
                  QStringLiteral("Exception EReadError in module mzsf at DEADBEEF.\r\n") + QString::fromUtf8(c.line) +
                      QStringLiteral("\r\n"))
            << c.message;
}

TEST(StartupFailure, ClassNameAndAddressOfTheFailure)
{
    // The code does not fit a positive int, hence the explicit cast of the unsigned value.
    EOleSysError e(QStringLiteral("OLE error 80040154"), int(0x80040154u));
    // This overload takes the class name and address from the exception itself. The address can
    // differ between runs, so just its form is checked.
    const QString text = startupFailureText(e, QStringLiteral("mzsf"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Exception EOleSysError in module mzsf at ")));
    // Eight upper-case hexadecimal digits.
    const QString address = text.mid(text.indexOf(QLatin1String(" at ")) + 4, 8);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(address).hasMatch()) << address.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(".\r\nOLE error 80040154.\r\n")));
    // The name comes without its namespace: std::out_of_range gives out_of_range.
    EXPECT_EQ(exceptionClassName(std::out_of_range("x")), QStringLiteral("out_of_range"));
}

// A form that fails while it is built, for the entry point's failure path.
class TBrokenForm : public TForm {
public:
    explicit TBrokenForm(TComponent *owner) : TForm(owner)
    {
        // The button exists before the throw, so unwinding has a half-built form with an owned
        // child to clear away. The TForm part is complete by then and its destructor runs.
        new TButton(this);
        throw Exception(QStringLiteral("Error creating object"));
    }
};

TEST(Execute, FailureEscapingCreationGivesTheStartupBoxAndExitCodeOne)
{
    MessageBoxRecorder boxes;
    TApplication *app = TApplication::instance();
    // A non-null dummy that is not dereferenced: finding null afterwards proves that the failed
    // creation reset the caller's variable, which a null start could not show.
    TBrokenForm *form = reinterpret_cast<TBrokenForm *>(quintptr(1));
    // The same count afterwards shows that the failed form did not stay in the application's
    // component list.
    const int before = int(app->components().size());
    const int code = app->execute([&form](TApplication &a) { a.createForm(form); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(int(app->components().size()), before);
    EXPECT_EQ(app->mainForm(), nullptr);
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, QStringLiteral("Application Error"));
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QStringLiteral("Exception Exception in module ")));
    EXPECT_TRUE(boxes.boxes()[0].text.endsWith(QStringLiteral("\r\nError creating object.\r\n")));
}

class TClosingForm : public TForm {
public:
    explicit TClosingForm(TComponent *owner) : TForm(owner) { setCaption(QStringLiteral("closing")); }
};

TEST(Execute, ClosingTheMainFormEndsTheLoopWithExitCodeZero)
{
    MessageBoxRecorder boxes;
    TApplication *app = TApplication::instance();
    TClosingForm *form = nullptr;
    bool shown = false;
    const int code = app->execute([&](TApplication &a) {
        a.createForm(form);
        // Queued, so the lambda runs from the event loop after this callback has returned. By then
        // the main form should be visible, which is what shown records before close() ends the
        // loop. The captured locals outlive it because execute() does not return before the loop
        // ends.
        QMetaObject::invokeMethod(
            form->widget(),
            [&] {
                shown = form->widget()->isVisible();
                form->close();
            },
            Qt::QueuedConnection);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(boxes.boxes().isEmpty());
    // Closing left the object alive, so the test deletes it; the application must then forget its
    // main form rather than keep a dangling pointer.
    delete form;
    EXPECT_EQ(app->mainForm(), nullptr);
}

// A failing command: the loop shows the failure and goes on.
class TCommandForm : public TForm {
    Q_OBJECT
public:
    explicit TCommandForm(TComponent *owner) : TForm(owner)
    {
        button = new TButton(this);
        button->setName(QStringLiteral("Button1"));
        button->setParentControl(this);
        // The handler is bound by name, so Button1Click has to stay a slot of a Q_OBJECT class and
        // a rename must change this string too.
        button->setOnClick(TNotifyEvent{this, "Button1Click"});
    }
    TButton *button;
    QObject *sender = nullptr;
    int clicks = 0;
public slots:
    void Button1Click(QObject *Sender)
    {
        sender = Sender;
        // The first click fails and later ones succeed, which lets one form show both the failure
        // and the recovery.
        if (++clicks == 1)
            throw EOleException(QStringLiteral("Syntax error in FROM clause"), 1);
    }
};

TEST(Commands, AFailingHandlerReachesTheErrorDisplayAndTheWindowStays)
{
    MessageBoxRecorder boxes;
    TCommandForm form(nullptr);
    form.show();
    // click() runs the handler before it returns, so the box can be checked at once without an
    // event loop.
    form.button->button()->click();
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("Syntax error in FROM clause."));
    EXPECT_EQ(form.sender, form.button);
    EXPECT_TRUE(form.widget()->isVisible());
    // The second click proves that the button still works after the failure: clicks reaches 2
    // while the recorder stays at one box.
    form.button->button()->click();
    EXPECT_EQ(form.clicks, 2);
    EXPECT_EQ(boxes.boxes().size(), 1);
}

} // namespace

#include "ErrorDisplayTests.moc"
