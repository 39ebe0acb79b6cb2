/*
 * These tests build a form, mostly by reading the definition text kWindow into a TTestForm, and
 * check what the form does with it: positions, fonts, handlers, focus, scroll bars, scaling,
 * teardown and the window icon. Reading fills the form's button fields and binds the OnClick names
 * to its slots, which log their senders. Controls are scaled by the measured text height against
 * the designed 13, while the window keeps its stored size. Probe classes write their names to one
 * shared list on destruction, so the teardown test clears it first.
 */
#include "ui/MessageBox.h"
#include "ui/TApplication.h"
#include "ui/TButton.h"
#include "ui/TForm.h"

#include "component/ClassRegistry.h"
#include "component/DefinitionReader.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace mzsf;

namespace {

QStringList g_destroyed;

// A non-visual component that notes its destruction.
class TProbe : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
    // name() can still be used here: the TComponent part is destroyed after this body has run.
    ~TProbe() override { g_destroyed.append(name()); }
};

class TProbeButton : public TButton {
    Q_OBJECT
public:
    using TButton::TButton;
    ~TProbeButton() override { g_destroyed.append(name()); }
};

// The properties expose the fields by name through the meta-object, and their names match the
// objects in the definition. The fields start as null, so a pointer there after reading means the
// object was found and assigned.
class TTestForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(mzsf::TButton *Button1 MEMBER Button1)
    Q_PROPERTY(mzsf::TButton *Button2 MEMBER Button2)
    Q_PROPERTY(mzsf::TButton *Button3 MEMBER Button3)
public:
    explicit TTestForm(TComponent *owner = nullptr) : TForm(owner) {}
    TButton *Button1 = nullptr;
    TButton *Button2 = nullptr;
    TButton *Button3 = nullptr;
    // Both handlers append to one list, so it holds the order of the clicks as well as their
    // senders.
    QList<QObject *> senders;
public slots:
    void Button1Click(QObject *Sender) { senders.append(Sender); }
    void Button2Click(QObject *Sender) { senders.append(Sender); }
};

// Button3 comes first in the text and has TabOrder 0, so file order and tab order agree while the
// names do not. The captions are decimal character codes: #32479#35745 is 统计.
const char *kWindow = R"(object TestForm: TTestForm
  Left = 172
  Top = 114
  Width = 544
  Height = 375
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Button3: TButton
    Left = 96
    Top = 176
    Width = 320
    Height = 120
    TabOrder = 0
  end
  object Button1: TButton
    Left = 360
    Top = 40
    Width = 75
    Height = 25
    Caption = #32479#35745
    TabOrder = 1
    OnClick = Button1Click
  end
  object Button2: TButton
    Left = 360
    Top = 80
    Width = 75
    Height = 25
    Caption = #25171#21360
    TabOrder = 2
    OnClick = Button2Click
  end
end
)";

struct FormFixture : ::testing::Test {
    void SetUp() override
    {
        form = new TTestForm;
        readDefinition(form, QString::fromUtf8(kWindow));
    }
    // The buttons are owned by the form and go with it; the fields pointing to them need no
    // cleanup.
    void TearDown() override { delete form; }
    void showAndActivate()
    {
        form->show();
        QApplication::setActiveWindow(form->widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->widget()));
    }
    TTestForm *form = nullptr;
};

TEST_F(FormFixture, ControlsAtTheirStoredPlacesWithTheWindowsFont)
{
    ASSERT_TRUE(form->Button1 && form->Button2 && form->Button3);
    EXPECT_EQ(form->caption(), QStringLiteral("Form1"));
    EXPECT_EQ(form->widget()->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(form->Button1->button()->text(), QStringLiteral("统计"));
    EXPECT_EQ(form->Button2->button()->text(), QStringLiteral("打印"));
    EXPECT_EQ(form->Button1->widget()->parentWidget(), form->clientWidget());
    // The offscreen test display measures the fallback font; the places follow the rule.
    const int m = form->textHeight();
    auto edges = [&](TControl *c) { return QRect(QPoint(c->widget()->x(), c->widget()->y()), c->widget()->size()); };
    // Edges are scaled and the width is their difference, so neighbouring controls keep meeting
    // after rounding. With m = 14, left 360 becomes 388 and right 435 becomes 468, a width of 80;
    // scaling 75 by itself would give 81.
    auto scaled = [m](int l, int t, int w, int h) {
        const int L = mulDiv(l, m, 13), T = mulDiv(t, m, 13);
        return QRect(L, T, mulDiv(l + w, m, 13) - L, mulDiv(t + h, m, 13) - T);
    };
    EXPECT_EQ(edges(form->Button1), scaled(360, 40, 75, 25));
    EXPECT_EQ(edges(form->Button2), scaled(360, 80, 75, 25));
    EXPECT_EQ(edges(form->Button3), scaled(96, 176, 320, 120));
    // The window's own place and size are never scaled.
    EXPECT_EQ(QRect(form->left(), form->top(), form->width(), form->height()), QRect(172, 114, 544, 375));
    EXPECT_FALSE(form->Button1->parentFont() == false);
    // The button has no font of its own in the definition and takes the form's. A negative height
    // counts pixels of the character itself, so -11 becomes a pixel size of 11.
    EXPECT_EQ(form->Button1->font()->height(), -11);
    EXPECT_EQ(form->Button1->widget()->font().pixelSize(), 11);
}

TEST_F(FormFixture, ClickCallsThePublishedMethodWithTheButtonAsSender)
{
    // Button2 is clicked first, so the order of the log cannot come from the order of creation.
    form->Button2->button()->click();
    form->Button1->button()->click();
    ASSERT_EQ(form->senders.size(), 2);
    EXPECT_EQ(form->senders[0], form->Button2);
    EXPECT_EQ(form->senders[1], form->Button1);
}

TEST_F(FormFixture, FocusStartsOnTheFirstControlAndTabFollowsTabOrder)
{
    showAndActivate();
    EXPECT_EQ(QApplication::focusWidget(), form->Button3->widget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Button1->widget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Button2->widget());
    // From the last control, Tab wraps round to the first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Button3->widget());
}

TEST_F(FormFixture, ScrollBarsWhenTheClientAreaIsSmallerThanTheControls)
{
    showAndActivate();
    QScrollArea *area = form->scrollArea();
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    const QRect before = form->Button2->widget()->geometry();
    const QSize extent = form->controlsExtent();
    // Both directions are made 100 pixels too small for the controls, so both bars are needed.
    form->widget()->resize(extent.width() - 100, extent.height() - 100);
    // Lets the resize and the new layout be processed before the bars are read.
    QTest::qWait(20);
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    // A smaller window gets scroll bars; it does not move or shrink the controls.
    EXPECT_EQ(form->Button2->widget()->geometry(), before);
    form->widget()->resize(extent.width() + 100, extent.height() + 100);
    QTest::qWait(20);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_EQ(form->Button2->widget()->geometry(), before);
}

TEST(FormScaling, FontByResolutionControlsByMeasuredHeight)
{
    // Heights follow the resolution: -11 * 120 / 96 is -13.75 and gives -14, and -11 * 144 / 96 is
    // -16.5 and gives -17.
    const struct {
        int ppi;
        int fontHeight;
    } cases[] = {{96, -11}, {120, -14}, {144, -17}};
    for (const auto &c : cases) {
        TTestForm form;
        readDefinition(&form, QString::fromUtf8(kWindow));
        // Start again from the definition's own layout, then scale for the given screen.
        form.font()->setHeight(-11);
        form.setPixelsPerInch(96);
        form.setTextHeight(13);
        form.Button1->setBounds(360, 40, 75, 25);
        form.scaleTo(c.ppi);
        EXPECT_EQ(form.font()->height(), c.fontHeight) << c.ppi;
        EXPECT_EQ(form.Button1->font()->height(), c.fontHeight) << c.ppi;
        // After scaling, textHeight() is the height measured with the new font, no longer the 13
        // set above; the controls follow this value and not the resolution.
        const int m = form.textHeight();
        EXPECT_EQ(m, QFontMetrics(fontToQFont(*form.font())).height()) << c.ppi;
        EXPECT_EQ(form.Button1->left(), mulDiv(360, m, 13)) << c.ppi;
        EXPECT_EQ(form.Button1->width(), mulDiv(435, m, 13) - mulDiv(360, m, 13)) << c.ppi;
        EXPECT_EQ(form.width(), 544);
        EXPECT_EQ(form.height(), 375);
    }
}

TEST(FormScaling, ScreenDefaultFontIsNotScaledAndMatchingHeightMovesNothing)
{
    TTestForm form;
    // Scaling from 96 to 120 would turn -13 into -16, so an unchanged -13 shows that this font was
    // left alone.
    form.font()->setHeight(-13); // the default font at 120 pixels per inch
    auto *b = new TButton(&form);
    b->setParentControl(&form);
    b->setBounds(360, 40, 75, 25);
    // The designed height is set to what the font really measures, which makes the factor 1 and
    // leaves the button where it is.
    form.setTextHeight(QFontMetrics(fontToQFont(*form.font())).height());
    form.scaleTo(120);
    EXPECT_EQ(form.font()->height(), -13);
    EXPECT_EQ(b->left(), 360);
    EXPECT_EQ(b->width(), 75);
    // mulDiv rounds to nearest, with halves away from zero: -16.5 gives -17.
    EXPECT_EQ(mulDiv(-11, 144, 96), -17);
    EXPECT_EQ(mulDiv(-11, 120, 96), -14);
}

// Runs only on a screen of more than 96 pixels per inch (ctest runs it on one at 120).
TEST(FormScaling, OnAHighResolutionScreenTheControlsScaleAndTheWindowKeepsItsPixels)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    // Qt may split the resolution between the two values: 96 logical at a ratio of 1.25 and 120 at
    // a ratio of 1 both give 120.
    const int physicalPpi = qRound(screen->logicalDotsPerInchY() * screen->devicePixelRatio());
    if (physicalPpi == 96)
        GTEST_SKIP() << "screen at 96 pixels per inch";
    // The definition scales itself; the toolkit must not scale the window's pixels again.
    EXPECT_EQ(screen->devicePixelRatio(), 1.0);
    EXPECT_EQ(TForm::screenPixelsPerInch(), physicalPpi);
    TTestForm form;
    readDefinition(&form, QString::fromUtf8(kWindow));
    EXPECT_EQ(form.font()->height(), mulDiv(-11, physicalPpi, 96));
    const int m = form.textHeight();
    EXPECT_EQ(form.Button1->left(), mulDiv(360, m, 13));
    form.show();
    // The stored width and height include the window frame, so they are compared with the frame
    // geometry and not with the client size.
    EXPECT_EQ(form.widget()->frameGeometry().size(), QSize(544, 375));
}

TEST(FormTeardown, ControlsFirstThenOtherComponentsLastCreatedFirst)
{
    g_destroyed.clear();
    auto *form = new TTestForm;
    // The cast is valid just for controls, so the flag must match the object passed. The name is
    // what the probe's destructor records.
    auto add = [form](TComponent *c, const char *name, bool control) {
        c->setName(QString::fromLatin1(name));
        if (control)
            static_cast<TControl *>(c)->setParentControl(form);
    };
    add(new TProbeButton(form), "DBGrid1", true);
    add(new TProbeButton(form), "Button1", true);
    add(new TProbeButton(form), "Button2", true);
    add(new TProbe(form), "ADOConnection1", false);
    add(new TProbe(form), "ADOQuery1", false);
    add(new TProbe(form), "DataSource1", false);
    add(new TProbe(form), "frxReport1", false);
    add(new TProbe(form), "frxDBDataset1", false);
    form->show();
    // Creation order was three controls and then five other components. Each group goes in
    // reverse, controls first, so a component created later, which may refer to an earlier one, is
    // destroyed before it.
    delete form;
    EXPECT_EQ(g_destroyed, QStringList({"Button2", "Button1", "DBGrid1", "frxDBDataset1", "frxReport1", "DataSource1",
                                        "ADOQuery1", "ADOConnection1"}));
}

// The window manager reads the whole icon while it maps a window: until the first frame is
// painted the window carries the pictures a frame shows, and then the whole icon again.
TEST(FormWindow, SmallPicturesUntilThePaintedFrameThenTheWholeIcon)
{
    TTestForm form;
    const QList<QSize> whole = QApplication::windowIcon().availableSizes();
    // With a single size the shorter list expected below could not exist.
    ASSERT_GT(whole.size(), 1);
    form.show();
    // Read straight after show(), before events are processed, so the first frame has not been
    // painted yet.
    const QList<QSize> first = form.widget()->windowIcon().availableSizes();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), whole.size());
    for (const QSize &s : first)
        EXPECT_LE(s.width(), 64);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.widget()));
    // Exposure alone is not enough to rely on; the pending events are run so that the whole icon
    // is back before the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.widget()->windowIcon().availableSizes(), whole);
}

TEST(FormWindow, CancelButtonAnswersEscape)
{
    TTestForm form;
    auto *b = new TButton(&form);
    b->setParentControl(&form);
    b->setCancel(true);
    b->setOnClick(TNotifyEvent{&form, "Button1Click"});
    form.show();
    // The key goes to the window and not to the button, so the form has to find its cancel button
    // and click it. The button is then the sender, as with a mouse click.
    QTest::keyClick(form.widget(), Qt::Key_Escape);
    ASSERT_EQ(form.senders.size(), 1);
    EXPECT_EQ(form.senders[0], b);
}

} // namespace

#include "FormTests.moc"
