#pragma once

// What the data-access and grid tests share: column descriptions, a data set over rows in
// memory, a root to read window definitions into, and a fixture over the program's three
// data components.

#include "com/Com.h"
#include "component/ClassRegistry.h"
#include "component/DefinitionReader.h"
#include "component/ErrorHook.h"
#include "db/Ado.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TDataSource.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace testdata {

using namespace mzsf;

inline const QString kStatement = QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型");

inline db::ColumnDesc col(const QString &name, db::FieldType type, int size = 0, int precision = 0, int scale = 0,
                          bool readOnly = true)
{
    db::ColumnDesc c;
    c.name = name;
    c.type = type;
    c.size = size;
    c.precision = precision;
    c.scale = scale;
    c.readOnly = readOnly;
    return c;
}

// A data set whose next open returns the given columns and rows; it takes changes (and
// counts them) unless told to refuse them, as the engine does.
class TMemoryDataSet : public TDataSet {
    Q_OBJECT
public:
    using TDataSet::TDataSet;
    std::vector<db::ColumnDesc> columns;
    std::vector<TRecord> rows;
    bool writable = false;
    QString refusal;
    int stored = 0;
    bool canModify() const override { return active() && writable; }

protected:
    void openCursor(std::vector<db::ColumnDesc> &c, std::vector<TRecord> &r) override
    {
        c = columns;
        r = rows;
    }
    void applyUpdate(int, const TRecord &, const TRecord &) override { store(); }
    void applyInsert(int, const TRecord &) override { store(); }
    void applyDelete(int, const TRecord &) override { store(); }
    void store()
    {
        if (!refusal.isEmpty())
            throw EDatabaseError(refusal);
        ++stored;
    }
};

class TTestRoot : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};

// Errors the application would show go to a list instead, optionally with their class name.
inline void collectShownErrors(QStringList &shown, bool withClassName = false)
{
    setExceptionHandler([&shown, withClassName](const std::exception &e) {
        auto *ex = dynamic_cast<const Exception *>(&e);
        if (!ex)
            shown.append(QString::fromLocal8Bit(e.what()));
        else if (withClassName)
            shown.append(QStringLiteral("%1: %2").arg(QLatin1String(ex->className()), ex->message()));
        else
            shown.append(ex->message());
    });
}

// A window with the program's three data components, read from a definition.
inline QString definition(const QString &dataSource, const QString &provider)
{
    return QStringLiteral("object Form1: TTestRoot\n"
                          "  object ADOConnection1: TADOConnection\n"
                          "    Connected = True\n"
                          "    ConnectionString = 'Provider=%1;Data Source=%2;Persist Security Info=False'\n"
                          "    LoginPrompt = False\n"
                          "    Mode = cmShareDenyNone\n"
                          "    Provider = '%1'\n"
                          "    Left = 48\n"
                          "    Top = 8\n"
                          "  end\n"
                          "  object ADOQuery1: TADOQuery\n"
                          "    Connection = ADOConnection1\n"
                          "    CursorType = ctStatic\n"
                          "    Parameters = <>\n"
                          "    SQL.Strings = (\n"
                          "      '')\n"
                          "    Left = 80\n"
                          "    Top = 8\n"
                          "  end\n"
                          "  object DataSource1: TDataSource\n"
                          "    DataSet = ADOQuery1\n"
                          "    Left = 112\n"
                          "    Top = 8\n"
                          "  end\n"
                          "end\n")
        .arg(provider, dataSource);
}

// COM started, the data classes registered, shown errors collected; load() reads a
// definition and finds its components, press() runs the statistics command.
class DataModuleTest : public ::testing::Test {
protected:
    explicit DataModuleTest(bool errorsWithClassName = false) : m_withClassName(errorsWithClassName) {}

    void SetUp() override
    {
        com::CoInitialize();
        static bool registered = false;
        if (!registered) {
            db::registerClasses();
            ClassRegistry::add<TTestRoot>(QStringLiteral("TTestRoot"));
            registered = true;
        }
        collectShownErrors(shown, m_withClassName);
    }
    void TearDown() override
    {
        root.reset();
        setExceptionHandler(nullptr);
        com::CoUninitialize();
    }

    void load(const QString &text)
    {
        root = std::make_unique<TTestRoot>();
        readDefinition(root.get(), text);
        conn = qobject_cast<TADOConnection *>(root->findComponent(QStringLiteral("ADOConnection1")));
        query = qobject_cast<TADOQuery *>(root->findComponent(QStringLiteral("ADOQuery1")));
        source = qobject_cast<TDataSource *>(root->findComponent(QStringLiteral("DataSource1")));
        ASSERT_TRUE(conn && query && source);
    }
    // The statistics command: Close, SQL.Clear, SQL.Add, Open.
    void press()
    {
        query->close();
        query->sql()->clear();
        query->sql()->add(kStatement);
        query->open();
    }

    QStringList shown;
    std::unique_ptr<TTestRoot> root;
    TADOConnection *conn = nullptr;
    TADOQuery *query = nullptr;
    TDataSource *source = nullptr;

private:
    bool m_withClassName;
};

} // namespace testdata
