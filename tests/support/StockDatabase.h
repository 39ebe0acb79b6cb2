#pragma once

// A pharmacy program's stock database, as the jet writer makes it: the data of the report that
// program prints (tests/mzsf-report/pharmacy.fr3, which names its own dataset ADOQuery1), for
// binding that report to a statement. Those who include it link mzsf::mdbwriter.

#include "jet/MdbWriter.h"

#include <QString>

namespace fixtures {

// Table 药品 (编号, 药品名称, 规格, 库存, 单价), five rows in 编号 order; throws as the writer does.
inline void writeStockDatabase(const QString &path)
{
    using namespace mzsf;
    using namespace mzsf::jet;
    MdbWriter w;
    w.addTable(QStringLiteral("药品"),
               {ColumnDef::of(QStringLiteral("编号"), ColumnType::Long),
                ColumnDef::text(QStringLiteral("药品名称"), 40), ColumnDef::text(QStringLiteral("规格"), 20),
                ColumnDef::of(QStringLiteral("库存"), ColumnType::Long),
                ColumnDef::of(QStringLiteral("单价"), ColumnType::Currency)});
    struct Row {
        int id;
        const char *name, *pack;
        int stock;
        std::int64_t fen;
    };
    static const Row rows[] = {
        {1, "阿莫西林胶囊", "0.25g*24粒", 120, 1250}, {2, "布洛芬缓释胶囊", "0.3g*20粒", 45, 1880},
        {3, "板蓝根颗粒", "10g*20袋", 300, 1500},     {4, "复方甘草片", "100片", 0, 620},
        {5, "维生素C片", "0.1g*100片", 80, 350},
    };
    for (const Row &r : rows)
        w.addRow({Variant(r.id), Variant(QString::fromUtf8(r.name)), Variant(QString::fromUtf8(r.pack)),
                  Variant(r.stock), Variant(Currency{r.fen * 100})});
    w.save(path);
}

} // namespace fixtures
