/*
 * Runs one parsed query against its table and returns the result as a SqlRowset. executeOnce
 * parses, opens the table, has the Planner resolve the names, describes the columns, and then lets
 * streamRows or groupRows fill the rowset. The rowset hands out rows in one of three ways: read
 * from the cursor as they are fetched, built from finished groups, or taken from a list that
 * finishRows has sorted, made distinct and cut. The columns must be described first, because each
 * of these ways converts values to the types recorded there.
 */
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
        // The way of fetching is fixed before the rowset is handed out: groups, then stored rows,
        // then the cursor.
        if (m_grouped) {
            GroupedRows &gr = *m_grouped;
            EvalContext gctx;
            gctx.keys = &gr.keys;
            gctx.aggs = &gr.aggs;
            while (m_pos < gr.order.size()) {
                // Asks for the block of the group eight places ahead, so that it is likely in the
                // cache when its turn comes. The bound check keeps the index inside order.
                if (m_pos + 8 < gr.order.size())
                    __builtin_prefetch(gr.order[m_pos + 8]);
                // gctx points at the keys and aggs of gr, so it is set up once and load must run
                // before each group's expressions are evaluated.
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
            // The row is moved out, so each stored row can be handed out once.
            row = std::move(m_rows[m_pos++]);
            return true;
        }
        // Tested before the cursor moves, so that no further row is read once TOP n rows are out.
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
            // A limit of -1 is left alone and so never runs out.
            if (m_remaining > 0)
                --m_remaining;
            return true;
        }
        // The scan has ended; a later fetch returns at the check above without moving the cursor
        // again.
        m_remaining = 0;
        return false;
    }

    std::vector<db::ColumnDesc> m_columns;
    // Runs parallel to m_columns; values are coerced to these types by position.
    std::vector<TypeInfo> m_types;
    bool m_materialized = false;
    std::vector<std::vector<Variant>> m_rows;
    // The next index into m_rows, or into the group order when m_grouped is set.
    size_t m_pos = 0;
    // streaming
    SelectStmt m_stmt;
    // Also needed by grouped results, whose load takes it.
    std::unique_ptr<JetTableCursor> m_cursor;
    // This and m_outputs point to expressions owned by m_stmt, so the statement must live as long
    // as they do.
    const Expr *m_where = nullptr;
    std::vector<const Expr *> m_outputs;
    // Rows still allowed by TOP; -1 means no limit, 0 that the result has ended.
    long long m_remaining = -1;
    std::unique_ptr<RowProgress> m_progress;
    std::unique_ptr<GroupedRows> m_grouped;
    // Shared ownership keeps the database object alive while rows are still fetched, even if the
    // caller drops its own pointer.
    std::shared_ptr<JetDatabase> m_db;
};

// A row to be sorted, made distinct or cut by TOP before it is handed out.
struct OutRow {
    std::vector<Variant> values;
    // The ORDER BY values, parallel to the statement's orderBy; they need not be among the
    // selected values.
    std::vector<Variant> order;
};

// Sort keys are evaluated together with the values, while the context still stands on the row or
// group. The values stay unconverted until finishRows has compared them.
OutRow outRow(const SelectStmt &st, const EvalContext &ctx)
{
    OutRow r;
    for (const auto &it : st.items)
        r.values.push_back(eval(*it.expr, ctx));
    for (const auto &o : st.orderBy)
        r.order.push_back(eval(*o.expr, ctx));
    return r;
}

// The order of steps matters: sorting comes before DISTINCT, which keeps the first of equal rows
// and so preserves the order, and TOP counts the rows that DISTINCT leaves. Conversion to the
// column types comes last.
void finishRows(std::vector<OutRow> &rows, const SelectStmt &st, SqlRowset &rs)
{
    if (!st.orderBy.empty()) {
        // A stable sort keeps rows with equal keys in the order they were read.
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
            // Stores the place the row is about to take in kept, which leads from a key entry back
            // to its row.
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
        // Rounds up: TOP 25 PERCENT of 10 rows is 2.5 and gives 3. A percentage above 100 counts
        // as 100.
        if (st.topPercent)
            n = size_t(std::ceil(double(rows.size()) * double(std::min<long long>(st.top, 100)) / 100.0));
        if (n < rows.size()) {
            // Rows that tie with the last one on the sort keys come along.
            size_t end = n;
            // With TOP 2 and sort keys 5, 7, 7, 9, the third row ties with the second and end
            // becomes 3; the 9 stops the loop.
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

// The result's columns: named by alias, by column, or Expr1000 + position; typed as inferred.
void describeColumns(const SelectStmt &st, const JetTableCursor &cursor, SqlRowset &rs)
{
    // Every item must have an expression here, so stars have to be expanded beforehand.
    for (size_t i = 0; i < st.items.size(); ++i) {
        const SelectItem &it = st.items[i];
        db::ColumnDesc d;
        if (!it.alias.isEmpty())
            d.name = it.alias;
        else if (it.expr->kind == Expr::Column)
            d.name = cursor.columns()[size_t(it.expr->index)].name;
        else
            d.name = QStringLiteral("Expr%1").arg(1000 + int(i));
        d.type = it.expr->type.type;
        d.size = it.expr->type.size;
        d.precision = it.expr->type.precision;
        d.scale = it.expr->type.scale;
        if (d.type == FieldType::Currency) {
            // Currency is reported with fixed digits, whatever the inferred type carries.
            d.precision = 19;
            d.scale = 4;
        }
        d.readOnly = true; // the engine opens databases read-only
        rs.m_columns.push_back(d);
        rs.m_types.push_back(it.expr->type);
    }
}

// An ungrouped statement: rows stream from the table as they are fetched, unless ORDER BY,
// DISTINCT or TOP n PERCENT needs all of them first.
void streamRows(SelectStmt &st, std::unique_ptr<JetTableCursor> cursor, SqlRowset &rs)
{
    if (st.orderBy.empty() && !st.distinct && !st.topPercent) {
        // The raw pointers are taken before the statement is moved. They stay valid, because the
        // move hands over the owning pointers and leaves the expression nodes where they are.
        rs.m_where = st.where.get();
        for (const auto &it : st.items)
            rs.m_outputs.push_back(it.expr.get());
        rs.m_remaining = st.top > 0 ? st.top : -1;
        rs.m_cursor = std::move(cursor);
        rs.m_stmt = std::move(st);
        rs.m_progress = std::make_unique<RowProgress>();
        return;
    }
    std::vector<OutRow> rows;
    EvalContext ctx;
    ctx.cur = cursor.get();
    RowProgress progress;
    while (cursor->next()) {
        progress.rowRead();
        if (st.where && !truthy(eval(*st.where, ctx)))
            continue;
        rows.push_back(outRow(st, ctx));
    }
    finishRows(rows, st, rs);
}

// A grouped statement: one scan of the table into groups, then a row per group that passes
// HAVING, made as it is fetched unless ORDER BY, DISTINCT or TOP needs all of them first.
void groupRows(Planner &pl, SelectStmt &st, std::unique_ptr<JetTableCursor> cursor, SqlRowset &rs)
{
    // From here on the selected, HAVING and ORDER BY expressions are evaluated without a cursor,
    // from keys and aggregate results alone.
    pl.toGroupForm();

    // Stored key bytes decode on their own except for long values, which point to other pages.
    bool rawKeys = !st.groupBy.empty();
    // keepValues is set when a key's decoded value has to be kept with its group: for a computed
    // key, or for a memo or OLE column.
    bool keepValues = false, decodeAlone = true;
    std::vector<int> keyCols;
    for (const auto &g : st.groupBy) {
        rawKeys = rawKeys && g->kind == Expr::Column;
        if (g->kind == Expr::Column) {
            const int jt = cursor->columns()[size_t(g->index)].type;
            keepValues = keepValues || jt == JetMemo || jt == JetOle;
            decodeAlone = decodeAlone && cursor->decodesAlone(g->index);
            keyCols.push_back(g->index);
        }
    }
    keepValues = keepValues || !rawKeys;
    // Values serves computed keys and statements without GROUP BY. Plain columns group by their
    // stored bytes, and the merged form also requires that every key decodes alone and that the
    // aggregates can be merged.
    Grouping grouping = Grouping::Values;
    if (rawKeys)
        grouping = !keepValues && decodeAlone && canMergeGroups(pl.aggregates()) ? Grouping::StoredBytesMerged
                                                                                 : Grouping::StoredBytes;

    auto table = std::make_unique<GroupTable>(pl.aggregates(), st.groupBy.size(), grouping, keepValues);
    // Without GROUP BY the single group is made up front, so that an empty table still gives a
    // row, with COUNT(*) as 0.
    if (st.groupBy.empty()) {
        std::vector<Variant> none;
        table->groupFor(none);
    }
    const ScanPlan plan{st, keyCols};
    RowProgress progress;
    scanGroups(plan, *cursor, *table, progress);

    auto out = std::make_unique<GroupedRows>();
    // The key columns and the table are still needed here and below, so each is moved into the
    // result only after its last use.
    out->order = table->finish(*cursor, keyCols);
    out->keyCols = std::move(keyCols);
    out->keys.resize(st.groupBy.size());
    out->aggs.resize(table->aggs().size());
    out->table = std::move(table);
    rs.m_cursor = std::move(cursor);
    if (st.orderBy.empty() && !st.distinct && st.top <= 0) {
        // Rows are made as they are fetched, so a result of many groups is not held twice.
        rs.m_grouped = std::move(out);
        rs.m_stmt = std::move(st);
        return;
    }
    std::vector<OutRow> rows;
    EvalContext gctx;
    gctx.keys = &out->keys;
    gctx.aggs = &out->aggs;
    // The same steps as a grouped fetch, but run for all groups now, since sorting, DISTINCT or
    // TOP must see them together.
    for (const std::byte *g : out->order) {
        out->load(g, *rs.m_cursor);
        if (st.having && !truthy(eval(*st.having, gctx)))
            continue;
        rows.push_back(outRow(st, gctx));
    }
    finishRows(rows, st, rs);
}

} // namespace

// A streaming result gives false, and so does a rowset of another class, for which the cast yields
// null. The answer is settled before the first fetch.
bool readsFileNoMore(const db::Rowset &rowset)
{
    const auto *rs = dynamic_cast<const SqlRowset *>(&rowset);
    return rs && (rs->m_grouped || rs->m_materialized);
}

std::unique_ptr<db::Rowset> executeOnce(const std::shared_ptr<JetDatabase> &db, const QString &commandText,
                                        const std::vector<Variant> *parameters)
{
    ParsedStatement parsed = parse(commandText, parameters);
    // A statement that would change something is refused before any table is opened.
    if (parsed.kind == StatementKind::Change)
        throwJetError(QStringLiteral("不能更新; 数据库或对象为只读"), E_JetFail);
    SelectStmt &st = parsed.select;
    std::unique_ptr<JetTableCursor> cursor = db->openTable(st.table);
    if (!cursor)
        throwJetError(QStringLiteral("数据库引擎找不到输入表或查询 '%1'。确定它是否存在，以及它的名称的拼写是否正确")
                          .arg(st.table),
                      E_JetNoTable);

    Planner pl(commandText, st, *cursor, db->isJet4());
    // Stars come first, so that the columns they stand for are resolved along with the written
    // ones.
    pl.expandStars();
    pl.resolveNames();
    auto rs = std::make_unique<SqlRowset>();
    rs->m_db = db;
    // Must precede groupRows, which rewrites the expressions to group form; a plain column's name
    // is found through its column index.
    describeColumns(st, *cursor, *rs);
    if (pl.isGrouped())
        groupRows(pl, st, std::move(cursor), *rs);
    else
        streamRows(st, std::move(cursor), *rs);
    return rs;
}

} // namespace mzsf::jet
