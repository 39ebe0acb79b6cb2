#pragma once

#include "SqlAggregate.h"
#include "SqlAst.h"

#include <QString>
#include <vector>

namespace mzsf::jet {
class JetTableCursor;
}

namespace mzsf::jet::sql {

// The text of e as the statement spells it, for messages.
QString exprText(const QString &sql, const Expr &e);
bool containsAggregate(const Expr &e);
// A spelling of e that is the same for expressions that compute the same, so that a select
// item is known for a GROUP BY expression or an aggregate met before.
QString canonical(const Expr &e);
// The result type of e and of its parts; columns are typed when they are resolved.
void infer(Expr &e);

// Binds a statement's names to the columns of its one table and, for a grouped statement,
// turns its expressions into references to group keys and aggregate slots.
class Planner {
public:
    Planner(const QString &sql, SelectStmt &st, JetTableCursor &cur, bool jet4);

    bool qualifierMatches(const QString &q) const;
    // Columns to their index and type; checks the functions' names and argument counts.
    // aliases: select-list aliases usable where the column names do not resolve (ORDER BY).
    void resolve(ExprPtr &e, const std::vector<SelectItem> *aliases = nullptr);
    // Grouped statements: group expressions become key references, aggregates slots; any
    // other column is an error.
    void toGroupContext(ExprPtr &e);

    const QString &m_sql;
    SelectStmt &m_st;
    JetTableCursor &m_cur;
    bool m_jet4;
    std::vector<QString> m_groupCanon;
    std::vector<QString> m_aggCanon;
    std::vector<AggSpec> m_aggs;
    std::vector<ExprPtr> m_aggArgs; // the arguments the aggregates in m_aggs point to

private:
    [[noreturn]] void unknownColumn(const Expr &e);
};

} // namespace mzsf::jet::sql
