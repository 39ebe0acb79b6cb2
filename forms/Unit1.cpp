/*
 * Builds the main window from its definition resource and handles its two buttons: one reruns the
 * statistics query, the other loads, prepares and shows the report. registerForm1Classes has to
 * run before a TForm1 is created, because the definition names classes it registers.
 */
#include "Unit1.h"

#include "component/ClassRegistry.h"
#include "data/Statistics.h"
#include "ui/MessageBox.h"
#include "ui/StatementProgress.h"
#include "ui/UiClasses.h"
#include "preview/ShowReport.h"

// Q_INIT_RESOURCE must be used outside any namespace, hence this global function.
static void initFormResources()
{
    Q_INIT_RESOURCE(forms);
}

TForm1 *Form1 = nullptr;

TForm1::TForm1(mzsf::TComponent *owner) : mzsf::TForm(owner)
{
    initFormResources();
    readDefinitionResource(QStringLiteral("TFORM1"));
}

void TForm1::Button1Click(QObject *Sender)
{
    ADOQuery1->close();
    ADOQuery1->sql()->clear();
    ADOQuery1->sql()->add(mzsf::data::statisticsStatement());
    ADOQuery1->open();
}

void TForm1::Button2Click(QObject *Sender)
{
    // A relative name, so the report is looked up in the current folder on each click.
    frxReport1->loadFromFile(QStringLiteral("123.fr3"), false);
    frxReport1->prepareReport(true);
    frxReport1->showPreparedReport();
}

void registerForm1Classes()
{
    mzsf::ui::registerClasses();
    mzsf::db::registerClasses();
    mzsf::ui::registerGridClass();
    mzsf::reporting::registerClasses();
    // The report pack's error box is one of the program's message boxes.
    mzsf::reporting::setErrorBoxHandler([](const mzsf::reporting::ReportErrorBox &box) {
        mzsf::showMessageBox({box.caption, box.text, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok});
    });
    mzsf::preview::installPreview();
    mzsf::ui::installStatementProgress();
}
