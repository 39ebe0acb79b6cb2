/*
 * A scripting host over fixed in-memory data, so script tests can compare results with known
 * values. Names resolve first to an object pointer, a field reference or a variable handle; a
 * second call turns the reference or handle into a value. The member row is the shared cursor:
 * field reads and the Line system value depend on it, and aggregate sums move it over the rows.
 * Objects are lent as pointers to members, so they live only as long as the host. Messages,
 * registered aggregates and the number of field reads stay in public members for tests to inspect.
 */
#pragma once

#include "script/Host.h"
#include "script/Script.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <map>
#include <vector>

// Sits behind the memo's Font property, which gives scripts a second object level to reach
// through.
class TestFont : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(QString Name READ name WRITE setName)
public:
    int color() const { return m_color; }
    void setColor(int c) { m_color = c; }
    QString name() const { return m_name; }
    void setName(const QString &n) { m_name = n; }

private:
    int m_color = 0;
    QString m_name = QStringLiteral("Arial");
};

class TestMemo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(bool Visible READ visible WRITE setVisible)
    Q_PROPERTY(double Left READ left WRITE setLeft)
    Q_PROPERTY(QObject *Font READ font)
    Q_PROPERTY(QStringList Lines READ lines WRITE setLines)
    Q_PROPERTY(int Tag READ tag)
public:
    explicit TestMemo(const QString &name) { setObjectName(name); }
    QString text() const { return m_text; }
    void setText(const QString &t) { m_text = t; }
    bool visible() const { return m_visible; }
    void setVisible(bool v) { m_visible = v; }
    double left() const { return m_left; }
    void setLeft(double v) { m_left = v; }
    // Points into the memo itself, so callers must not delete it. Font has no WRITE: the font's
    // own properties can change, but another font cannot take its place.
    QObject *font() { return &m_font; }
    QStringList lines() const { return m_lines; }
    void setLines(const QStringList &l) { m_lines = l; }
    int tag() const { return 7; }

    Q_INVOKABLE QString Describe(const QString &prefix, int n) const { return prefix + QString::number(n) + m_text; }
    Q_INVOKABLE void Clear() { m_text.clear(); }
    // Methods with var parameters, as a host may publish them.
    Q_INVOKABLE bool SplitAt(const QString &text, QString &head, QString &tail) const
    {
        // An empty m_text is found at 0, so without the isEmpty test the split would succeed with
        // an empty head and the whole text as tail. On false, head and tail keep what the caller
        // passed in.
        qsizetype at = text.indexOf(m_text);
        if (at < 0 || m_text.isEmpty())
            return false;
        // With m_text "-" and text "ab-cd", at is 2: head becomes "ab", and tail starts at 2 + 1,
        // giving "cd".
        head = text.left(at);
        tail = text.mid(at + m_text.size());
        return true;
    }
    // The old values matter as well as the new ones: 2, 1.0 and true come back as 6, 0.25 and
    // false.
    Q_INVOKABLE void Scale(int &n, double &x, bool &flag) const
    {
        n *= 3;
        x /= 4;
        flag = !flag;
    }

    TestFont m_font;

private:
    QString m_text;
    bool m_visible = true;
    double m_left = 0;
    QStringList m_lines;
};

// A host with one dataset "frxDBDataset1" (fields 项目类型 and Expr1001), two memos, a band,
// some variables and constants, and a record of messages and aggregates.
class TestHost : public mzsf::script::Host {
public:
    TestHost() : memo1(QStringLiteral("Memo1")), memo2(QStringLiteral("Memo2")), band(QStringLiteral("MasterData1"))
    {
        // The column order must match the indexes resolveField hands out: 0 for 项目类型, 1 for
        // Expr1001.
        rows = {{mzsf::script::Value(QStringLiteral("挂号")), mzsf::script::Value(mzsf::Currency{125000})},
                {mzsf::script::Value(QStringLiteral("药费")), mzsf::script::Value(mzsf::Currency{33500})}};
    }

    QObject *findObject(const QString &name) override
    {
        for (QObject *o :
             {static_cast<QObject *>(&memo1), static_cast<QObject *>(&memo2), static_cast<QObject *>(&band)})
            if (o->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return o;
        return nullptr;
    }
    std::optional<mzsf::script::FieldRef> resolveField(const QString &alias, const QString &field) override
    {
        if (alias.compare(QLatin1String("frxDBDataset1"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        // An unknown column still resolves, to index 9, which fieldValue answers with an empty
        // Value; only an unknown alias gives nullopt. The alias ignores case, the column name does
        // not.
        int f = field == QStringLiteral("项目类型") ? 0 : field == QLatin1String("Expr1001") ? 1 : 9;
        return mzsf::script::FieldRef{0, f};
    }
    mzsf::script::Value fieldValue(mzsf::script::FieldRef ref) override
    {
        // Counted before the range check, so reads of unknown columns count too.
        ++fieldReads;
        if (ref.field > 1)
            return {};
        return rows[size_t(row)][size_t(ref.field)];
    }
    std::optional<int> findVariable(const QString &name) override
    {
        // Only the name looked up is lowered, so keys in variables must be stored in lower case to
        // be found.
        auto it = variables.find(name.toLower());
        if (it == variables.end())
            return std::nullopt;
        // The handle is the position in the map's sorted order: "my var" is 0 and "title" is 1.
        // Adding a key that sorts earlier shifts both, so fill the map before resolving names.
        return int(std::distance(variables.begin(), it));
    }
    mzsf::script::Value variable(int handle) override
    {
        auto it = variables.begin();
        std::advance(it, handle);
        return it->second;
    }
    std::optional<mzsf::script::Value> constant(const QString &name) override
    {
        if (name.compare(QLatin1String("clRed"), Qt::CaseInsensitive) == 0)
            return mzsf::script::Value(0x0000FF);
        if (name.compare(QLatin1String("haCenter"), Qt::CaseInsensitive) == 0)
            return mzsf::script::Value(2);
        return std::nullopt;
    }
    mzsf::script::Value systemValue(mzsf::script::SystemValue which) override
    {
        switch (which) {
        case mzsf::script::SystemValue::Date: return mzsf::script::Value::dateTime(38531);
        case mzsf::script::SystemValue::Now: return mzsf::script::Value::dateTime(38531.5);
        case mzsf::script::SystemValue::Page: return mzsf::script::Value(3);
        case mzsf::script::SystemValue::PageHash: return mzsf::script::Value(4);
        case mzsf::script::SystemValue::TotalPages: return mzsf::script::Value(9);
        case mzsf::script::SystemValue::Line: return mzsf::script::Value(row + 1);
        default: return Host::systemValue(which);
        }
    }
    int registerAggregate(mzsf::script::AggregateKind kind, const mzsf::script::Expression &expr,
                          const QString &bandName, int flags) override
    {
        // The index serves as the handle; it stays valid because entries are only appended here.
        aggregates.push_back({kind, expr, bandName, flags});
        return int(aggregates.size()) - 1;
    }
    mzsf::script::Value aggregate(int handle) override
    {
        // Sums the expression over all rows, as a footer would.
        const auto &a = aggregates[size_t(handle)];
        // Count ignores the expression; any other kind is answered with the sum.
        if (a.kind == mzsf::script::AggregateKind::Count)
            return mzsf::script::Value(std::int64_t(rows.size()));
        double total = 0;
        // The loop runs on the member row itself, so that field reads made during evaluation see
        // each row in turn. The old position is put back for whatever the caller evaluates next.
        int saved = row;
        for (row = 0; row < int(rows.size()); ++row)
            total += a.expr.evaluate().toDouble();
        row = saved;
        return mzsf::script::Value(total);
    }
    void showMessage(const QString &text) override { messages << text; }

    struct Agg {
        mzsf::script::AggregateKind kind;
        mzsf::script::Expression expr;
        QString band;
        int flags;
    };

    TestMemo memo1, memo2, band;
    std::vector<std::vector<mzsf::script::Value>> rows;
    int row = 0;
    int fieldReads = 0;
    std::map<QString, mzsf::script::Value> variables{
        {QStringLiteral("title"), mzsf::script::Value(QStringLiteral("收费统计"))},
        {QStringLiteral("my var"), mzsf::script::Value(42)}};
    std::vector<Agg> aggregates;
    QStringList messages;
};
