// The designer driven offscreen as a user drives it: commands and the mouse on the page, with
// the model checked after each step, undo and redo, saving and reading back.

#include "Arguments.h"
#include "DesignerWindow.h"
#include "FontDialog.h"
#include "Inspector.h"
#include "PageView.h"
#include "Fixtures.h"
#include "References.h"
#include "ScopedHook.h"
#include "StockDatabase.h"
#include "ui/MessageBox.h"

#include "component/StoredSettings.h"
#include "preview/ShowReport.h"
#include "reporting/Fr3Document.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxReport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QMenu>
#include <QScrollArea>
#include <QScreen>
#include <QDockWidget>
#include <QSpinBox>
#include <QRadioButton>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;
using namespace mzsf::designer;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so callers see no
// difference between the two.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `act` on the dialog of class D once it is shown modally, then lets the code that opened
// it go on; fails the test if none came.
template <typename D> void whenShown(const std::function<void(D &)> &act)
{
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    // The pending timer holds the poll, the poll itself only a weak reference: the chain is
    // freed once it stops.
    *poll = [act, tries, self = std::weak_ptr(poll)] {
        if (auto *d = qobject_cast<D *>(QApplication::activeModalWidget())) {
            act(*d);
            return;
        }
        if (++*tries > 200) {
            ADD_FAILURE() << "no dialog came";
            return;
        }
        QTimer::singleShot(10, [next = self.lock()] { (*next)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

// The prepared pages of the report as the window program builds it from the saved file, by
// the object each box came from.
QMultiHash<QString, QString> preparedTexts(DesignerWindow &window)
{
    QMultiHash<QString, QString> texts;
    const fixtures::ScopedHook shownHook(preview::setPreviewShownHook, [&](preview::TfrxPreviewForm &form) {
        const PreparedReport &r = *form.report();
        for (const PPage &page : r.pages())
            for (const PObject &o : page.objects)
                texts.insert(r.sourceName(o.source), o.text);
        form.close();
    });
    window.preview();
    return texts;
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
    QByteArray savedFile() { return readFile(dir.filePath(QStringLiteral("123.fr3"))); }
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
    // A snapshot of the window's current page view, which the fixture does not delete. The editing
    // test fetches it again after each step.
    PageView *view = nullptr;
};

// Compares raw bytes, which also catches a changed encoding, line ending or attribute order that
// two equal models would hide.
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
                     if (s.kind == SettingKind::Value &&
                         !(s.depth == 0 && (name == "Name" || name == "Left" || name == "Top"))) {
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
    EXPECT_EQ(
        reloaded()->saveToText().remove(QRegularExpression(QStringLiteral(" ReportOptions\\.\\w+Date=\"[^\"]*\""))),
        window->report()->saveToText().remove(
            QRegularExpression(QStringLiteral(" ReportOptions\\.\\w+Date=\"[^\"]*\""))));
}

TEST_F(Designer, AFieldDroppedOnTheDataBandMakesAMemoAndItsTitleAndThePreviewShowsIt)
{
    auto *band = qobject_cast<TfrxBand *>(object("MasterData1"));
    window->dropField(band, QPointF(620, 0), QStringLiteral("[frxDBDataset1.\"项目类型\"]"),
                      QStringLiteral("项目类型"));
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
        // A code, a table and rich text kept as stored property data.
        {"objects.fr3", "QR1", "Width=\"75,5906\""},
        {"dot-matrix.fr3", "Amount", "Width=\"96\""},
        {"dialog.fr3", "Condition", "Width=\"500\""},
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
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(MZSF_FORMS_DIR "/formats.fr3"), dir.filePath(QStringLiteral("formats.fr3"))));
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

// The command line: a file, and datasets and values by name, each name once.
TEST(DesignerArguments, FileDatasetsAndValues)
{
    Arguments a;
    ASSERT_EQ(parseArguments({"--dataset", "ADOQuery1=select * from 药品 where 名称 = 'a=b'", "--variable",
                              "制表人=", "stock.fr3", "--dataset=Q2=select 1"},
                             a),
              QString());
    EXPECT_EQ(a.file, QStringLiteral("stock.fr3"));
    ASSERT_EQ(a.datasets.size(), 2);
    EXPECT_EQ(a.datasets[0].name, QStringLiteral("ADOQuery1"));
    EXPECT_EQ(a.datasets[0].text, QStringLiteral("select * from 药品 where 名称 = 'a=b'"));
    EXPECT_EQ(a.datasets[1].name, QStringLiteral("Q2"));
    ASSERT_EQ(a.variables.size(), 1);
    EXPECT_EQ(a.variables[0].text, QString());
    Arguments none;
    ASSERT_EQ(parseArguments({}, none), QString());
    EXPECT_EQ(none.file, QStringLiteral("123.fr3"));
    for (const QStringList &bad : {QStringList{"--dataset", "ADOQuery1"}, QStringList{"--variable", "=x"},
                                   QStringList{"--dataset", "a=1", "--dataset", "A=2"}, QStringList{"a.fr3", "b.fr3"},
                                   QStringList{"--nonsense"}, QStringList{"--dataset"}}) {
        Arguments b;
        EXPECT_NE(parseArguments(bad, b), QString()) << bad.join(u' ').toStdString();
    }
}

// A pharmacy program's report over its stock database: the bound datasets and their fields in
// the data tree, a failed one without fields, the preview with their rows and the values
// given, and nothing of it in the saved file. A field dropped from a dataset the report does
// not list yet adds it to the list, and the preview prints it.
TEST(DesignerBindings, BoundDatasetsInTheDataTreeAndThePreview)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fixtures::writeStockDatabase(dir.filePath(QStringLiteral("mzsf.mdb")));
    const QString file = dir.filePath(QStringLiteral("stock.fr3"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MZSF_PHARMACY_REPORT), file));
    const QByteArray before = readFile(file);
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        DesignerWindow window;
        const QStringList failures = window.setBindings({{"ADOQuery1", "select 药品名称, 单价 from 药品 order by 编号"},
                                                         {"Packs", "select 规格 from 药品 order by 编号"},
                                                         {"Broken", "select 产地 from 药品"}},
                                                        {{"制表人", "张三"}, {"医院名称", "中心医院"}});
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].startsWith(QStringLiteral("数据集 Broken: "))) << failures[0].toStdString();
        ASSERT_TRUE(window.openFile(file));
        window.show();

        // 数据集: the totals (none here, the database has no tb_sf), then the bound ones.
        const QTreeWidgetItem *sets = window.dataTree()->topLevelItem(0);
        ASSERT_EQ(sets->childCount(), 4);
        QStringList tree;
        for (int i = 0; i < sets->childCount(); ++i) {
            QStringList fields;
            for (int k = 0; k < sets->child(i)->childCount(); ++k)
                fields << sets->child(i)->child(k)->text(0);
            tree << sets->child(i)->text(0) + u':' + fields.join(u',');
        }
        EXPECT_EQ(tree, (QStringList{"frxDBDataset1:", "ADOQuery1:药品名称,单价", "Packs:规格", "Broken:"}));
        EXPECT_EQ(sets->child(2)->child(0)->data(0, Qt::UserRole).toString(), QStringLiteral("[Packs.\"规格\"]"));

        QStringList shown;
        const fixtures::ScopedHook shownHook(preview::setPreviewShownHook, [&](preview::TfrxPreviewForm &form) {
            shown.clear();
            for (int p = 0; p < form.report()->count(); ++p)
                shown << fixtures::texts(*form.report(), p);
            form.close();
        });
        window.preview();
        for (const char *text : {"中心医院药品库存表", "制表人: 张三", "板蓝根颗粒", "15.00", "3.50"})
            EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text << ": " << shown.join(u'|').toStdString();
        ASSERT_TRUE(window.save());
        EXPECT_EQ(readFile(file), before);

        auto *band = qobject_cast<TfrxBand *>(window.report()->findObject(QStringLiteral("MasterData1")));
        ASSERT_TRUE(band);
        window.dropField(band, QPointF(400, 0), QStringLiteral("[Packs.\"规格\"]"), QString());
        window.preview();
        // On a band over ADOQuery1, Packs shows its own current row, its first.
        EXPECT_EQ(shown.count(QStringLiteral("0.25g*24粒")), 5) << shown.join(u'|').toStdString();
        QStringList listed;
        for (QObject *o : window.report()->datasets()->items())
            listed << static_cast<TfrxDataSetItem *>(o)->dataSetName();
        EXPECT_EQ(listed, (QStringList{"ADOQuery1", "Packs"}));
        window.undoStack()->undo();
        EXPECT_EQ(window.report()->datasets()->items().size(), 1);
        window.undoStack()->setClean();
    }
    QDir::setCurrent(saved);
}

// frxDBDataset1 bound on the command line: the sample report previews those rows, not the totals.
TEST_F(Designer, TheTotalsAliasBoundToAStatement)
{
    ASSERT_EQ(window->setBindings(
                  {{"frxDBDataset1", "select 姓名 as 项目类型, 单项累计 as Expr1001 from tb_sf where 编号 <= 2"}}, {}),
              QStringList());
    QStringList fields;
    const QTreeWidgetItem *totals = window->dataTree()->topLevelItem(0)->child(0);
    for (int k = 0; k < totals->childCount(); ++k)
        fields << totals->child(k)->text(0);
    EXPECT_EQ(fields, (QStringList{"项目类型", "Expr1001"}));
    int rows = 0;
    bool anyType = false;
    const fixtures::ScopedHook shownHook(preview::setPreviewShownHook, [&](preview::TfrxPreviewForm &form) {
        const PreparedReport &r = *form.report();
        for (const PObject &o : r.page(0).objects) {
            rows += r.sourceName(o.source) == QStringLiteral("Memo5");
            anyType |= o.text == QStringLiteral("挂号费");
        }
        form.close();
    });
    window->preview();
    EXPECT_EQ(rows, 2);
    EXPECT_FALSE(anyType);
}

// Edits that must change nothing but what the user changed, each checked in the saved file's
// bytes: the original with the listed replacements and nothing else.
TEST_F(Designer, EditsChangeOnlyWhatTheUserChanged)
{
    struct Case {
        const char *what;
        std::function<void(Designer &)> act;
        std::vector<std::pair<QByteArray, QByteArray>> replaced; // in the file, in order
    };
    const Case cases[] = {
        {"the font dialog on a face that is not installed: only the size",
         [](Designer &t) {
             t.view->setSelection({t.object("Memo1")});
             auto *inspector = t.window->findChild<Inspector *>();
             QTreeWidgetItem *font = nullptr;
             for (QTreeWidgetItemIterator it(inspector); *it; ++it)
                 if ((*it)->data(0, Qt::UserRole).toString() == u"Font")
                     font = *it;
             ASSERT_NE(font, nullptr);
             whenShown<FontDialog>([](FontDialog &d) {
                 // The dialog shows the stored face and style, not what draws them here.
                 EXPECT_EQ(d.findChild<QComboBox *>(QStringLiteral("fontName"))->currentText(), QStringLiteral("宋体"));
                 EXPECT_TRUE(d.findChild<QCheckBox *>(QStringLiteral("fontBold"))->isChecked());
                 d.findChild<QComboBox *>(QStringLiteral("fontSize"))->setCurrentText(QStringLiteral("18"));
                 d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
             });
             emit inspector->itemDoubleClicked(font, 1);
         },
         {{"Font.Height=\"-21\"", "Font.Height=\"-24\""}}},
        {"the font dialog cancelled",
         [](Designer &t) {
             t.view->setSelection({t.object("Memo3")});
             auto *inspector = t.window->findChild<Inspector *>();
             for (QTreeWidgetItemIterator it(inspector); *it; ++it)
                 if ((*it)->data(0, Qt::UserRole).toString() == u"Font") {
                     whenShown<FontDialog>([](FontDialog &d) {
                         d.findChild<QComboBox *>(QStringLiteral("fontSize"))->setCurrentText(QStringLiteral("30"));
                         d.reject();
                     });
                     emit inspector->itemDoubleClicked(*it, 1);
                     break;
                 }
         },
         {}},
        {"renaming a band, its use in a total renamed with it",
         [](Designer &t) {
             MessageBoxRecorder boxes;
             boxes.answer(QMessageBox::Yes);
             t.view->setSelection({t.object("MasterData1")});
             t.window->setSetting(QStringLiteral("Name"), QStringLiteral("Rows"));
             ASSERT_EQ(boxes.boxes().size(), 1);
             EXPECT_TRUE(boxes.boxes().first().text.contains(QStringLiteral("MasterData1")));
         },
         {{"Name=\"MasterData1\"", "Name=\"Rows\""}, {"&gt;, MasterData1)]", "&gt;, Rows)]"}}},
        {"renaming a band, the offer to rename its uses declined",
         [](Designer &t) {
             MessageBoxRecorder boxes;
             boxes.answer(QMessageBox::No);
             t.view->setSelection({t.object("MasterData1")});
             t.window->setSetting(QStringLiteral("Name"), QStringLiteral("Rows"));
             EXPECT_EQ(boxes.boxes().size(), 1);
         },
         {{"Name=\"MasterData1\"", "Name=\"Rows\""}}},
        {"renamed twice and then back: nothing changed",
         [](Designer &t) {
             t.view->setSelection({t.object("Memo2")});
             t.window->setSetting(QStringLiteral("Name"), QStringLiteral("PrintDate"));
             t.window->setSetting(QStringLiteral("Name"), QStringLiteral("Printed"));
             t.window->setSetting(QStringLiteral("Name"), QStringLiteral("Memo2"));
         },
         {}},
    };
    const QByteArray original = savedFile();
    for (const Case &c : cases) {
        ASSERT_TRUE(window->openFile(QStringLiteral("123.fr3"))) << c.what;
        view = window->currentPageView();
        c.act(*this);
        ASSERT_TRUE(window->save()) << c.what;
        QByteArray expected = original;
        qsizetype from = 0;
        for (const auto &[before, after] : c.replaced) {
            const qsizetype at = expected.indexOf(before, from);
            ASSERT_GE(at, 0) << c.what;
            expected.replace(at, before.size(), after);
            from = at + after.size();
        }
        EXPECT_EQ(savedFile().toStdString(), expected.toStdString()) << c.what;
        QFile::remove(dir.filePath(QStringLiteral("123.fr3")));
        QFile::copy(QStringLiteral(MZSF_EXAMPLES_DIR "/123.fr3"), dir.filePath(QStringLiteral("123.fr3")));
    }
}

// A rename refused for a name that is taken or is no name; a rename undone, also after a save,
// gives the file back as it was.
TEST_F(Designer, RenamingChecksTheNameAndUndoesAcrossASave)
{
    const QByteArray original = savedFile();
    view->setSelection({object("Memo5")});
    window->setSetting(QStringLiteral("Name"), QStringLiteral("Memo6"));
    window->setSetting(QStringLiteral("Name"), QStringLiteral("3x"));
    EXPECT_NE(object("Memo5"), nullptr);
    EXPECT_EQ(window->undoStack()->count(), 0);

    window->setSetting(QStringLiteral("Name"), QStringLiteral("ItemType"));
    ASSERT_TRUE(window->save());
    QByteArray renamed = original;
    renamed.replace("Name=\"Memo5\"", "Name=\"ItemType\"");
    EXPECT_EQ(savedFile(), renamed);
    window->undoStack()->undo();
    EXPECT_NE(object("Memo5"), nullptr);
    ASSERT_TRUE(window->save());
    EXPECT_EQ(savedFile(), original);
    window->undoStack()->redo();
    ASSERT_TRUE(window->save());
    EXPECT_EQ(savedFile(), renamed);
}

// A memo copied in one designer window and pasted in another lands inside the band it is
// pasted into, and the report prints it; a view moved out of its band is listed.
TEST_F(Designer, PasteLandsInsideTheTargetBandAndViewsOutsideBandsAreListed)
{
    view->setSelection({object("Memo7")});
    window->copySelection();

    DesignerWindow other;
    ASSERT_TRUE(QFile::copy(QStringLiteral(MZSF_EXAMPLES_DIR "/123.fr3"), dir.filePath(QStringLiteral("other.fr3"))));
    ASSERT_TRUE(other.openFile(dir.filePath(QStringLiteral("other.fr3"))));
    other.show();
    PageView *otherView = other.currentPageView();
    auto *title = other.report()->findObject(QStringLiteral("ReportTitle1"));
    struct Case {
        const char *what;
        TfrxComponent *select;
        const char *band;
        bool overPointer;
    };
    const Case cases[] = {
        {"into the selected band", title, "ReportTitle1", false},
        {"into the band of the selected object", other.report()->findObject(QStringLiteral("Memo9")), "PageFooter1",
         false},
        {"into the band under the pointer", nullptr, "MasterData1", true},
    };
    QStringList pastedNames;
    for (const Case &c : cases) {
        otherView->setSelection(c.select ? QList<TfrxComponent *>{c.select} : QList<TfrxComponent *>{});
        auto *band = other.report()->findObject(QString::fromLatin1(c.band));
        if (c.overPointer) {
            const QPointF inBand = paperRect(*otherView->page(), *band).topLeft() + QPointF(40, 5);
            const QPoint at = otherView->toWidget(inBand);
            qobject_cast<QScrollArea *>(otherView->parentWidget()->parentWidget())
                ->ensureVisible(at.x(), at.y(), 60, 60);
            QCursor::setPos(otherView->mapToGlobal(at));
            QTest::mouseMove(otherView, at);
        }
        other.paste();
        const auto sel = otherView->selection();
        ASSERT_EQ(sel.size(), 1) << c.what;
        TfrxComponent *memo = sel.first();
        pastedNames << memo->name();
        EXPECT_EQ(memo->parentObject(), band) << c.what;
        EXPECT_GE(memo->top(), 0) << c.what;
        // As far inside as it goes: a memo taller than the band starts at its top.
        EXPECT_LE(memo->top() + memo->height(), std::max(band->height(), memo->height()) + 1e-6) << c.what;
        EXPECT_LE(memo->left() + memo->width(), band->width() + 1e-6) << c.what;
        if (c.overPointer) {
            EXPECT_NEAR(memo->left(), 40, 3) << c.what;
        }
        QCursor::setPos(0, 0);
    }
    auto *outside = other.findChild<QLabel *>(QStringLiteral("outsideBands"));
    ASSERT_NE(outside, nullptr);
    EXPECT_TRUE(otherView->outsideBands().isEmpty());
    EXPECT_TRUE(outside->text().isEmpty());

    // Saved and printed: every pasted copy is on the page.
    ASSERT_TRUE(other.save());
    const auto texts = preparedTexts(other);
    for (const QString &name : pastedNames)
        EXPECT_TRUE(texts.values(name).contains(QStringLiteral("合计"))) << name.toStdString();

    // Moved below its band, a view is marked and named in the status bar.
    otherView->setSelection({other.report()->findObject(pastedNames.first())});
    other.setSetting(QStringLiteral("Top"), QStringLiteral("400"));
    EXPECT_EQ(otherView->outsideBands(), QStringList{pastedNames.first()});
    EXPECT_TRUE(outside->text().contains(pastedNames.first()));
    other.undoStack()->undo();
    EXPECT_TRUE(outside->text().isEmpty());
    other.undoStack()->setClean();
}

// References to a renamed object: whole names in any case, not inside strings, comments or
// as a member of something else.
TEST(RenameReferences, ReplacesWholeNamesOutsideStringsAndComments)
{
    struct Case {
        const char *text;
        bool script;
        const char *expected;
        int count;
    };
    const Case cases[] = {
        {"SUM(<frxDBDataset1.\"Expr1001\">, MasterData1)", false, "SUM(<frxDBDataset1.\"Expr1001\">, Rows)", 1},
        {"MasterData10 + MasterData1.Count + masterdata1", false, "MasterData10 + Rows.Count + Rows", 2},
        {"<frxDBDataset1.\"MasterData1\"> + 'MasterData1' + X.MasterData1", false,
         "<frxDBDataset1.\"MasterData1\"> + 'MasterData1' + X.MasterData1", 0},
        {"begin\r\n  MasterData1.Visible := True; // MasterData1\r\n  { MasterData1 } (* MasterData1 *)\r\n"
         "  ShowMessage('MasterData1');\r\nend.",
         true,
         "begin\r\n  Rows.Visible := True; // MasterData1\r\n  { MasterData1 } (* MasterData1 *)\r\n"
         "  ShowMessage('MasterData1');\r\nend.",
         1},
    };
    for (const Case &c : cases) {
        int count = 0;
        EXPECT_EQ(replaceIdentifier(QString::fromUtf8(c.text), QStringLiteral("MasterData1"), QStringLiteral("Rows"),
                                    &count, c.script),
                  QString::fromUtf8(c.expected))
            << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
}

// A double-click on a memo opens its text: Enter breaks the line, the data tree inserts a
// field, Ctrl+E checks the expressions, Ctrl+Enter accepts; the report prints what was typed.
TEST_F(Designer, DoubleClickEditsTheMemoText)
{
    QString checked;
    whenShown<QDialog>([&](QDialog &d) {
        ASSERT_EQ(d.objectName(), QStringLiteral("memoEditor"));
        auto *edit = d.findChild<QPlainTextEdit *>(QStringLiteral("memoEditorText"));
        auto *result = d.findChild<QLabel *>(QStringLiteral("memoEditorResult"));
        EXPECT_EQ(edit->toPlainText(), QStringLiteral("打印日期: [Date]"));
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, QStringLiteral(" [Nonsense(]"));
        QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier);
        checked = result->text();
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Return);
        edit->insertPlainText(QStringLiteral("类型: ")); // typed through an input method
        auto *tree = d.findChild<QTreeWidget *>(QStringLiteral("memoEditorData"));
        const auto found = tree->findItems(QStringLiteral("项目类型"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        emit tree->itemDoubleClicked(found.first(), 0);
        QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier);
        EXPECT_EQ(result->text(), QStringLiteral("表达式正确"));
        QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
        if (d.isVisible()) {
            ADD_FAILURE() << "Ctrl+Enter did not accept";
            d.reject();
        }
    });
    // Room for the second line.
    view->setSelection({object("Memo2")});
    window->setSetting(QStringLiteral("Height"), QStringLiteral("45"));
    QTest::mouseDClick(view, Qt::LeftButton, {}, middleOf("Memo2"));
    EXPECT_TRUE(checked.contains(QStringLiteral("Memo2"))) << checked.toStdString();
    const QString expected = QStringLiteral("打印日期: [Date]\r\n类型: [frxDBDataset1.\"项目类型\"]");
    EXPECT_EQ(qobject_cast<TfrxMemoView *>(object("Memo2"))->text(), expected);
    ASSERT_TRUE(window->save());
    EXPECT_TRUE(savedFile().contains(
        "Height=\"45\" Text=\"打印日期: [Date]&#13;&#10;类型: [frxDBDataset1.&quot;项目类型&quot;]\""))
        << savedFile().toStdString();
    const QStringList printed = preparedTexts(*window).values(QStringLiteral("Memo2"));
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.first().contains(QStringLiteral("\r\n类型: "))) << printed.first().toStdString();

    // A memo without a text has its Text row all the same.
    view->setSelection({object("PageFooter1")});
    window->insertObject(QStringLiteral("TfrxMemoView"));
    auto *inspector = window->findChild<Inspector *>();
    bool hasText = false;
    for (QTreeWidgetItemIterator it(inspector); *it; ++it)
        hasText |= (*it)->data(0, Qt::UserRole).toString() == u"Text";
    EXPECT_TRUE(hasText);
}

// The mouse on the page: a tool draws its object's rectangle or places it at its default size
// with a click, Esc leaves the tool; a drag in a band's empty space selects what it covers, and
// a band moves only by its title strip.
TEST_F(Designer, ToolsDrawObjectsAndTheMouseSelectsAndMovesBands)
{
    const auto at = [&](const char *band, QPointF inBand) {
        return view->toWidget(paperRect(*view->page(), *object(band)).topLeft() + inBand);
    };
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    };
    QAction *memoTool = window->findChild<QAction *>(QStringLiteral("toolTfrxMemoView"));
    ASSERT_NE(memoTool, nullptr);
    const double headerTop = object("Header1")->top(), dataTop = object("MasterData1")->top();

    memoTool->trigger();
    EXPECT_EQ(view->tool(), QStringLiteral("TfrxMemoView"));
    drag(at("MasterData1", {19, 1}), at("MasterData1", {113, 19}));
    ASSERT_EQ(view->selection().size(), 1);
    TfrxComponent *drawn = view->selection().first();
    EXPECT_EQ(drawn->parentObject(), object("MasterData1"));
    EXPECT_NEAR(drawn->left(), 18.9, 0.1);
    EXPECT_NEAR(drawn->width(), 94.5, 0.1);
    EXPECT_NEAR(drawn->height(), 18.9, 0.1);
    EXPECT_TRUE(view->tool().isEmpty());
    EXPECT_FALSE(memoTool->isChecked());
    window->setSetting(QStringLiteral("Text"), QStringLiteral("行"));
    const QString drawnName = drawn->name();

    memoTool->trigger();
    QTest::mouseClick(view, Qt::LeftButton, {}, at("ReportTitle1", {38, 50}));
    ASSERT_EQ(view->selection().size(), 1);
    TfrxComponent *placed = view->selection().first();
    EXPECT_EQ(placed->parentObject(), object("ReportTitle1"));
    EXPECT_NEAR(placed->left(), 37.8, 0.1);
    EXPECT_DOUBLE_EQ(placed->width(), 94.48825);
    EXPECT_DOUBLE_EQ(placed->height(), 18.89765);
    const int undoSteps = window->undoStack()->count();

    memoTool->trigger();
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(view->tool().isEmpty());
    EXPECT_FALSE(memoTool->isChecked());
    // A click in the band's empty space now selects the band and makes nothing.
    QTest::mouseClick(view, Qt::LeftButton, {}, at("ReportTitle1", {700, 78}));
    EXPECT_EQ(window->undoStack()->count(), undoSteps);
    EXPECT_EQ(view->selection(), QList<TfrxComponent *>{object("ReportTitle1")});

    // From the header's empty left part across both titles: they are selected, the band stays.
    drag(at("Header1", {20, 5}), at("Header1", {500, 20}));
    EXPECT_EQ(view->selection(), (QList<TfrxComponent *>{object("Memo3"), object("Memo4")}));
    EXPECT_DOUBLE_EQ(object("Header1")->top(), headerTop);

    // By its title strip the data band moves.
    drag(at("MasterData1", {20, -7}), at("MasterData1", {20, 12}));
    EXPECT_EQ(view->selection(), QList<TfrxComponent *>{object("MasterData1")});
    EXPECT_GT(object("MasterData1")->top(), dataTop + 10);

    ASSERT_TRUE(window->save());
    const auto back = reloaded();
    ASSERT_NE(back->findObject(drawnName), nullptr);
    EXPECT_EQ(back->findObject(drawnName)->parentObject()->name(), QStringLiteral("MasterData1"));
    EXPECT_EQ(back->findObject(placed->name())->parentObject()->name(), QStringLiteral("ReportTitle1"));
    // Printed on every row of the data band.
    const auto texts = preparedTexts(*window);
    EXPECT_GT(texts.count(drawnName), 1);
    EXPECT_EQ(texts.count(drawnName), texts.count(QStringLiteral("Memo5")));
}

// A new report prints the totals as the clinic's own report does: a row per item type and the
// same total; a file that cannot be read leaves an empty report open, never one saved over it.
TEST_F(Designer, ANewReportPrintsTheTotalsAndAnUnreadableFileLeavesAnEmptyOne)
{
    const QString clinicTotal = preparedTexts(*window).value(QStringLiteral("Memo8"));
    ASSERT_FALSE(clinicTotal.isEmpty());
    const int clinicRows = int(preparedTexts(*window).count(QStringLiteral("Memo5")));

    MessageBoxRecorder boxes;
    window->findChild<QAction *>(QStringLiteral("newAction"))->trigger();
    EXPECT_TRUE(boxes.boxes().isEmpty()); // nothing changed: nothing to ask
    EXPECT_TRUE(window->fileName().isEmpty());
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("未命名")));
    QStringList bands;
    for (TfrxComponent *b : window->currentPageView()->page()->objects())
        bands << b->className();
    EXPECT_EQ(bands, (QStringList{"TfrxReportTitle", "TfrxHeader", "TfrxMasterData", "TfrxFooter"}));
    EXPECT_EQ(qobject_cast<TfrxDataBand *>(object("MasterData1"))->dataSetName(), QStringLiteral("frxDBDataset1"));
    EXPECT_TRUE(window->currentPageView()->outsideBands().isEmpty());

    const QString file = dir.filePath(QStringLiteral("new.fr3"));
    ASSERT_TRUE(window->saveAs(file));
    const QString written = QString::fromUtf8(readFile(file));
    EXPECT_TRUE(written.contains(QStringLiteral("Text=\"[frxDBDataset1.&quot;项目类型&quot;]\"")))
        << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("[SUM(&lt;frxDBDataset1.&quot;Expr1001&quot;&gt;, MasterData1)]")));
    TfrxReport back;
    back.loadFromBytes(readFile(file));
    EXPECT_TRUE(back.errors().isEmpty()) << back.errors().join(u'\n').toStdString();

    const auto texts = preparedTexts(*window);
    QString total;
    int rows = 0;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        TfrxComponent *source = window->report()->findObject(it.key());
        if (source && source->parentObject() == object("Footer1") && it.value() != u"合计")
            total = it.value();
        if (source && source->parentObject() == object("MasterData1") &&
            qobject_cast<TfrxMemoView *>(source)->text().contains(QStringLiteral("项目类型")))
            ++rows;
    }
    EXPECT_EQ(rows, clinicRows);
    // The same amounts, whatever display format each report gives them.
    EXPECT_DOUBLE_EQ(total.remove(u',').toDouble(), QString(clinicTotal).remove(u',').toDouble())
        << total.toStdString();

    // A file that is no definition: said in a box, then an empty report that is not that file.
    const QString broken = dir.filePath(QStringLiteral("broken.fr3"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x01\x02 not a report <TfrxReport");
    f.close();
    boxes.clear();
    EXPECT_FALSE(window->openFile(broken));
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes().first().icon, QMessageBox::Critical);
    EXPECT_NE(window->currentPageView(), nullptr);
    EXPECT_NE(object("MasterData1"), nullptr);
    EXPECT_TRUE(window->fileName().isEmpty());
    EXPECT_EQ(readFile(broken), QByteArray("\x01\x02 not a report <TfrxReport"));
}

// The object tree: report, pages, bands and views, the same selection as the page both ways,
// and the objects made and undone.
TEST_F(Designer, TheObjectTreeFollowsTheSelectionAndTheEdits)
{
    auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("objectTree"));
    ASSERT_NE(tree, nullptr);
    const auto item = [&](const QString &name) -> QTreeWidgetItem * {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == name)
                return *it;
        return nullptr;
    };
    const auto selectedInTree = [&] {
        QStringList names;
        for (QTreeWidgetItem *i : tree->selectedItems())
            names << i->data(0, Qt::UserRole).toString();
        names.sort();
        return names;
    };
    ASSERT_NE(item(QStringLiteral("Memo5")), nullptr);
    EXPECT_EQ(item(QStringLiteral("Memo5"))->parent(), item(QStringLiteral("MasterData1")));
    EXPECT_EQ(item(QStringLiteral("MasterData1"))->parent(), item(QStringLiteral("Page1")));

    tree->clearSelection();
    item(QStringLiteral("Memo3"))->setSelected(true);
    item(QStringLiteral("Memo8"))->setSelected(true);
    EXPECT_EQ(view->selection(), (QList<TfrxComponent *>{object("Memo3"), object("Memo8")}));

    QTest::mouseClick(view, Qt::LeftButton, {}, middleOf("Memo5"));
    EXPECT_EQ(selectedInTree(), QStringList{"Memo5"});

    view->setSelection({object("PageFooter1")});
    TfrxComponent *made = window->insertObject(QStringLiteral("TfrxMemoView"));
    ASSERT_NE(made, nullptr);
    const QString name = made->name();
    ASSERT_NE(item(name), nullptr);
    EXPECT_EQ(item(name)->parent(), item(QStringLiteral("PageFooter1")));
    EXPECT_EQ(selectedInTree(), QStringList{name});
    window->undoStack()->undo();
    EXPECT_EQ(item(name), nullptr);
}

// A double-click on the page's empty paper opens the page's dialog, on a band's empty space
// the band's; what they change is all that changes in the file, and the report prints it.
TEST_F(Designer, PageAndBandDialogsChangeWhatTheySay)
{
    const QByteArray original = savedFile();
    whenShown<QDialog>([](QDialog &d) {
        ASSERT_EQ(d.objectName(), QStringLiteral("pageDialog"));
        const auto *w = d.findChild<QDoubleSpinBox *>(QStringLiteral("paperWidth"));
        const auto *h = d.findChild<QDoubleSpinBox *>(QStringLiteral("paperHeight"));
        d.findChild<QRadioButton *>(QStringLiteral("landscape"))->click();
        EXPECT_EQ(std::pair(w->value(), h->value()), std::pair(297.0, 210.0));
        d.accept();
    });
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->toWidget(QPointF(400, 900)));
    ASSERT_TRUE(window->save());
    QByteArray expected = original;
    expected.replace(
        "<TfrxReportPage Name=\"Page1\">",
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"297\" PaperHeight=\"210\" Orientation=\"poLandscape\">");
    EXPECT_EQ(savedFile().toStdString(), expected.toStdString());

    // The data band without its dataset, three rows.
    whenShown<QDialog>([](QDialog &d) {
        ASSERT_EQ(d.objectName(), QStringLiteral("bandDialog"));
        auto *dataset = d.findChild<QComboBox *>(QStringLiteral("dataset"));
        EXPECT_EQ(dataset->currentText(), QStringLiteral("frxDBDataset1"));
        dataset->setCurrentIndex(0);
        d.findChild<QSpinBox *>(QStringLiteral("rowCount"))->setValue(3);
        d.accept();
    });
    const QRectF band = paperRect(*view->page(), *object("MasterData1"));
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->toWidget(band.topLeft() + QPointF(30, 10)));
    ASSERT_TRUE(window->save());
    EXPECT_TRUE(savedFile().contains("<TfrxMasterData Name=\"MasterData1\" Top=\"170.07885\" Width=\"718.1107\" "
                                     "Height=\"26.45671\" RowCount=\"3\">"))
        << savedFile().toStdString();
    int rows = 0;
    double paperWidth = 0;
    const fixtures::ScopedHook shownHook(preview::setPreviewShownHook, [&](preview::TfrxPreviewForm &form) {
        const PreparedReport &r = *form.report();
        paperWidth = r.page(0).paperWidth;
        for (const PObject &o : r.page(0).objects)
            rows += r.sourceName(o.source) == QStringLiteral("Memo5");
        form.close();
    });
    window->preview();
    EXPECT_EQ(rows, 3);
    EXPECT_DOUBLE_EQ(paperWidth, 297);
}

// The window inside the screen's free area; a closed panel back from the View menu; the page
// zoomed to the paper's width and to the whole paper; the undo button's label fixed.
TEST_F(Designer, TheWindowFitsTheScreenAndPanelsAndZoomComeFromTheViewMenu)
{
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(free.contains(window->frameGeometry())) << free.width() << "x" << free.height();

    auto *inspector = window->findChild<QDockWidget *>(QStringLiteral("inspector"));
    inspector->close();
    EXPECT_FALSE(inspector->isVisible());
    window->findChild<QAction *>(QStringLiteral("show_inspector"))->trigger();
    EXPECT_TRUE(inspector->isVisible());

    // Room for the page on the small screen: the panels closed from the menu.
    for (const char *panel : {"show_inspector", "show_objects", "show_data"})
        window->findChild<QAction *>(QLatin1String(panel))->trigger();
    EXPECT_FALSE(inspector->isVisible());
    QApplication::processEvents();
    auto *area = qobject_cast<QScrollArea *>(view->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    window->findChild<QAction *>(QStringLiteral("fitWidthAction"))->trigger();
    QApplication::processEvents();
    EXPECT_LE(view->width(), area->viewport()->width());
    EXPECT_GE(view->width(), area->viewport()->width() - 30);
    window->findChild<QAction *>(QStringLiteral("fitPageAction"))->trigger();
    QApplication::processEvents();
    EXPECT_LE(view->height(), area->viewport()->height() + 1);
    EXPECT_LT(view->zoom(), 1);

    QAction *undo = window->findChild<QAction *>(QStringLiteral("undoAction"));
    view->setSelection({object("Memo1")});
    window->setSetting(QStringLiteral("Width"), QStringLiteral("300"));
    EXPECT_EQ(undo->iconText(), QStringLiteral("撤销"));
    EXPECT_TRUE(undo->toolTip().contains(QStringLiteral("Width"))) << undo->toolTip().toStdString();
}

// Colours shown by name with a swatch, typed by name, and 透明 chosen from the list.
TEST(InspectorColors, NamesAndNumbersBothWays)
{
    struct Case {
        const char *stored;
        const char *shown;
    };
    const Case cases[] = {
        {"536870911", "透明"}, {"15658734", "#EEEEEE"},    {"16777215", "clWhite"},
        {"255", "clRed"},      {"-16777201", "clBtnFace"}, {"33023", "#FF8000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(colorDisplay(QLatin1String(c.stored)), QString::fromUtf8(c.shown)) << c.stored;
        EXPECT_EQ(colorStored(QString::fromUtf8(c.shown)), QLatin1String(c.stored)) << c.shown;
    }
    EXPECT_EQ(colorStored(QStringLiteral("$00FF0000")), QStringLiteral("16711680"));
    EXPECT_EQ(colorStored(QStringLiteral("clwhite")), QStringLiteral("16777215"));
    EXPECT_TRUE(colorStored(QStringLiteral("浅蓝")).isEmpty());
}

TEST_F(Designer, AColourRowShowsItsNameAndTakesTransparent)
{
    view->setSelection({object("Memo3")});
    auto *inspector = window->findChild<Inspector *>();
    const auto row = [&]() -> QTreeWidgetItem * {
        for (QTreeWidgetItemIterator it(inspector); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == u"Color")
                return *it;
        return nullptr;
    };
    ASSERT_NE(row(), nullptr);
    EXPECT_EQ(row()->text(1), QStringLiteral("#EEEEEE"));
    EXPECT_FALSE(row()->icon(1).isNull());

    // Typed by name.
    row()->setText(1, QStringLiteral("clYellow"));
    EXPECT_EQ(object("Memo3")->property("Color").toInt(), 0x00FFFF);
    EXPECT_EQ(row()->text(1), QStringLiteral("clYellow"));
    // What is no colour changes nothing.
    row()->setText(1, QStringLiteral("浅蓝"));
    EXPECT_EQ(object("Memo3")->property("Color").toInt(), 0x00FFFF);

    // 透明, the first of the list a double-click opens.
    bool listed = false;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        listed = true;
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    emit inspector->itemDoubleClicked(row(), 1);
    EXPECT_TRUE(listed);
    EXPECT_EQ(object("Memo3")->property("Color").toInt(), 0x1FFFFFFF);
    EXPECT_EQ(row()->text(1), QStringLiteral("透明"));
    ASSERT_TRUE(window->save());
    EXPECT_FALSE(savedFile().contains("Color=\"15658734\" Text=\"项目类型\""));
}

// Scrolled down and to the right, the page keeps its rulers at the edges in sight.
TEST_F(Designer, TheRulersStayAtTheEdgesWhileScrolling)
{
    view->setZoom(2);
    QApplication::processEvents();
    auto *area = qobject_cast<QScrollArea *>(view->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    const QRect seen = view->visibleRegion().boundingRect();
    ASSERT_GT(seen.top(), 100);
    ASSERT_GT(seen.left(), 50);
    const QImage shown = view->grab(seen).toImage();
    const QRgb ruler = qRgb(0xEE, 0xEE, 0xEE);
    EXPECT_EQ(shown.pixel(3, 3), ruler);                  // the corner
    EXPECT_EQ(shown.pixel(3, shown.height() - 3), ruler); // the left ruler, at the bottom
    EXPECT_EQ(shown.pixel(shown.width() - 3, 2), ruler);  // the top ruler, at the right
}

// The frame editor beside the Frame branch: sides, width and style, and only those written.
TEST_F(Designer, TheFrameEditorWritesWhatChanged)
{
    const QByteArray original = savedFile();
    view->setSelection({object("Memo7")});
    auto *inspector = window->findChild<Inspector *>();
    QTreeWidgetItem *frame = nullptr;
    for (QTreeWidgetItemIterator it(inspector); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == u"Frame")
            frame = *it;
    ASSERT_NE(frame, nullptr);
    whenShown<QDialog>([](QDialog &d) {
        ASSERT_EQ(d.objectName(), QStringLiteral("frameEditor"));
        EXPECT_TRUE(d.findChild<QCheckBox *>(QStringLiteral("ftLeft"))->isChecked());
        d.findChild<QCheckBox *>(QStringLiteral("ftLeft"))->setChecked(false);
        d.findChild<QCheckBox *>(QStringLiteral("ftRight"))->setChecked(false);
        d.findChild<QDoubleSpinBox *>(QStringLiteral("frameWidth"))->setValue(2);
        auto *style = d.findChild<QComboBox *>(QStringLiteral("frameStyle"));
        style->setCurrentIndex(style->findData(QStringLiteral("fsDouble")));
        d.accept();
    });
    emit inspector->itemDoubleClicked(frame, 1);
    ASSERT_TRUE(window->save());
    QByteArray expected = original;
    const QByteArray sides = "Frame.Typ=\"ftLeft,ftRight,ftTop,ftBottom\"";
    const qsizetype at = expected.indexOf(sides, expected.indexOf("Name=\"Memo7\""));
    ASSERT_GT(at, 0);
    expected.replace(at, sides.size(), "Frame.Typ=\"ftTop,ftBottom\"");
    const qsizetype end = expected.indexOf("/>", at);
    expected.insert(end, " Frame.Width=\"2\" Frame.Style=\"fsDouble\"");
    EXPECT_EQ(savedFile().toStdString(), expected.toStdString());
}

// A group's condition typed with the expression editor from the band's dialog: a field from
// the data tree, without the brackets of a memo's text.
TEST_F(Designer, AGroupConditionFromTheExpressionEditor)
{
    auto *group = qobject_cast<TfrxGroupHeader *>(window->insertObject(QStringLiteral("TfrxGroupHeader")));
    ASSERT_NE(group, nullptr);
    bool edited = false;
    whenShown<QDialog>([&](QDialog &d) {
        ASSERT_EQ(d.objectName(), QStringLiteral("bandDialog"));
        whenShown<QDialog>([&](QDialog &e) {
            ASSERT_EQ(e.objectName(), QStringLiteral("expressionEditor"));
            auto *tree = e.findChild<QTreeWidget *>();
            const auto found = tree->findItems(QStringLiteral("项目类型"), Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(found.size(), 1);
            emit tree->itemDoubleClicked(found.first(), 0);
            edited = true;
            e.accept();
        });
        d.findChild<QPushButton *>(QStringLiteral("conditionEditor"))->click();
        EXPECT_EQ(d.findChild<QLineEdit *>(QStringLiteral("condition"))->text(),
                  QStringLiteral("frxDBDataset1.\"项目类型\""));
        d.accept();
    });
    window->editBand(group);
    EXPECT_TRUE(edited);
    EXPECT_EQ(group->condition(), QStringLiteral("frxDBDataset1.\"项目类型\""));
    ASSERT_TRUE(window->save());
    EXPECT_TRUE(savedFile().contains("Condition=\"frxDBDataset1.&quot;项目类型&quot;\"")) << savedFile().toStdString();
}

} // namespace

// A view's row dropped on another band's row in the object tree (through the tree's model, as
// a drag ends) moves the view into that band, its Top inside the band, as one undoable step;
// the file then differs only in the element's place and Top, and the report prints it there.
TEST_F(Designer, AViewDroppedOnABandInTheObjectTreeMovesIntoIt)
{
    auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("objectTree"));
    ASSERT_NE(tree, nullptr);
    QAbstractItemModel *model = tree->model();
    const auto row = [&](const char *name) {
        const QModelIndexList found = model->match(model->index(0, 0), Qt::UserRole, QString::fromLatin1(name), 1,
                                                   Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    };
    // The element of `name` with the white space before it, in a file's text.
    const auto elementOf = [](const QByteArray &file, const char *name) -> std::pair<qsizetype, qsizetype> {
        const qsizetype at = file.indexOf("<TfrxMemoView Name=\"" + QByteArray(name) + '"');
        if (at < 0)
            return {-1, -1};
        qsizetype from = at;
        while (from > 0 && QChar::isSpace(file[from - 1]))
            --from;
        return {from, file.indexOf("/>", at) + 2};
    };
    // The first page's box of each object, by name.
    const auto preparedBoxes = [&] {
        QHash<QString, PObject> boxes;
        const fixtures::ScopedHook shownHook(preview::setPreviewShownHook, [&](preview::TfrxPreviewForm &form) {
            const PreparedReport &r = *form.report();
            for (const PObject &o : r.pages().value(0).objects)
                if (!boxes.contains(r.sourceName(o.source)))
                    boxes.insert(r.sourceName(o.source), o);
            form.close();
        });
        window->preview();
        return boxes;
    };
    struct Case {
        const char *file; // from the report forms, else the example
        const char *memo, *band;
        const char *sibling; // a view the band had already
        QByteArray topBefore, topAfter;
    };
    const Case cases[] = {
        {nullptr, "Memo2", "Footer1", "Memo7", "Top=\"52.91342\"", "Top=\"7.55906\""}, // too low: lifted to the bottom
        {nullptr, "Memo9", "Header1", "Memo3", "Top=\"3.77953\"", "Top=\"3.77953\""},  // fits where it was
        // Another program's layout, line ends and code page: the element keeps its own bytes.
        {"mixed-encodings.fr3", "Title", "MasterData1", "Type", "Top=\"0\"", "Top=\"0\""},
    };
    for (const Case &c : cases) {
        if (c.file) {
            const QString path = dir.filePath(QString::fromLatin1(c.file));
            ASSERT_TRUE(QFile::copy(QStringLiteral(MZSF_FORMS_DIR "/") + QLatin1String(c.file), path)) << c.file;
            ASSERT_TRUE(window->openFile(path)) << c.file;
            view = window->currentPageView();
        }
        ASSERT_TRUE(window->save()) << c.memo;
        const QByteArray original = readFile(window->fileName());
        TfrxComponent *memo = object(c.memo);
        TfrxComponent *from = memo->parentObject();
        const QByteArray fromName = from->name().toLatin1();
        std::unique_ptr<QMimeData> mime(model->mimeData({row(c.memo)}));
        ASSERT_NE(mime, nullptr) << c.memo;
        EXPECT_TRUE(model->flags(row(c.band)) & Qt::ItemIsDropEnabled) << c.memo;

        // A view's row takes nothing.
        EXPECT_FALSE(model->flags(row(c.sibling)) & Qt::ItemIsDropEnabled) << c.memo;
        EXPECT_FALSE(model->dropMimeData(mime.get(), Qt::CopyAction, -1, -1, row(c.sibling))) << c.memo;
        EXPECT_EQ(memo->parentObject(), from) << c.memo;

        const int steps = window->undoStack()->count();
        ASSERT_TRUE(model->dropMimeData(mime.get(), Qt::CopyAction, -1, -1, row(c.band))) << c.memo;
        memo = object(c.memo);
        ASSERT_NE(memo, nullptr) << c.memo;
        EXPECT_EQ(memo->parentObject(), object(c.band)) << c.memo;
        EXPECT_EQ(row(c.memo).parent(), row(c.band)) << c.memo;
        EXPECT_EQ(view->selection(), QList<TfrxComponent *>{memo}) << c.memo;
        EXPECT_GE(memo->top(), 0) << c.memo;
        // As far inside as it goes: a memo taller than the band starts at its top.
        EXPECT_LE(memo->top() + memo->height(), std::max(object(c.band)->height(), memo->height()) + 1e-6) << c.memo;
        ASSERT_EQ(window->undoStack()->count(), steps + 1) << c.memo;
        window->undoStack()->undo();
        // Undo and redo read the report anew: the objects are looked up again.
        EXPECT_EQ(object(c.memo)->parentObject(), object(fromName.constData())) << c.memo;
        window->undoStack()->redo();
        memo = object(c.memo);
        EXPECT_EQ(memo->parentObject(), object(c.band)) << c.memo;

        ASSERT_TRUE(window->save()) << c.memo;
        const QByteArray file = readFile(window->fileName());
        const auto [oldFrom, oldEnd] = elementOf(original, c.memo);
        const auto [newFrom, newEnd] = elementOf(file, c.memo);
        ASSERT_GE(oldFrom, 0) << c.memo;
        ASSERT_GE(newFrom, 0) << c.memo;
        // The element as it was, every attribute kept, with only its Top moved.
        QByteArray expected = original.mid(oldFrom, oldEnd - oldFrom).trimmed();
        ASSERT_TRUE(expected.contains(c.topBefore)) << c.memo;
        expected.replace(c.topBefore, c.topAfter);
        EXPECT_EQ(file.mid(newFrom, newEnd - newFrom).trimmed().toStdString(), expected.toStdString()) << c.memo;
        // Inside the band's element.
        const qsizetype bandAt = file.indexOf("Name=\"" + QByteArray(c.band) + '"');
        const qsizetype bandEnd = file.indexOf("</", bandAt);
        EXPECT_TRUE(bandAt < newFrom && newEnd <= bandEnd) << c.memo;
        // All the rest byte for byte.
        EXPECT_EQ(QByteArray(file).remove(newFrom, newEnd - newFrom).toStdString(),
                  QByteArray(original).remove(oldFrom, oldEnd - oldFrom).toStdString())
            << c.memo;

        // Printed in the band: where it stands to the band's other view.
        const auto boxes = preparedBoxes();
        ASSERT_TRUE(boxes.contains(QLatin1String(c.memo))) << c.memo;
        ASSERT_TRUE(boxes.contains(QLatin1String(c.sibling))) << c.memo;
        EXPECT_FALSE(boxes.value(QLatin1String(c.memo)).text.isEmpty()) << c.memo;
        EXPECT_NEAR(boxes.value(QLatin1String(c.memo)).top - boxes.value(QLatin1String(c.sibling)).top,
                    memo->top() - object(c.sibling)->top(), 0.01)
            << c.memo;
    }
}

// Bar codes, two-dimensional codes and check boxes drawn on the page as they print, with a
// sample value where theirs comes from data, and the file saved back as it was.
TEST_F(Designer, CodesAndCheckBoxesAreDrawnAsTheyPrint)
{
    const QByteArray views =
        "      <TfrxBarCodeView Name=\"BarCode1\" Top=\"46\" Width=\"120\" Height=\"36\" BarType=\"bcCodeEAN13\" "
        "Expression=\"&lt;frxDBDataset1.&quot;Expr1001&quot;&gt;\" Text=\"\"/>\n"
        "      <TfrxBarcode2DView Name=\"QR1\" Left=\"130\" Top=\"46\" Width=\"36\" Height=\"36\" ShowText=\"False\" "
        "Text=\"[frxDBDataset1.&quot;项目类型&quot;]\"/>\n"
        "      <TfrxCheckBoxView Name=\"Check1\" Left=\"180\" Top=\"46\" Width=\"30\" Height=\"30\" Checked=\"False\" "
        "DataSetName=\"frxDBDataset1\" DataField=\"Expr1001\"/>\n"
        "      <TfrxBarCodeView Name=\"BarCode2\" Left=\"220\" Top=\"46\" Width=\"80\" Height=\"36\" BarType=\"bcCode39\" "
        "Text=\"MZSF\"/>\n";
    QByteArray file = savedFile();
    const qsizetype at = file.indexOf("    </TfrxReportTitle>");
    ASSERT_GT(at, 0);
    file.insert(at, views);
    {
        QFile f(dir.filePath(QStringLiteral("codes.fr3")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    ASSERT_TRUE(window->openFile(QStringLiteral("codes.fr3")));
    view = window->currentPageView();
    ASSERT_NE(view, nullptr);
    view->setZoom(2);
    QApplication::processEvents();
    const QImage shown = view->grab().toImage();

    // Dark where the placeholder showed only its class name in grey.
    const struct {
        const char *name;
        double inset; // part of each side left out: a check box's frame is dark too
        double dark;  // at least this part of what is left is dark
    } cases[] = {
        {"BarCode1", 0.05, 0.25},
        {"QR1", 0.05, 0.25},
        {"Check1", 0.3, 0.05},
        {"BarCode2", 0.05, 0.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(object(c.name), nullptr);
        const QRectF r = paperRect(*view->page(), *object(c.name));
        const QRect box = QRect(view->toWidget(r.topLeft()), view->toWidget(r.bottomRight()));
        const int dx = int(box.width() * c.inset), dy = int(box.height() * c.inset);
        const QRect inner = box.adjusted(dx, dy, -dx, -dy);
        int dark = 0, all = 0;
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x, ++all)
                dark += qGray(shown.pixel(x, y)) < 64;
        EXPECT_GE(dark, c.dark * all) << dark << " of " << all;
    }
    // An unchecked box of its own value shows no mark.
    auto *check = qobject_cast<TfrxCheckBoxView *>(object("Check1"));
    check->setDataField(QString());
    view->refresh();
    const QImage unchecked = view->grab().toImage();
    const QRect box(view->toWidget(paperRect(*view->page(), *check).center()) - QPoint(6, 6), QSize(12, 12));
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ASSERT_GE(qGray(unchecked.pixel(x, y)), 64) << x << "," << y;
    check->setDataField(QStringLiteral("Expr1001"));

    window->undoStack()->setClean();
    ASSERT_TRUE(window->save());
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("codes.fr3"))), file);
}
