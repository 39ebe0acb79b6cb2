#include "Unit1.h"

#include "component/ClassRegistry.h"
#include "data/Statistics.h"
#include "ui/UiClasses.h"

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
}

void registerForm1Classes()
{
    mzsf::registerUiClasses();
    mzsf::db::registerClasses();
#ifdef MZSF_HAVE_DBGRID
    mzsf::ui::registerGridClass();
#endif
}
