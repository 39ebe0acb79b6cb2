#include "SqlPlan.h"

#include "JetDatabase.h"
#include "SqlFunctions.h"
#include "SqlValue.h"

#include <algorithm>

namespace mzsf::jet::sql {

using db::FieldType;

namespace {

// Orders types by how much they take over in a mixed operation. Text, dates and floating types
// share the last rank, which numericResult turns into Float.
int typeRank(FieldType t)
{
    switch (t) {
    case FieldType::Byte:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Boolean: return 1;
    case FieldType::LargeInt: return 2;
    case FieldType::Currency: return 3;
    case FieldType::Decimal: return 4;
    default: return 5;
    }
}

TypeInfo ti(FieldType t, int size = 0, int precision = 0, int scale = 0)
{
    return TypeInfo{t, size, precision, scale};
}

TypeInfo literalType(const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Null: return ti(FieldType::String, 0);
    case Variant::Type::Bool: return ti(FieldType::Boolean);
    case Variant::Type::Int:
        return ti(v.intValue() > INT32_MAX || v.intValue() < INT32_MIN ? FieldType::LargeInt : FieldType::Integer);
    case Variant::Type::Double: return ti(FieldType::Float);
    case Variant::Type::Currency: return ti(FieldType::Currency, 0, 19, 4);
    case Variant::Type::Decimal: return ti(FieldType::Decimal, 0, 28, v.decimalValue().scale);
    case Variant::Type::DateTime: return ti(FieldType::DateTime);
    case Variant::Type::String: return ti(FieldType::String, std::max<int>(1, int(v.stringValue().size())));
    case Variant::Type::Bytes: return ti(FieldType::Bytes);
    }
    return ti(FieldType::String);
}

// The higher rank of the two operands decides: Integer with Currency gives ranks 1 and 3, so
// Currency(19,4). Two decimals of scale 2 and 6 give scale 6. Small integer types and Boolean
// widen to Integer even among themselves.
TypeInfo numericResult(const TypeInfo &a, const TypeInfo &b)
{
    const int r = std::max(typeRank(a.type), typeRank(b.type));
    switch (r) {
    case 1: return ti(FieldType::Integer);
    case 2: return ti(FieldType::LargeInt);
    case 3: return ti(FieldType::Currency, 0, 19, 4);
    case 4: return ti(FieldType::Decimal, 0, 28, std::max(a.scale, b.scale));
    default: return ti(FieldType::Float);
    }
}

bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::Memo;
}

// Goes through sumType so that the kind of running total follows the type infer gives to SUM: a
// Byte argument maps to LargeInt and from there to Int.
SumKind sumKindOf(const TypeInfo &argType)
{
    switch (sumType(argType).type) {
    case FieldType::LargeInt:
    case FieldType::Integer: return SumKind::Int;
    case FieldType::Currency: return SumKind::Currency;
    case FieldType::Decimal: return SumKind::Decimal;
    default: return SumKind::Float;
    }
}

// None stands for a column type with no direct form; its argument has to be decoded as a value.
DirectArg directArgOf(int jetType)
{
    switch (jetType) {
    case JetMoney: return DirectArg::Money;
    case JetLong: return DirectArg::Long;
    case JetInt: return DirectArg::Short;
    case JetByte: return DirectArg::Byte;
    case JetDouble: return DirectArg::Double;
    case JetFloat: return DirectArg::Single;
    default: return DirectArg::None;
    }
}

ExprPtr cloneExpr(const Expr &e)
{
    auto c = std::make_unique<Expr>();
    c->kind = e.kind;
    c->begin = e.begin;
    c->end = e.end;
    c->value = e.value;
    c->name = e.name;
    c->qualifier = e.qualifier;
    c->negated = e.negated;
    c->star = e.star;
    c->index = e.index;
    c->fn = e.fn;
    c->type = e.type;
    for (const auto &a : e.args)
        c->args.push_back(cloneExpr(*a));
    return c;
}

// The text of e as the statement spells it, for messages.
QString exprText(const QString &sql, const Expr &e)
{
    return sql.mid(e.begin, e.end - e.begin).trimmed();
}

// A spelling of e that is the same for expressions that compute the same, so that a select
// item is known for a GROUP BY expression or an aggregate met before.
QString canonical(const Expr &e)
{
    QString s;
    switch (e.kind) {
    // The value's type is part of the key, so the number 1 and the text '1' stay apart though both
    // print as 1.
    case Expr::Literal: s = QStringLiteral("L%1:%2").arg(int(e.value.type())).arg(e.value.toString()); break;
    // The index stands for the column, so Price and t.Price give the same key. That holds only
    // after resolve has set the index.
    case Expr::Column: s = QStringLiteral("C%1").arg(e.index); break;
    case Expr::GroupRef: s = QStringLiteral("G%1").arg(e.index); break;
    case Expr::AggRef: s = QStringLiteral("A%1").arg(e.index); break;
    default:
        // Operator or function name, negation and star all count, which keeps x IN (...) apart
        // from x NOT IN (...). The arguments follow in their written order, so a + b does not
        // match b + a.
        s = QStringLiteral("%1:%2:%3:%4(").arg(int(e.kind)).arg(e.name).arg(e.negated).arg(e.star);
        for (const auto &a : e.args)
            s += canonical(*a) + u',';
        s += u')';
    }
    return s;
}

bool containsAggregate(const Expr &e)
{
    if (isAggregateCall(e))
        return true;
    for (const auto &a : e.args)
        if (containsAggregate(*a))
            return true;
    return false;
}

// The result type of e and of its parts.
void infer(Expr &e)
{
    for (auto &a : e.args)
        infer(*a);
    switch (e.kind) {
    case Expr::Literal: e.type = literalType(e.value); break;
    case Expr::Column: // typed when resolved
    case Expr::GroupRef:
    case Expr::AggRef: break;
    case Expr::Unary:
        e.type = e.name == QLatin1String("NOT") ? ti(FieldType::Boolean) : e.args[0]->type;
        if (e.type.type == FieldType::Byte || e.type.type == FieldType::Boolean)
            e.type = ti(FieldType::Integer);
        if (isTextType(e.type.type))
            e.type = ti(FieldType::Float);
        break;
    case Expr::Binary: {
        const QString &op = e.name;
        const TypeInfo &a = e.args[0]->type, &b = e.args[1]->type;
        if (op == QLatin1String("AND") || op == QLatin1String("OR") || op == QLatin1String("XOR") ||
            op == QLatin1String("=") || op == QLatin1String("<>") || op == QLatin1String("<") ||
            op == QLatin1String(">") || op == QLatin1String("<=") || op == QLatin1String(">="))
            e.type = ti(FieldType::Boolean);
        else if (op == QLatin1String("&"))
            e.type = ti(FieldType::String, 255);
        else if (op == QLatin1String("/") || op == QLatin1String("^"))
            e.type = ti(FieldType::Float);
        else if (op == QLatin1String("\\") || op == QLatin1String("MOD"))
            e.type = ti(FieldType::Integer);
        else if (op == QLatin1String("+") && isTextType(a.type) && isTextType(b.type))
            e.type = ti(FieldType::String, 255);
        else if ((a.type == FieldType::DateTime) != (b.type == FieldType::DateTime) && op != QLatin1String("*"))
            e.type = ti(FieldType::DateTime);
        else if (a.type == FieldType::DateTime && b.type == FieldType::DateTime)
            e.type = ti(FieldType::Float);
        else if (isTextType(a.type) || isTextType(b.type))
            e.type = ti(FieldType::Float);
        else
            e.type = numericResult(a, b);
        break;
    }
    case Expr::IsNull:
    case Expr::Like:
    case Expr::Between:
    case Expr::In: e.type = ti(FieldType::Boolean); break;
    case Expr::Call: e.type = e.fn ? e.fn->resultType(e) : ti(FieldType::String, 255); break;
    }
}

} // namespace

// The text, the statement and the cursor are kept by reference and must outlive the planner.
Planner::Planner(const QString &sql, SelectStmt &st, JetTableCursor &cur, bool jet4)
    : m_sql(sql), m_st(st), m_cur(cur), m_jet4(jet4)
{
}

void Planner::expandStars()
{
    // A new list is built because one star can become many items; they take the star's place in
    // the table's column order.
    std::vector<SelectItem> items;
    for (auto &it : m_st.items) {
        // An item without an expression is a star, with or without a qualifier.
        if (!it.expr) {
            if (!it.starQualifier.isEmpty() && !qualifierMatches(it.starQualifier))
                throwJetError(QStringLiteral("至少一个参数没有被指定值: 找不到表 '%1'").arg(it.starQualifier),
                              E_JetParam);
            for (size_t c = 0; c < m_cur.columns().size(); ++c) {
                SelectItem x;
                x.expr = std::make_unique<Expr>();
                x.expr->kind = Expr::Column;
                x.expr->name = m_cur.columns()[c].name;
                // The column has no text of its own in the statement, so its range is empty and
                // sits at the star.
                x.expr->begin = x.expr->end = it.pos;
                x.pos = it.pos;
                items.push_back(std::move(x));
            }
            continue;
        }
        items.push_back(std::move(it));
    }
    // Needed even when no star was met, because the loop has moved the expressions out of the old
    // list.
    m_st.items = std::move(items);
}

void Planner::resolveNames()
{
    for (auto &it : m_st.items) {
        resolve(it.expr);
        infer(*it.expr);
    }
    if (m_st.where) {
        resolve(m_st.where);
        if (containsAggregate(*m_st.where))
            throwJetError(QStringLiteral("WHERE 子句中不能有合计函数 (%1)").arg(exprText(m_sql, *m_st.where)),
                          E_JetSyntax);
        infer(*m_st.where);
    }
    for (auto &g : m_st.groupBy) {
        resolve(g);
        if (containsAggregate(*g))
            throwJetError(QStringLiteral("GROUP BY 子句中不能有合计函数 (%1)").arg(exprText(m_sql, *g)), E_JetSyntax);
        infer(*g);
    }
    if (m_st.having) {
        resolve(m_st.having, &m_st.items);
        infer(*m_st.having);
    }
    for (auto &o : m_st.orderBy) {
        resolve(o.expr, &m_st.items);
        infer(*o.expr);
    }
}

// Looks at aggregate calls, so it needs the trees as resolveNames leaves them, with every star
// already expanded.
bool Planner::isGrouped() const
{
    bool grouped = !m_st.groupBy.empty() || m_st.having;
    for (const auto &it : m_st.items)
        grouped = grouped || containsAggregate(*it.expr);
    for (const auto &o : m_st.orderBy)
        grouped = grouped || containsAggregate(*o.expr);
    return grouped;
}

void Planner::toGroupForm()
{
    // A key's position here is its position in GROUP BY and becomes the index of a GroupRef. The
    // list is only appended to, so this runs once per planner. The GROUP BY and WHERE trees
    // themselves are not rewritten.
    for (const auto &g : m_st.groupBy)
        m_groupCanon.push_back(canonical(*g));
    for (auto &it : m_st.items)
        toGroupForm(it.expr);
    if (m_st.having)
        toGroupForm(m_st.having);
    for (auto &o : m_st.orderBy)
        toGroupForm(o.expr);
}

void Planner::unknownColumn(const Expr &e)
{
    const QString shown = e.qualifier.isEmpty() ? e.name : e.qualifier + u'.' + e.name;
    throwJetError(QStringLiteral("至少一个参数没有被指定值: 表 '%1' 中没有字段 '%2'").arg(m_cur.tableName(), shown),
                  E_JetParam);
}

// A missing qualifier fits, as there is one table. The table's own name stays valid beside an
// alias: after FROM Orders AS o, both o.Id and orders.Id match.
bool Planner::qualifierMatches(const QString &q) const
{
    return q.isEmpty() || q.compare(m_st.table, Qt::CaseInsensitive) == 0 ||
           (!m_st.tableAlias.isEmpty() && q.compare(m_st.tableAlias, Qt::CaseInsensitive) == 0);
}

void Planner::resolve(ExprPtr &e, const std::vector<SelectItem> *aliases)
{
    if (e->kind == Expr::Column) {
        const int idx = qualifierMatches(e->qualifier) ? m_cur.columnIndex(e->name) : -1;
        if (idx < 0) {
            if (aliases && e->qualifier.isEmpty())
                for (const auto &it : *aliases)
                    if (it.expr && !it.alias.isEmpty() && it.alias.compare(e->name, Qt::CaseInsensitive) == 0) {
                        e = cloneExpr(*it.expr);
                        return;
                    }
            unknownColumn(*e);
        }
        e->index = idx;
        const db::ColumnDesc d = m_cur.columns()[size_t(idx)].describe(m_jet4);
        e->type = TypeInfo{d.type, d.size, d.precision, d.scale};
        return;
    }
    if (e->kind == Expr::Call) {
        const SqlFunction *fn = e->fn;
        if (!fn)
            throwJetError(QStringLiteral("表达式中 '%1' 函数未定义").arg(e->qualifier), E_JetSyntax);
        const int n = int(e->args.size()) + (e->star ? 1 : 0);
        if (n < fn->minArgs || n > fn->maxArgs)
            throwJetError(QStringLiteral("表达式 '%1' 中函数的参数个数错误").arg(exprText(m_sql, *e)), E_JetSyntax);
        if (fn->isAggregate())
            for (const auto &a : e->args)
                if (containsAggregate(*a))
                    throwJetError(QStringLiteral("表达式 '%1' 中不能有合计函数").arg(exprText(m_sql, *e)), E_JetSyntax);
    }
    for (auto &a : e->args)
        resolve(a, aliases);
}

void Planner::toGroupForm(ExprPtr &e)
{
    const QString c = canonical(*e);
    for (size_t i = 0; i < m_groupCanon.size(); ++i)
        if (m_groupCanon[i] == c) {
            auto r = std::make_unique<Expr>();
            r->kind = Expr::GroupRef;
            r->index = int(i);
            r->type = e->type;
            r->begin = e->begin;
            r->end = e->end;
            e = std::move(r);
            return;
        }
    if (isAggregateCall(*e)) {
        int slot = -1;
        for (size_t i = 0; i < m_aggCanon.size(); ++i)
            if (m_aggCanon[i] == c)
                slot = int(i);
        if (slot < 0) {
            slot = int(m_aggs.size());
            m_aggCanon.push_back(c);
            AggSpec s;
            s.fn = e->star ? AggFn::CountStar : e->fn->state;
            s.type = e->type;
            if (!e->args.empty()) {
                m_aggArgs.push_back(std::move(e->args[0]));
                s.arg = m_aggArgs.back().get();
                s.argType = s.arg->type;
                s.sum = sumKindOf(s.argType);
                const FieldType at = s.argType.type;
                if (e->fn->has(NumericArg) &&
                    (at == FieldType::Memo || at == FieldType::Bytes || at == FieldType::Guid))
                    typeMismatch();
                if (s.arg->kind == Expr::Column) {
                    const int jt = m_cur.columns()[size_t(s.arg->index)].type;
                    if (s.fn == AggFn::Count && jt != JetMemo && jt != JetOle)
                        s.column = s.arg->index; // counted by its null flag, not decoded
                    if (s.fn == AggFn::Sum || s.fn == AggFn::Avg) {
                        // A calculated column's bytes follow its result, not its type; a
                        // number in a variable field may be short, which decoding finds.
                        const JetColumn &col = m_cur.columns()[size_t(s.arg->index)];
                        s.direct = col.calculated || !col.fixed ? DirectArg::None : directArgOf(jt);
                        if (s.direct != DirectArg::None)
                            s.column = s.arg->index;
                    }
                }
            }
            m_aggs.push_back(s);
        }
        auto r = std::make_unique<Expr>();
        r->kind = Expr::AggRef;
        r->index = slot;
        r->type = e->type;
        r->begin = e->begin;
        r->end = e->end;
        e = std::move(r);
        return;
    }
    if (e->kind == Expr::Column)
        throwJetError(
            QStringLiteral("试图执行的查询中不包含作为合计函数一部分的特定表达式 '%1'").arg(exprText(m_sql, *e)),
            E_JetSyntax);
    for (auto &a : e->args)
        toGroupForm(a);
}

} // namespace mzsf::jet::sql
