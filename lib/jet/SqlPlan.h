#pragma once

#include "SqlAggregate.h"
#include "SqlAst.h"

#include <QString>
#include <vector>

namespace mzsf::jet {
class JetTableCursor;
}

namespace mzsf::jet::sql {

// Binds a statement's names to the columns of its one table and, for a grouped statement,
// turns its expressions into references to group keys and aggregate slots.
class Planner {
public:
    Planner(const QString &sql, SelectStmt &st, JetTableCursor &cur, bool jet4);

    // "*" and "t.*" become the table's columns.
    void expandStars();
    // Every column to its index and type, every expression typed; checks the functions' names
    // and argument counts and where aggregates may stand. HAVING and ORDER BY may name
    // select-list aliases.
    void resolveNames();
    // GROUP BY, HAVING or an aggregate in the select list or ORDER BY.
    bool isGrouped() const;
    // For a grouped statement: group expressions become key references and aggregates
    // slots in the select list, HAVING and ORDER BY; any other column is an error.
    void toGroupForm();
    // The aggregates toGroupForm found, by slot.
    const std::vector<AggSpec> &aggregates() const { return m_aggs; }

private:
    bool qualifierMatches(const QString &q) const;
    void resolve(ExprPtr &e, const std::vector<SelectItem> *aliases = nullptr);
    void toGroupForm(ExprPtr &e);
    [[noreturn]] void unknownColumn(const Expr &e);

    const QString &m_sql;
    SelectStmt &m_st;
    JetTableCursor &m_cur;
    bool m_jet4;
    std::vector<QString> m_groupCanon;
    std::vector<QString> m_aggCanon;
    std::vector<AggSpec> m_aggs;
    std::vector<ExprPtr> m_aggArgs; // the arguments the aggregates in m_aggs point to
};

} // namespace mzsf::jet::sql
