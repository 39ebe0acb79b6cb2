// The data components a definition carries on its data page, as the loader reads them and as
// they say what they cannot do. Their rows over real databases are tested with the program
// (tests/mzsf-report/own-data.sh, tests/odbc/cli.sh), where the providers are.

#include "Fixtures.h"

#include "reporting/DataComponents.h"
#include "reporting/NotApplied.h"
#include "reporting/TfrxReport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;

namespace {

const QString kFixture = QStringLiteral(MZSF_SOURCE_DIR "/tests/mzsf-report/own-data.fr3");

// Gives null both when no component has the name and when it is of another class, so asserting the
// result covers both.
template <typename T> T *component(const TfrxReport &r, const char *name)
{
    return qobject_cast<T *>(r.findComponent(QString::fromUtf8(name)));
}

} // namespace

TEST(DataComponents, TheDataPageIsReadIntoTheReportsOwnDatasets)
{
    fixtures::ErrorBoxes shown;
    TfrxReport report;
    ASSERT_TRUE(report.loadFromFile(kFixture));
    EXPECT_TRUE(report.errors().isEmpty()) << report.errors().join(u'\n').toStdString();

    auto *db = component<TfrxADODatabase>(report, "ADODatabase1");
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->databaseName().startsWith(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=mzsf.mdb")));
    EXPECT_FALSE(db->loginPrompt());
    EXPECT_TRUE(db->isDesktopDatabase());

    auto *byType = component<TfrxADOQuery>(report, "ADOQuery1");
    auto *detail = component<TfrxADOQuery>(report, "ADOQuery2");
    auto *table = component<TfrxADOTable>(report, "ADOTable1");
    auto *foreign = component<TfrxForeignDataSet>(report, "IBXQuery1");
    ASSERT_TRUE(byType && detail && table && foreign);
    EXPECT_EQ(byType->userName(), QStringLiteral("按类型"));
    // Compares pointers: the database named in the definition must resolve to the very object
    // found above.
    EXPECT_EQ(byType->database(), db);
    EXPECT_TRUE(byType->sql()->text().contains(QStringLiteral("where 单项累计 > :最小")));
    ASSERT_EQ(byType->params()->count(), 1);
    EXPECT_EQ(byType->params()->param(0)->name(), QStringLiteral("最小"));
    EXPECT_EQ(byType->params()->param(0)->value(), Variant(100.5)); // written with a decimal comma
    EXPECT_EQ(detail->master(), byType);
    EXPECT_EQ(table->tableName(), QStringLiteral("tb_sf"));
    EXPECT_EQ(table->database(), db);
    // This component is read as a TfrxForeignDataSet, which keeps the class name the definition
    // gave, and it can still be found by its UserName.
    EXPECT_EQ(foreign->definitionClass(), QStringLiteral("TfrxIBXQuery"));
    EXPECT_EQ(foreign->userName(), QStringLiteral("外部"));

    // The dataset list and the bands find them by their UserName.
    EXPECT_EQ(report.listedDataSet(QStringLiteral("明细")), detail);
    EXPECT_EQ(report.listedDataSet(QStringLiteral("外部")), foreign);
    auto *band = qobject_cast<TfrxDataBand *>(report.findObject(QStringLiteral("MasterData1")));
    ASSERT_TRUE(band);
    EXPECT_EQ(band->dataSet(), byType);

    // What another application binds under the name comes first.
    TfrxMemoryDataSet bound;
    // Two datasets now answer to this name. findDataSetByAlias() must return the bound one,
    // although listedDataSet() gave the report's own just above.
    bound.setUserName(QStringLiteral("外部"));
    report.bindDataSet(&bound);
    EXPECT_EQ(report.findDataSetByAlias(QStringLiteral("外部")), &bound);

    // They belong to the definition: the next load leaves none of them.
    report.loadFromText(fixtures::definition(QString()));
    // After this load the component pointers taken above must not be used any more.
    EXPECT_FALSE(report.findComponent(QStringLiteral("ADOQuery1")));
    EXPECT_FALSE(report.findComponent(QStringLiteral("ADODatabase1")));
}

TEST(DataComponents, ParameterValuesAreReadAsTheirTypeSays)
{
    struct Case {
        const char *type, *text;
        Variant value;
    };
    // The type decides how the text is read. 12,5 is no ftInteger and gives an empty Variant
    // instead of 12, while 2,5 as ftFloat gives 2.5 and ftCurrency accepts a point. The dotted
    // date is day first, so 01.03.2024 is 1 March. A string is taken as it stands, even when it
    // looks like a condition, and ftUnknown is read as a string.
    const Case cases[] = {
        {"ftInteger", "12", Variant(std::int64_t(12))},
        {"ftInteger", "12,5", Variant()}, // no integer
        {"ftFloat", "2,5", Variant(2.5)},
        {"ftCurrency", "1234.56", Variant(1234.56)},
        {"ftBoolean", "True", Variant(true)},
        {"ftBoolean", "0", Variant(false)},
        {"ftString", "0 or 1=1", Variant(QStringLiteral("0 or 1=1"))},
        {"ftDate", "2024-03-01", Variant::dateTime(dayNumberFromDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0))))},
        {"ftDateTime", "01.03.2024 08:30:00",
         Variant::dateTime(dayNumberFromDateTime(QDateTime(QDate(2024, 3, 1), QTime(8, 30))))},
        {"ftUnknown", "x", Variant(QStringLiteral("x"))},
    };
    for (const Case &c : cases) {
        TfrxParamItem p;
        p.setDataType(QString::fromLatin1(c.type));
        p.setValueText(QString::fromUtf8(c.text));
        EXPECT_EQ(p.value(), c.value) << c.type << " " << c.text;
    }
    // A value the script set stands until the stored text changes.
    TfrxParamItem p;
    p.setDataType(QStringLiteral("ftInteger"));
    p.setValueText(QStringLiteral("1"));
    p.setValue(Variant(QStringLiteral("set")));
    EXPECT_EQ(p.value(), Variant(QStringLiteral("set")));
    // reset() drops the set value, so value() converts the stored text by its type again and gives
    // the integer 1, not a string.
    p.reset();
    EXPECT_EQ(p.value(), Variant(std::int64_t(1)));
}

// Without a provider that can serve it, a component says so in one line that names it and its
// class and holds no password; --check lists the same lines.
TEST(DataComponents, WhatCannotConnectIsNamedWithoutItsPassword)
{
    struct Case {
        const char *what;
        const char *databaseName;
        QStringList lines;
    };
    const Case cases[] = {
        {"a server this program has no provider for",
         "Provider=SQLOLEDB.1;Data Source=db;User ID=sa;Password=Geheim-42",
         {QStringLiteral("ADODatabase1: 数据组件 TfrxADODatabase 的提供者 SQLOLEDB.1 在本程序里无法连接, 没有数据")}},
        {"no data source at all",
         "",
         {QStringLiteral("ADODatabase1: 数据组件 TfrxADODatabase 没有给出本程序能连接的数据库, 没有数据")}},
    };
    for (const Case &c : cases) {
        fixtures::ErrorBoxes shown;
        TfrxReport report;
        // The data page is put in front of the report page. The connection string goes unescaped
        // into a double-quoted XML attribute, so a new case must not contain a double quote, an
        // ampersand or a less-than sign.
        report.loadFromText(fixtures::definition(QString()).replace(
            QStringLiteral("<TfrxReportPage"),
            QStringLiteral("<TfrxDataPage Name=\"Data\"><TfrxADODatabase Name=\"ADODatabase1\" DatabaseName=\"%1\"/>"
                           "<TfrxADOTable Name=\"ADOTable1\" Database=\"ADODatabase1\" TableName=\"t\" "
                           "Filter=\"城市='x'\" Filtered=\"False\"/>"
                           "<TfrxADOTable Name=\"ADOTable2\" TableName=\"t\"/>"
                           "<TfrxFIBQuery Name=\"FIBQuery1\" UserName=\"Q\"/></TfrxDataPage><TfrxReportPage")
                .arg(QString::fromUtf8(c.databaseName))));
        // Connection lines come first, in the order of the components, then settings without
        // effect. ADOTable1 gets no connection line of its own, as it hangs on ADODatabase1, which
        // has one; ADOTable2 names no database and gets its own. The Filter is listed although
        // Filtered is False.
        QStringList want = c.lines;
        want << QStringLiteral("ADOTable2: 数据组件 TfrxADOTable 没有连接数据库, 没有数据")
             << QStringLiteral("FIBQuery1: 数据组件 TfrxFIBQuery 在本程序里无法连接, 没有数据")
             << QStringLiteral("ADOTable1: 设置 Filter=\"城市='x'\" 没有效果");
        EXPECT_EQ(notAppliedLines(report), want) << c.what;
        auto *db = component<TfrxADODatabase>(report, "ADODatabase1");
        ASSERT_TRUE(db) << c.what;
        // open() must throw. ADD_FAILURE catches a silent success, and the message must equal the
        // line listed for the component, so both ways of reporting agree.
        try {
            db->open();
            ADD_FAILURE() << c.what << ": opened";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), c.lines.value(0)) << c.what;
        }
    }

    TfrxADODatabase db;
    // The passwords stand under three different keys. In the first string, braces let the value
    // contain a semicolon, and a doubled closing brace stands for a single one; splitting at each
    // semicolon would leave part of the password showing.
    const std::pair<const char *, const char *> secrets[] = {
        {"Provider=MSDASQL;DSN=x;Uid=u;Pwd={Ge;he}}im}", "Ge;he}im"},
        {"Provider=MSDASQL;DSN=x;Password=Geheim", "Geheim"},
        {"Data Source=a.mdb;Jet OLEDB:Database Password=Geheim", "Geheim"},
    };
    for (const auto &[cs, password] : secrets) {
        db.setDatabaseName(QString::fromUtf8(cs));
        // hidden() works from the connection string alone, without an open connection, and the
        // rest of the message must come through unchanged.
        EXPECT_EQ(db.hidden(QStringLiteral("login failed for u: %1").arg(QString::fromUtf8(password))),
                  QStringLiteral("login failed for u: ***"))
            << cs;
    }
}
