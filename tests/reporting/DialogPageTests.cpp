// Dialog pages from the report's side: what is shown before building, what the
// controls give the expressions and the script, how a cancel and a failing
// handler end the run, and values by name for a program that shows no dialog.

#include "Fixtures.h"

#include "reporting/DialogPage.h"
#include "reporting/ReportBindings.h"
#include "reporting/TfrxReport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;

namespace {

QByteArray dialogFile()
{
    QFile f(QStringLiteral(MZSF_SOURCE_DIR "/tests/reporting/forms/dialog.fr3"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The fixture file, with `from` replaced by `to` in it.
QByteArray dialogFileWith(const QByteArray &from, const QByteArray &to)
{
    QByteArray b = dialogFile();
    EXPECT_TRUE(b.contains(from)) << from.toStdString();
    b.replace(from, to);
    return b;
}

QString condition(const TfrxReport &r)
{
    for (const QString &t : fixtures::texts(r.preparedReport(), 0))
        if (t.startsWith(QStringLiteral("条件")))
            return t;
    return {};
}

struct Shown {
    int count = 0;
    int pagesAtShow = -1;
    QString caption;
};

// Shows each dialog to `act`, which plays the user and returns how the dialog was closed.
struct FakeDialogs {
    Shown shown;
    fixtures::ScopedHook<DialogHandler> hook;
    explicit FakeDialogs(std::function<int(TfrxDialogPage &, DialogRun &)> act)
        : hook(setDialogHandler, [this, act](TfrxDialogPage &page, DialogRun &run) {
              ++shown.count;
              shown.caption = page.caption();
              shown.pagesAtShow = page.report()->preparedReport().count();
              return act(page, run);
          })
    {
    }
};

template <typename T> T *control(fixtures::Window &w, const char *name)
{
    return qobject_cast<T *>(w.report->findObject(QString::fromLatin1(name)));
}

} // namespace

// Without a window the controls keep their stored values; values by name set them, as mzsf-report's --variable does.
TEST(DialogPage, WithoutAWindowTheStoredValuesOrThoseGivenByNamePrint)
{
    struct Case {
        const char *what;
        QList<NamedText> values;
        QString printed;
    };
    const Case cases[] = {
        {"stored", {}, QStringLiteral("条件: 化验费 初诊 不含退费")},
        {"each control by name",
         {{"ComboBox1", "西药费"}, {"Edit1", "复诊"}, {"CheckBox1", "True"}},
         QStringLiteral("条件: 西药费 复诊 含退费")},
        // A list without a box to type into has no item for a text that is not one of its own.
        {"not an item of the list",
         {{"ComboBox1", "针灸费"}, {"CheckBox1", "是"}},
         QStringLiteral("条件:  初诊 含退费")},
        {"letter case of the names aside",
         {{"edit1", "x"}, {"checkbox1", "no"}},
         QStringLiteral("条件: 化验费 x 不含退费")},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(2);
        w.report->loadFromBytes(dialogFile());
        ASSERT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(u'\n').toStdString();
        for (const NamedText &v : c.values)
            EXPECT_TRUE(setValueByName(*w.report, v.name, v.text)) << c.what;
        ASSERT_TRUE(w.report->prepareReport(true)) << c.what << w.report->errors().join(u'\n').toStdString();
        EXPECT_EQ(condition(*w.report), c.printed) << c.what;
        EXPECT_EQ(fixtures::texts(w.report->preparedReport(), 0).mid(1), (QStringList{"项目0001", "项目0002"}))
            << c.what;
    }
}

// What each control takes as a value by name; a label or button takes none.
TEST(DialogPage, ValuesByNameForEachKindOfControl)
{
    fixtures::Window w;
    w.report->loadFromBytes(dialogFileWith("<TfrxButtonControl Name=\"Button1\"",
                                           "<TfrxMemoControl Name=\"Memo1\" "
                                           "Lines.Text=\"一&#13;&#10;二&#13;&#10;\"/>"
                                           "<TfrxRadioButtonControl Name=\"Radio1\" Caption=\"门诊\"/>"
                                           "<TfrxButtonControl Name=\"Button1\""));
    ASSERT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(u'\n').toStdString();
    EXPECT_EQ(control<TfrxMemoControl>(w, "Memo1")->text(), QStringLiteral("一\r\n二"));
    EXPECT_EQ(control<TfrxComboBoxControl>(w, "ComboBox1")->text(), QStringLiteral("化验费")) << "from its ItemIndex";
    EXPECT_DOUBLE_EQ(control<TfrxDateEditControl>(w, "DateEdit1")->date(), 45292);

    EXPECT_TRUE(setValueByName(*w.report, QStringLiteral("Memo1"), QStringLiteral("甲\n乙")));
    EXPECT_EQ(control<TfrxMemoControl>(w, "Memo1")->lines()->strings(), (QStringList{"甲", "乙"}));
    EXPECT_TRUE(setValueByName(*w.report, QStringLiteral("Radio1"), QStringLiteral("1")));
    EXPECT_TRUE(control<TfrxRadioButtonControl>(w, "Radio1")->checked());
    EXPECT_TRUE(setValueByName(*w.report, QStringLiteral("ComboBox1"), QStringLiteral("挂号费")));
    EXPECT_EQ(control<TfrxComboBoxControl>(w, "ComboBox1")->itemIndex(), 2);
    EXPECT_TRUE(setValueByName(*w.report, QStringLiteral("DateEdit1"), QStringLiteral("2024-02-01")));
    EXPECT_DOUBLE_EQ(control<TfrxDateEditControl>(w, "DateEdit1")->date(), 45323);
    for (const char *none : {"Label1", "Button1", "DialogPage1"})
        EXPECT_FALSE(setValueByName(*w.report, QString::fromLatin1(none), QStringLiteral("x"))) << none;
}

// The dialog comes up before anything is built, once per run however many
// passes; the script's handlers run with what was entered, and what they change prints.
TEST(DialogPage, ShownBeforeBuildingItsHandlersRunAndWhatWasEnteredPrints)
{
    FakeDialogs dialogs([](TfrxDialogPage &page, DialogRun &run) {
        auto *edit = qobject_cast<TfrxEditControl *>(page.report()->findObject(QStringLiteral("Edit1")));
        auto *combo = qobject_cast<TfrxComboBoxControl *>(page.report()->findObject(QStringLiteral("ComboBox1")));
        auto *check = qobject_cast<TfrxCheckBoxControl *>(page.report()->findObject(QStringLiteral("CheckBox1")));
        edit->setText(QStringLiteral("复诊"));
        EXPECT_TRUE(run.event(QStringLiteral("Button3Click"), page.report()->findObject(QStringLiteral("Button3"))));
        EXPECT_EQ(edit->text(), QStringLiteral("全部类型"));
        combo->setText(QStringLiteral("挂号费"));
        check->setChecked(true);
        return int(TfrxModalResult::mrOk);
    });
    fixtures::Window w;
    w.fill(1);
    w.report->loadFromBytes(dialogFile());
    w.report->engineOptions()->setDoublePass(true);
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.shown.count, 1);
    EXPECT_EQ(dialogs.shown.caption, QStringLiteral("选择统计条件"));
    EXPECT_EQ(dialogs.shown.pagesAtShow, 0);
    EXPECT_EQ(condition(*w.report), QStringLiteral("条件: 挂号费 全部类型 含退费"));
    // The definition is as it was read: the next run shows the stored values again.
    EXPECT_EQ(control<TfrxEditControl>(w, "Edit1")->text(), QStringLiteral("初诊"));
}

// Closed with a cancelling result the report ends: no pages, no error box, nothing to show.
TEST(DialogPage, CancelEndsTheReportWithoutABox)
{
    for (const int result :
         {int(TfrxModalResult::mrCancel), int(TfrxModalResult::mrAbort), int(TfrxModalResult::mrNo)}) {
        FakeDialogs dialogs([result](TfrxDialogPage &, DialogRun &) { return result; });
        int previews = 0;
        setShowReportHandler([&previews](TfrxReport &) { ++previews; });
        fixtures::Window w;
        w.fill(3);
        w.report->loadFromBytes(dialogFile());
        EXPECT_FALSE(w.report->prepareReport(true)) << result;
        EXPECT_TRUE(w.report->dialogCancelled()) << result;
        EXPECT_TRUE(w.report->errors().isEmpty()) << result;
        EXPECT_TRUE(w.boxes.isEmpty()) << result;
        EXPECT_EQ(w.report->preparedReport().count(), 0) << result;
        w.report->showPreparedReport();
        setShowReportHandler({});
        EXPECT_EQ(previews, 0) << result;
    }
}

// A handler that fails while the dialog is up closes it: its line is in the box, nothing is built.
TEST(DialogPage, AFailingHandlerEndsTheRunWithItsLine)
{
    FakeDialogs dialogs([](TfrxDialogPage &page, DialogRun &run) {
        EXPECT_FALSE(run.event(QStringLiteral("Button3Click"), page.report()->findObject(QStringLiteral("Button3"))));
        EXPECT_FALSE(run.event(QStringLiteral("Button3Click"), nullptr)) << "nothing runs after a failure";
        return int(TfrxModalResult::mrCancel);
    });
    fixtures::Window w;
    w.fill(2);
    w.report->loadFromBytes(dialogFileWith("Edit1.Text := '全部类型';", "Edit1.Text := IntToStr(1 div 0);"));
    EXPECT_FALSE(w.report->prepareReport(true));
    ASSERT_EQ(w.report->errors().size(), 1);
    EXPECT_TRUE(w.report->errors()[0].contains(QStringLiteral("Division by zero")))
        << w.report->errors()[0].toStdString();
    EXPECT_FALSE(w.report->dialogCancelled());
    EXPECT_EQ(w.boxes.size(), 1);
    EXPECT_EQ(w.report->preparedReport().count(), 0);
}

// A dialog page without controls is not shown, and a control of a class this
// program does not know is left out of the dialog: one line each, and the report prints.
TEST(DialogPage, BadDialogsGiveALineAndTheRestPrints)
{
    struct Case {
        const char *what;
        QByteArray from, to;
        int shown;
        QStringList lines;
    };
    const Case cases[] = {
        {"no controls",
         "</TfrxDialogPage>",
         "</TfrxDialogPage><TfrxDialogPage Name=\"Empty\" Caption=\"空\"/>",
         1,
         {QStringLiteral("Empty: 对话框页里没有控件, 不显示")}},
        {"unknown control class",
         "<TfrxLabelControl Name=\"Label2\"",
         "<TfrxSpinEditControl Name=\"Spin1\" Value=\"3\"/><TfrxLabelControl "
         "Name=\"Label2\"",
         1,
         {QStringLiteral("不明的类别 TfrxSpinEditControl")}},
    };
    for (const Case &c : cases) {
        FakeDialogs dialogs([](TfrxDialogPage &, DialogRun &) { return int(TfrxModalResult::mrOk); });
        fixtures::Window w;
        w.fill(1);
        w.report->loadFromBytes(dialogFileWith(c.from, c.to));
        QStringList lines = w.report->errors();
        w.report->prepareReport(true);
        lines << w.report->errors();
        EXPECT_EQ(dialogs.shown.count, c.shown) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_EQ(condition(*w.report), QStringLiteral("条件: 化验费 初诊 不含退费")) << c.what;
    }
}

// Built again for the preview's page setup, the report takes what was entered rather than
// asking again; a build that does not reuse it shows the dialog.
TEST(DialogPage, ABuildAgainTakesWhatWasEnteredWithoutTheDialog)
{
    FakeDialogs dialogs([](TfrxDialogPage &page, DialogRun &) {
        qobject_cast<TfrxEditControl *>(page.report()->findObject(QStringLiteral("Edit1")))
            ->setText(QStringLiteral("复诊"));
        return int(TfrxModalResult::mrOk);
    });
    fixtures::Window w;
    w.fill(1);
    w.report->loadFromBytes(dialogFile());
    ASSERT_TRUE(w.report->prepareReport(true));
    w.report->setReuseEnteredValues(true);
    ASSERT_TRUE(w.report->prepareReport(true));
    w.report->setReuseEnteredValues(false);
    EXPECT_EQ(dialogs.shown.count, 1);
    EXPECT_EQ(condition(*w.report), QStringLiteral("条件: 化验费 复诊 不含退费"));
    EXPECT_EQ(control<TfrxEditControl>(w, "Edit1")->text(), QStringLiteral("初诊")) << "the definition is as read";
    ASSERT_TRUE(w.report->prepareReport(true));
    EXPECT_EQ(dialogs.shown.count, 2);
}
