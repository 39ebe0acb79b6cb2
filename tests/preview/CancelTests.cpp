// Cancel at any moment of a build: inside the script's main block, inside an event handler,
// between bands of one endless page. Each run is cancelled through the progress window as
// the user would, with 取消 or Esc, and ends soon after.
#include "Fixtures.h"

#include "core/Variant.h"
#include "preview/ProgressWindow.h"
#include "preview/ShowReport.h"
#include "reporting/TfrxDataSet.h"
#include "reporting/TfrxReport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace mzsf;
using namespace mzsf::preview;
using namespace mzsf::reporting;

namespace {

QString xmlText(const QString &s)
{
    QString e = s.toHtmlEscaped();
    e.replace(QLatin1Char('\n'), QStringLiteral("&#13;&#10;"));
    return e;
}

struct CancelCase {
    const char *name;
    const char *script;
    const char *band; // attributes of the data band
    bool byEsc;
    bool pagesBuilt; // the cancelled run still shows pages
};

void PrintTo(const CancelCase &c, std::ostream *os)
{
    *os << c.name;
}

const CancelCase kCases[] = {
    {"MainBlockLoop", "begin\n  while true do ;\nend.", "DataSetName=\"frxDBDataset1\" Height=\"20\"", false, false},
    {"MainBlockLoopByEsc", "var i: Integer;\nbegin\n  repeat i := i + 1 until false;\nend.",
     "DataSetName=\"frxDBDataset1\" Height=\"20\"", true, false},
    {"LoopInAFunction",
     "function F(n: Integer): Integer;\nbegin\n  Result := 0;\n  while n >= 0 do Result := Result + n;\nend;\nbegin\n  F(3);\nend.",
     "DataSetName=\"frxDBDataset1\" Height=\"20\"", false, false},
    // A handler that starts looping after some rows: the pages before it stay.
    {"HandlerLoopsAfterSomeRows",
     "procedure M1OnBeforePrint(Sender: TfrxComponent);\nbegin\n"
     "  if <Line> > 300 then while true do ;\nend;\nbegin\nend.",
     "DataSetName=\"frxDBDataset1\" Height=\"20\" OnBeforePrint=\"M1OnBeforePrint\"", false, true},
    // Rows of no height never fill a page: only the checks between bands see the cancel.
    {"EndlessPageOfBands", "begin\nend.", "Height=\"0\" RowCount=\"2000000000\"", true, true},
};

class CancelAnyMoment : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelAnyMoment, TheProgressWindowShowsAndItsCancelEndsTheRunSoon)
{
    const CancelCase &c = GetParam();
    installPreview();
    TComponent form;
    auto *report = new TfrxReport(&form);
    report->setName(QStringLiteral("frxReport1"));
    auto *data = new TfrxMemoryDataSet(&form);
    data->setName(QStringLiteral("frxDBDataset1"));
    data->setFields({QStringLiteral("项目类型")});
    for (int i = 0; i < 100000; ++i)
        data->addRow({Variant(QString::number(i))});
    fixtures::ErrorBoxes shown;
    const QStringList &boxes = shown.texts;
    report->loadFromText(
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport ScriptText.Text=\"%1\">"
            "<Datasets><item DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\"/></Datasets><Variables/><Style/>"
            "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\">"
            "<TfrxMasterData Name=\"MasterData1\" Width=\"700\" %2>"
            "<TfrxMemoView Name=\"M1\" Width=\"100\" Height=\"18\" Text=\"[Line#]\"/>"
            "</TfrxMasterData></TfrxReportPage></TfrxReport>")
            .arg(xmlText(QString::fromUtf8(c.script)), QString::fromUtf8(c.band)));

    QElapsedTimer clock;
    qint64 shownAt = -1, cancelledAt = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *pw = qobject_cast<ProgressWindow *>(top);
            if (!pw || !pw->isVisible() || cancelledAt >= 0)
                continue;
            if (shownAt < 0)
                shownAt = clock.elapsed();
            // Let it show a moment, then press as a user would.
            if (clock.elapsed() - shownAt < 200)
                continue;
            cancelledAt = clock.elapsed();
            if (c.byEsc)
                QTest::keyClick(pw, Qt::Key_Escape);
            else
                pw->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        }
    });
    watch.start(10);
    clock.start();
    report->prepareReport(true);
    const qint64 endedAt = clock.elapsed();
    watch.stop();

    ASSERT_GE(shownAt, 0) << "no progress window";
    EXPECT_GE(shownAt, 400);
    ASSERT_GE(cancelledAt, 0);
    // Far more than the tenth of a second a user sees, so that a loaded two-core machine
    // running other tests beside it passes; a cancel that is not seen runs for ever.
    EXPECT_LT(endedAt - cancelledAt, 20000);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(report->preparedReport().count() > 0, c.pagesBuilt);
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<ProgressWindow *>(top)) << "the window outlived the build";
}

INSTANTIATE_TEST_SUITE_P(Build, CancelAnyMoment, ::testing::ValuesIn(kCases),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
