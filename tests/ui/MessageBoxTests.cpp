#include "ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mzsf;

namespace {

// What the real box looked like while it was up.
struct ShownBox {
    bool seen = false;
    Qt::WindowFlags flags;
    QSize minimum, maximum, size;
    QString title, text;
    QStringList buttonTexts; // in the order of the standard buttons
};

// Shows the request through the real box, reads the box once it is up and presses Esc.
ShownBox showAndRead(const MessageBoxRequest &request, QMessageBox::StandardButton *answer)
{
    ShownBox shown;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown.seen = true;
        shown.flags = box->windowFlags();
        shown.minimum = box->minimumSize();
        shown.maximum = box->maximumSize();
        shown.size = box->size();
        shown.title = box->windowTitle();
        shown.text = box->text();
        for (uint bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
            if (QAbstractButton *b = box->button(QMessageBox::StandardButton(bit)))
                shown.buttonTexts << b->text().remove(u'&');
        box->reject();
    });
    *answer = showMessageBox(request);
    return shown;
}

} // namespace

// The real box is a dialog with a close button only and a fixed size, so that no window
// manager offers to minimise, maximise or resize it; Esc answers as its only or Cancel button.
// Its buttons speak Chinese from the very first box: the application object installs Qt's
// translations at start, before anything else is shown.
TEST(MessageBox, RealBoxIsAFixedDialogWithACloseButtonOnly)
{
    const struct {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton onEscape;
        QStringList buttonTexts;
    } cases[] = {
        {QMessageBox::Ok, QMessageBox::Ok, {QStringLiteral("确定")}},
        {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::Cancel,
         {QStringLiteral("是(Y)"), QStringLiteral("否(N)"), QStringLiteral("取消")}},
    };
    for (const auto &c : cases) {
        MessageBoxRequest request{QStringLiteral("mzsf"), QStringLiteral("找不到文件 'x.mdb'"), QMessageBox::Critical,
                                  c.buttons, QMessageBox::NoButton};
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        const ShownBox shown = showAndRead(request, &answer);
        ASSERT_TRUE(shown.seen) << "no box came up";
        EXPECT_EQ(shown.title, request.caption);
        EXPECT_EQ(shown.text, request.text);
        EXPECT_EQ(shown.flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(shown.flags.testFlag(Qt::WindowTitleHint));
        EXPECT_TRUE(shown.flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(shown.flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(shown.flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_FALSE(shown.flags.testFlag(Qt::WindowContextHelpButtonHint));
        EXPECT_EQ(shown.minimum, shown.maximum) << "the box can be resized";
        EXPECT_EQ(shown.size, shown.minimum);
        EXPECT_EQ(answer, c.onEscape);
        EXPECT_EQ(shown.buttonTexts, c.buttonTexts);
    }
}

// Minimised by the window manager while it waits for its answer, the box comes straight
// back rather than leaving the program waiting behind disabled windows.
TEST(MessageBox, MinimisedBoxComesBack)
{
    bool minimised = false, back = false;
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        box->setWindowState(Qt::WindowMinimized);
        minimised = box->isMinimized();
        QTimer::singleShot(50, box, [&, box] {
            back = !box->isMinimized() && box->isVisible();
            static_cast<QMessageBox *>(box)->reject();
        });
    });
    showMessageBox(
        {QStringLiteral("mzsf"), QStringLiteral("text"), QMessageBox::Warning, QMessageBox::Ok, QMessageBox::NoButton});
    EXPECT_TRUE(minimised) << "the box could not be minimised here";
    EXPECT_TRUE(back);
}
