#pragma once

#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TDataSource.h"
#include "reporting/TfrxDataSet.h"
#include "reporting/TfrxReport.h"
#include "ui/TButton.h"
#include "ui/TDBGrid.h"
#include "ui/TForm.h"

// The main window. Its components and their settings come from the window definition
// "TFORM1"; the reader binds each published field below to the component of its name.
class TForm1 : public mzsf::TForm {
    Q_OBJECT
    Q_PROPERTY(mzsf::TADOConnection *ADOConnection1 MEMBER ADOConnection1)
    Q_PROPERTY(mzsf::TADOQuery *ADOQuery1 MEMBER ADOQuery1)
    Q_PROPERTY(mzsf::TDBGrid *DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(mzsf::TDataSource *DataSource1 MEMBER DataSource1)
    Q_PROPERTY(mzsf::TButton *Button1 MEMBER Button1)
    Q_PROPERTY(mzsf::reporting::TfrxDBDataset *frxDBDataset1 MEMBER frxDBDataset1)
    Q_PROPERTY(mzsf::TButton *Button2 MEMBER Button2)
    Q_PROPERTY(mzsf::reporting::TfrxReport *frxReport1 MEMBER frxReport1)

public:
    mzsf::TADOConnection *ADOConnection1 = nullptr;
    mzsf::TADOQuery *ADOQuery1 = nullptr;
    mzsf::TDBGrid *DBGrid1 = nullptr;
    mzsf::TDataSource *DataSource1 = nullptr;
    mzsf::TButton *Button1 = nullptr;
    mzsf::reporting::TfrxDBDataset *frxDBDataset1 = nullptr;
    mzsf::TButton *Button2 = nullptr;
    mzsf::reporting::TfrxReport *frxReport1 = nullptr;

    // Builds the window from its definition; a failure leaves the constructor.
    explicit TForm1(mzsf::TComponent *owner);

public slots:
    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);
};

extern TForm1 *Form1;

// Makes the classes of Form1's components known to the definition reader, and plugs the
// preview window and the report error box into the report pack.
void registerForm1Classes();
