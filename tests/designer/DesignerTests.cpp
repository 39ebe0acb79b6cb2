// The designer driven offscreen as a user drives it: commands and the mouse on the page, with
// the model checked after each step, undo and redo, saving and reading back.

#include "DesignerWindow.h"
#include "PageView.h"
#include "ScopedHook.h"

#include "component/StoredSettings.h"
#include "preview/ShowReport.h"
#include "reporting/Fr3Document.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxReport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;
using namespace mzsf::designer;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Designer : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *name : {"123.fr3", "mzsf.mdb"})
            QFile::copy(QStringLiteral(MZSF_EXAMPLES_DIR "/") + QLatin1String(name), dir.filePath(QLatin1String(name)));
        saved = QDir::currentPath();
        QDir::setCurrent(dir.path());
        window = std::make_unique<DesignerWindow>();
        ASSERT_TRUE(window->openFile(QStringLiteral("123.fr3")));
        window->show();
        view = window->currentPageView();
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        window->undoStack()->setClean(); // no question on closing
        window.reset();
        QDir::setCurrent(saved);
    }
    TfrxComponent *object(const char *name) { return window->report()->findObject(QString::fromLatin1(name)); }
    // The widget point at the middle of an object.
    QPoint middleOf(const char *name) { return view->toWidget(paperRect(*view->page(), *object(name)).center()); }
    // Reads the saved file in a report of its own.
    std::unique_ptr<TfrxReport> reloaded()
    {
        auto r = std::make_unique<TfrxReport>();
        r->loadFromBytes(readFile(dir.filePath(QStringLiteral("123.fr3"))));
        return r;
    }

    QTemporaryDir dir;
    QString saved;
    std::unique_ptr<DesignerWindow> window;
    PageView *view = nullptr;
};

TEST_F(Designer, SavingWithoutAChangeKeepsTheFileByteForByte)
{
    const QByteArray before = readFile(dir.filePath(QStringLiteral("123.fr3")));
    ASSERT_TRUE(window->save());
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("123.fr3"))), before);
}

TEST_F(Designer, EditingCommandsChangeTheModelAndUndoRedoTakeThemBack)
{
    struct Step {
        const char *what;
        std::function<void(Designer &)> act;
        std::function<void(Designer &)> check;
    };
    const double memo6Width = object("Memo6")->width();
    const double memo5Left = object("Memo5")->left();
    const Step steps[] = {
        {"drag a memo to the right",
         [](Designer &t) {
             const QPoint from = t.middleOf("Memo5");
             QTest::mousePress(t.view, Qt::LeftButton, {}, from);
             QTest::mouseMove(t.view, from + QPoint(20, 0));
             QTest::mouseMove(t.view, from + QPoint(40, 0));
             QTest::mouseRelease(t.view, Qt::LeftButton, {}, from + QPoint(40, 0));
         },
         [memo5Left](Designer &t) { EXPECT_GT(t.object("Memo5")->left(), memo5Left + 30); }},
        {"widen the total column by its right handle",
         [](Designer &t) {
             t.view->setSelection({t.object("Memo6")});
             const QRectF r = paperRect(*t.view->page(), *t.object("Memo6"));
             const QPoint handle = t.view->toWidget(QPointF(r.right(), r.center().y()));
             QTest::mousePress(t.view, Qt::LeftButton, {}, handle);
             QTest::mouseMove(t.view, handle + QPoint(20, 0));
             QTest::mouseMove(t.view, handle + QPoint(38, 0));
             QTest::mouseRelease(t.view, Qt::LeftButton, {}, handle + QPoint(38, 0));
         },
         [memo6Width](Designer &t) { EXPECT_NEAR(t.object("Memo6")->width(), memo6Width + 38, 5); }},
        {"nudge with the keys",
         [](Designer &t) {
             t.view->setSelection({t.object("Memo1")});
             QTest::keyClick(t.view, Qt::Key_Down);
             QTest::keyClick(t.view, Qt::Key_Down);
         },
         [](Designer &t) { EXPECT_NEAR(t.object("Memo1")->top(), 7.55906 + 2, 1e-6); }},
        {"insert a memo into the page footer",
         [](Designer &t) {
             t.view->setSelection({t.object("PageFooter1")});
             t.window->insertObject(QStringLiteral("TfrxMemoView"));
         },
         [](Designer &t) {
             const auto sel = t.view->selection();
             ASSERT_EQ(sel.size(), 1);
             EXPECT_EQ(sel.first()->parentObject(), t.object("PageFooter1"));
             EXPECT_TRUE(qobject_cast<TfrxMemoView *>(sel.first()));
         }},
        {"align tops",
         [](Designer &t) {
             t.view->setSelection({t.object("Memo3"), t.object("Memo5")});
             t.window->alignSelection(DesignerWindow::AlignKind::Lefts);
         },
         [](Designer &t) {
             EXPECT_NEAR(paperRect(*t.view->page(), *t.object("Memo5")).left(),
                         paperRect(*t.view->page(), *t.object("Memo3")).left(), 1e-6);
         }},
        {"copy and paste",
         [](Designer &t) {
             t.view->setSelection({t.object("Memo7")});
             t.window->copySelection();
             t.window->paste();
         },
         [](Designer &t) {
             const auto sel = t.view->selection();
             ASSERT_EQ(sel.size(), 1);
             auto *copy = qobject_cast<TfrxMemoView *>(sel.first());
             ASSERT_NE(copy, nullptr);
             EXPECT_NE(copy->name(), QStringLiteral("Memo7"));
             EXPECT_EQ(copy->text(), QStringLiteral("合计"));
             EXPECT_EQ(copy->font()->name(), QStringLiteral("宋体"));
             EXPECT_EQ(copy->parentObject(), t.object("Footer1"));
             // Every other setting as the original has it, its four frame sides too.
             EXPECT_EQ(copy->frame()->typ(), TfrxFrame::FrameTypes(0xF));
             walkSettings(
                 copy,
                 [](const Setting &s) {
                     const QByteArray name = s.property.name();
                     if (s.kind == SettingKind::Value && !(s.depth == 0 && (name == "Name" || name == "Left" || name == "Top"))) {
                         EXPECT_EQ(s.property.read(s.object), s.counterpartValue()) << s.path().toStdString();
                     }
                     return true;
                 },
                 t.object("Memo7"));
         }},
        {"delete",
         [](Designer &t) {
             t.view->setSelection({t.object("Memo2")});
             t.window->deleteSelection();
         },
         [](Designer &t) { EXPECT_EQ(t.object("Memo2"), nullptr); }},
        {"a setting from the inspector",
         [](Designer &t) {
             t.view->setSelection({t.object("Memo1")});
             t.window->setSetting(QStringLiteral("Font.Height"), QStringLiteral("-24"));
         },
         [](Designer &t) { EXPECT_EQ(qobject_cast<TfrxMemoView *>(t.object("Memo1"))->font()->height(), -24); }},
    };
    QStringList states{window->report()->saveToText()};
    for (const Step &s : steps) {
        s.act(*this);
        view = window->currentPageView();
        s.check(*this);
        EXPECT_NE(window->report()->saveToText(), states.last()) << s.what;
        states << window->report()->saveToText();
    }
    EXPECT_GE(window->undoStack()->count(), int(std::size(steps)));
    // Undo everything back to the file as it was read, then redo it all.
    while (window->undoStack()->canUndo())
        window->undoStack()->undo();
    EXPECT_EQ(window->report()->saveToText(), states.first());
    while (window->undoStack()->canRedo())
        window->undoStack()->redo();
    EXPECT_EQ(window->report()->saveToText(), states.last());

    // Saved and read back, the file holds every edit.
    ASSERT_TRUE(window->save());
    EXPECT_EQ(reloaded()->saveToText().remove(QRegularExpression(QStringLiteral(" ReportOptions\\.\\w+Date=\"[^\"]*\""))),
              window->report()->saveToText().remove(QRegularExpression(QStringLiteral(" ReportOptions\\.\\w+Date=\"[^\"]*\""))));
}

TEST_F(Designer, AFieldDroppedOnTheDataBandMakesAMemoAndItsTitleAndThePreviewShowsIt)
{
    auto *band = qobject_cast<TfrxBand *>(object("MasterData1"));
    window->dropField(band, QPointF(620, 0), QStringLiteral("[frxDBDataset1.\"项目类型\"]"), QStringLiteral("项目类型"));
    const auto sel = window->currentPageView()->selection();
    ASSERT_EQ(sel.size(), 2);
    auto *memo = qobject_cast<TfrxMemoView *>(sel[0]);
    auto *title = qobject_cast<TfrxMemoView *>(sel[1]);
    ASSERT_TRUE(memo && title);
    EXPECT_EQ(memo->parentObject(), band);
    EXPECT_EQ(memo->text(), QStringLiteral("[frxDBDataset1.\"项目类型\"]"));
    EXPECT_EQ(title->parentObject(), object("Header1"));
    EXPECT_EQ(title->text(), QStringLiteral("项目类型"));
    EXPECT_GE(memo->width(), 60);

    // The preview over the folder's data shows the field a second time on every data row.
    int typesShown = 0, rows = 0;
    const fixtures::ScopedHook shownHook(preview::setPreviewShownHook, [&](preview::TfrxPreviewForm &form) {
        const PreparedReport &r = *form.report();
        for (const PPage &page : r.pages())
            for (const PObject &o : page.objects) {
                if (r.sourceName(o.source) == memo->name())
                    ++typesShown;
                if (r.sourceName(o.source) == QStringLiteral("Memo5"))
                    ++rows;
            }
        form.close();
    });
    window->preview();
    EXPECT_GT(rows, 1);
    EXPECT_EQ(typesShown, rows);
}

TEST_F(Designer, TheScriptCompilerPointsAtTheError)
{
    window->report()->scriptText()->setText(QStringLiteral("begin\r\n  x := ;\r\nend."));
    // The script page shows what the report holds once the file is reopened.
    window->save();
    window->openFile(QStringLiteral("123.fr3"));
    QString message;
    const auto [line, column] = window->compileScript(&message);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(line, 2);
    EXPECT_GT(column, 0);
}

// Definitions as other programs write them (display formats inside memos, a style sheet, values
// in two encodings, CRLF line ends, decimal commas): saved unchanged, every byte stays; saved
// after an edit in the inspector, every byte but the edited value's.
TEST_F(Designer, OtherProgramsFilesSaveBackByteForByteButTheEdit)
{
    struct Case {
        const char *file;
        const char *memo;
        QByteArray before; // the memo's value that the edit changes
    };
    const Case cases[] = {
        {"formats.fr3", "Sole", "Width=\"94,48825\""},
        {"styles.fr3", "Item", "Width=\"200\""},
        {"mixed-encodings.fr3", "Total", "Width=\"94,48825\""},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MZSF_FORMS_DIR "/") + QLatin1String(c.file), path)) << c.file;
        const QByteArray original = readFile(path);
        ASSERT_TRUE(window->openFile(path)) << c.file;
        ASSERT_TRUE(window->save()) << c.file;
        EXPECT_EQ(readFile(path), original) << c.file;

        view = window->currentPageView();
        view->setSelection({object(c.memo)});
        window->setSetting(QStringLiteral("Width"), QStringLiteral("120"));
        ASSERT_TRUE(window->save()) << c.file;
        QByteArray expected = original;
        const qsizetype at = expected.indexOf(c.before, expected.indexOf("Name=\"" + QByteArray(c.memo) + '"'));
        ASSERT_GT(at, 0) << c.file;
        expected.replace(at, c.before.size(), "Width=\"120\"");
        EXPECT_EQ(readFile(path), expected) << c.file;
    }
}

// A memo copied and pasted keeps its display formats.
TEST_F(Designer, APastedMemoKeepsItsFormats)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(MZSF_FORMS_DIR "/formats.fr3"), dir.filePath(QStringLiteral("formats.fr3"))));
    ASSERT_TRUE(window->openFile(dir.filePath(QStringLiteral("formats.fr3"))));
    view = window->currentPageView();
    view->setSelection({object("Three"), object("Flag")});
    window->copySelection();
    window->paste();
    const auto sel = window->currentPageView()->selection();
    ASSERT_EQ(sel.size(), 2);
    auto *three = qobject_cast<TfrxMemoView *>(sel[0]);
    auto *flag = qobject_cast<TfrxMemoView *>(sel[1]);
    ASSERT_TRUE(three && flag);
    EXPECT_EQ(three->text(), qobject_cast<TfrxMemoView *>(object("Three"))->text());
    ASSERT_EQ(three->formats()->count(), 2);
    EXPECT_EQ(three->formatOf(0)->kind(), TfrxFormat::fkText);
    EXPECT_EQ(three->formatOf(1)->formatStr(), QStringLiteral("%2.2n"));
    EXPECT_EQ(three->displayFormat()->formatStr(), QStringLiteral("%2.3n"));
    ASSERT_EQ(flag->formats()->count(), 1);
    EXPECT_EQ(flag->formatOf(0)->formatStr(), QStringLiteral("否,是"));
}

} // namespace
