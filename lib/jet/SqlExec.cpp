#include "SqlEngine.h"

#include "GroupIndex.h"
#include "JetDatabase.h"
#include "RowProgress.h"
#include "SqlAst.h"
#include "SqlEval.h"
#include "SqlGroup.h"
#include "SqlPlan.h"
#include "SqlValue.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mzsf::jet {

using namespace sql;
using db::FieldType;

namespace {

class SqlRowset : public db::Rowset {
public:
    const std::vector<db::ColumnDesc> &columns() const override { return m_columns; }

    bool fetch(std::vector<Variant> &row) override
    {
        if (m_grouped) {
            GroupedRows &gr = *m_grouped;
            EvalContext gctx;
            gctx.keys = &gr.keys;
            gctx.aggs = &gr.aggs;
            while (m_pos < gr.order.size()) {
                if (m_pos + 8 < gr.order.size())
                    __builtin_prefetch(gr.table->block(gr.order[m_pos + 8]));
                gr.load(gr.order[m_pos++], *m_cursor);
                if (m_stmt.having && !truthy(eval(*m_stmt.having, gctx)))
                    continue;
                row.resize(m_stmt.items.size());
                for (size_t i = 0; i < m_stmt.items.size(); ++i)
                    row[i] = coerce(eval(*m_stmt.items[i].expr, gctx), m_types[i]);
                return true;
            }
            return false;
        }
        if (m_materialized) {
            if (m_pos >= m_rows.size())
                return false;
            row = std::move(m_rows[m_pos++]);
            return true;
        }
        if (m_remaining == 0)
            return false;
        EvalContext ctx;
        ctx.cur = m_cursor.get();
        while (m_cursor->next()) {
            m_progress->rowRead();
            if (m_where && !truthy(eval(*m_where, ctx)))
                continue;
            row.resize(m_outputs.size());
            for (size_t i = 0; i < m_outputs.size(); ++i)
                row[i] = coerce(eval(*m_outputs[i], ctx), m_types[i]);
            if (m_remaining > 0)
                --m_remaining;
            return true;
        }
        m_remaining = 0;
        return false;
    }

    std::vector<db::ColumnDesc> m_columns;
    std::vector<TypeInfo> m_types;
    bool m_materialized = false;
    std::vector<std::vector<Variant>> m_rows;
    size_t m_pos = 0;
    // streaming
    SelectStmt m_stmt;
    std::unique_ptr<JetTableCursor> m_cursor;
    const Expr *m_where = nullptr;
    std::vector<const Expr *> m_outputs;
    long long m_remaining = -1;
    std::unique_ptr<RowProgress> m_progress;
    std::unique_ptr<GroupedRows> m_grouped;
    std::shared_ptr<JetDatabase> m_db;
};

struct OutRow {
    std::vector<Variant> values;
    std::vector<Variant> order;
};

void finishRows(std::vector<OutRow> &rows, const SelectStmt &st, SqlRowset &rs)
{
    if (!st.orderBy.empty()) {
        std::stable_sort(rows.begin(), rows.end(), [&](const OutRow &a, const OutRow &b) {
            for (size_t i = 0; i < st.orderBy.size(); ++i) {
                int c = sortCompare(a.order[i], b.order[i]);
                if (st.orderBy[i].descending)
                    c = -c;
                if (c)
                    return c < 0;
            }
            return false;
        });
    }
    if (st.distinct) {
        // DISTINCT compares like grouping; without ORDER BY the rows come out sorted.
        ByteKeyMap seen;
        std::string key;
        std::vector<OutRow> kept;
        for (auto &r : rows) {
            key.clear();
            for (const auto &v : r.values)
                appendKeyPart(key, v);
            const std::uint32_t h = hashBytes(key);
            if (seen.find(key, h) != ByteKeyMap::npos)
                continue;
            seen.insert(key, h, std::uint32_t(kept.size()));
            kept.push_back(std::move(r));
        }
        if (st.orderBy.empty()) {
            std::vector<OutRow> sorted;
            sorted.reserve(kept.size());
            for (std::uint32_t e : orderedEntries(seen))
                sorted.push_back(std::move(kept[seen.value(e)]));
            kept = std::move(sorted);
        }
        rows = std::move(kept);
    }
    if (st.top > 0) {
        size_t n = size_t(st.top);
        if (st.topPercent)
            n = size_t(std::ceil(double(rows.size()) * double(std::min<long long>(st.top, 100)) / 100.0));
        if (n < rows.size()) {
            // Rows that tie with the last one on the sort keys come along.
            size_t end = n;
            if (!st.orderBy.empty() && n > 0)
                while (end < rows.size()) {
                    bool same = true;
                    for (size_t i = 0; i < st.orderBy.size() && same; ++i)
                        same = sortCompare(rows[end].order[i], rows[n - 1].order[i]) == 0;
                    if (!same)
                        break;
                    ++end;
                }
            rows.resize(end);
        }
    }
    rs.m_rows.reserve(rows.size());
    for (auto &r : rows) {
        for (size_t i = 0; i < r.values.size(); ++i)
            r.values[i] = coerce(r.values[i], rs.m_types[i]);
        rs.m_rows.push_back(std::move(r.values));
    }
    rs.m_materialized = true;
}

} // namespace

bool readsFileNoMore(const db::Rowset &rowset)
{
    const auto *rs = dynamic_cast<const SqlRowset *>(&rowset);
    return rs && (rs->m_grouped || rs->m_materialized);
}

std::unique_ptr<db::Rowset> executeOnce(const std::shared_ptr<JetDatabase> &db, const QString &commandText)
{
    const QString trimmed = commandText.trimmed();
    QString body = trimmed;
    while (body.endsWith(u';'))
        body = body.left(body.size() - 1).trimmed();
    static const QString invalid =
        QStringLiteral("无效的 SQL 语句; 期待 'DELETE'、'INSERT'、'PROCEDURE'、'SELECT' 或 'UPDATE'");
    if (body.isEmpty())
        throwJetError(invalid, E_JetSyntax);
    {
        const std::vector<Token> toks = tokenize(commandText);
        const Token &first = toks.front();
        const QString word = first.text.toUpper();
        if (!(first.kind == Tok::Keyword && word == QLatin1String("SELECT"))) {
            if (word == QLatin1String("INSERT") || word == QLatin1String("UPDATE") ||
                word == QLatin1String("DELETE") || word == QLatin1String("CREATE") ||
                word == QLatin1String("DROP") || word == QLatin1String("ALTER"))
                throwJetError(QStringLiteral("不能更新; 数据库或对象为只读"), E_JetFail);
            throwJetError(invalid, E_JetSyntax);
        }
    }

    SelectStmt st = parse(commandText);
    std::unique_ptr<JetTableCursor> cursor = db->openTable(st.table);
    if (!cursor)
        throwJetError(QStringLiteral("数据库引擎找不到输入表或查询 '%1'。确定它是否存在，以及它的名称的拼写是否正确")
                          .arg(st.table),
                      E_JetNoTable);

    Planner pl(commandText, st, *cursor, db->isJet4());

    // Expand "*" and resolve every name.
    std::vector<SelectItem> items;
    for (auto &it : st.items) {
        if (!it.expr) {
            if (!it.starQualifier.isEmpty() && !pl.qualifierMatches(it.starQualifier))
                throwJetError(QStringLiteral("至少一个参数没有被指定值: 找不到表 '%1'").arg(it.starQualifier),
                              E_JetParam);
            for (size_t c = 0; c < cursor->columns().size(); ++c) {
                SelectItem x;
                x.expr = std::make_unique<Expr>();
                x.expr->kind = Expr::Column;
                x.expr->name = cursor->columns()[c].name;
                x.expr->begin = x.expr->end = it.pos;
                x.pos = it.pos;
                items.push_back(std::move(x));
            }
            continue;
        }
        items.push_back(std::move(it));
    }
    st.items = std::move(items);
    for (auto &it : st.items) {
        pl.resolve(it.expr);
        infer(*it.expr);
    }
    if (st.where) {
        pl.resolve(st.where);
        if (containsAggregate(*st.where))
            throwJetError(QStringLiteral("WHERE 子句中不能有合计函数 (%1)").arg(exprText(commandText, *st.where)),
                          E_JetSyntax);
        infer(*st.where);
    }
    for (auto &g : st.groupBy) {
        pl.resolve(g);
        if (containsAggregate(*g))
            throwJetError(QStringLiteral("GROUP BY 子句中不能有合计函数 (%1)").arg(exprText(commandText, *g)),
                          E_JetSyntax);
        infer(*g);
    }
    if (st.having) {
        pl.resolve(st.having, &st.items);
        infer(*st.having);
    }
    for (auto &o : st.orderBy) {
        pl.resolve(o.expr, &st.items);
        infer(*o.expr);
    }

    bool grouped = !st.groupBy.empty() || st.having;
    for (const auto &it : st.items)
        grouped = grouped || containsAggregate(*it.expr);
    for (const auto &o : st.orderBy)
        grouped = grouped || containsAggregate(*o.expr);

    auto rs = std::make_unique<SqlRowset>();
    rs->m_db = db;
    for (size_t i = 0; i < st.items.size(); ++i) {
        const SelectItem &it = st.items[i];
        db::ColumnDesc d;
        if (!it.alias.isEmpty())
            d.name = it.alias;
        else if (it.expr->kind == Expr::Column)
            d.name = cursor->columns()[size_t(it.expr->index)].name;
        else
            d.name = QStringLiteral("Expr%1").arg(1000 + int(i));
        d.type = it.expr->type.type;
        d.size = it.expr->type.size;
        d.precision = it.expr->type.precision;
        d.scale = it.expr->type.scale;
        if (d.type == FieldType::Currency) {
            d.precision = 19;
            d.scale = 4;
        }
        d.readOnly = true; // the engine opens databases read-only
        rs->m_columns.push_back(d);
        rs->m_types.push_back(it.expr->type);
    }

    if (!grouped) {
        if (st.orderBy.empty() && !st.distinct) {
            rs->m_where = st.where.get();
            for (const auto &it : st.items)
                rs->m_outputs.push_back(it.expr.get());
            rs->m_remaining = st.top > 0 && !st.topPercent ? st.top : -1;
            if (!st.topPercent) { // a percentage needs the row count first
                rs->m_cursor = std::move(cursor);
                rs->m_stmt = std::move(st);
                rs->m_progress = std::make_unique<RowProgress>();
                return rs;
            }
        }
        std::vector<OutRow> rows;
        EvalContext ctx;
        ctx.cur = cursor.get();
        RowProgress progress;
        while (cursor->next()) {
            progress.rowRead();
            if (st.where && !truthy(eval(*st.where, ctx)))
                continue;
            OutRow r;
            for (const auto &it : st.items)
                r.values.push_back(eval(*it.expr, ctx));
            for (const auto &o : st.orderBy)
                r.order.push_back(eval(*o.expr, ctx));
            rows.push_back(std::move(r));
        }
        finishRows(rows, st, *rs);
        return rs;
    }

    // Grouped.
    for (const auto &g : st.groupBy)
        pl.m_groupCanon.push_back(canonical(*g));
    for (auto &it : st.items)
        pl.toGroupContext(it.expr);
    if (st.having)
        pl.toGroupContext(st.having);
    for (auto &o : st.orderBy)
        pl.toGroupContext(o.expr);

    // Stored key bytes decode on their own except for long values, which point to other pages.
    bool rawKeys = !st.groupBy.empty();
    bool keepValues = false;
    std::vector<int> keyCols;
    for (const auto &g : st.groupBy) {
        rawKeys = rawKeys && g->kind == Expr::Column;
        if (g->kind == Expr::Column) {
            const int jt = cursor->columns()[size_t(g->index)].type;
            keepValues = keepValues || jt == JetMemo || jt == JetOle;
            keyCols.push_back(g->index);
        }
    }
    keepValues = keepValues || !rawKeys;

    auto table = std::make_unique<GroupTable>(pl.m_aggs, st.groupBy.size(), keepValues);
    if (st.groupBy.empty()) {
        std::vector<Variant> none;
        table->groupFor(none);
    }
    const ScanPlan plan{st, rawKeys, keyCols};
    RowProgress progress;
    scanGroups(plan, *cursor, *table, progress);
    const std::vector<AggSpec> &aggs = table->aggs();

    auto out = std::make_unique<GroupedRows>();
    out->order = table->finish();
    out->keyCols = std::move(keyCols);
    out->keys.resize(st.groupBy.size());
    out->aggs.resize(aggs.size());
    out->table = std::move(table);
    rs->m_cursor = std::move(cursor);
    if (st.orderBy.empty() && !st.distinct && st.top <= 0) {
        // Rows are made as they are fetched, so a result of many groups is not held twice.
        rs->m_grouped = std::move(out);
        rs->m_stmt = std::move(st);
        return rs;
    }
    std::vector<OutRow> rows;
    EvalContext gctx;
    gctx.keys = &out->keys;
    gctx.aggs = &out->aggs;
    for (std::uint32_t g : out->order) {
        out->load(g, *rs->m_cursor);
        if (st.having && !truthy(eval(*st.having, gctx)))
            continue;
        OutRow r;
        for (const auto &it : st.items)
            r.values.push_back(eval(*it.expr, gctx));
        for (const auto &o : st.orderBy)
            r.order.push_back(eval(*o.expr, gctx));
        rows.push_back(std::move(r));
    }
    finishRows(rows, st, *rs);
    return rs;
}

} // namespace mzsf::jet
