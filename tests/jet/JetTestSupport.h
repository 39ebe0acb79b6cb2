#pragma once

#include "jet/JetDatabase.h"
#include "jet/MdbWriter.h"
#include "jet/SqlEngine.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace jettest {

using namespace mzsf;
using namespace mzsf::jet;

// Text of a value for comparisons: "<null>" for NULL, booleans as 1/0.
QString show(const Variant &v);

struct Result {
    std::vector<db::ColumnDesc> columns;
    QStringList names;
    std::vector<QStringList> rows; // shown values
    std::vector<std::vector<Variant>> values;
};

Result run(const std::shared_ptr<JetDatabase> &db, const QString &sql);

// A folder that lives as long as the test.
QTemporaryDir &tempDir();
QString tempFile(const QString &name);

// mdb-export's rows of a table, NULL as "<null>"; empty when the tool is missing.
bool haveMdbExport();
std::vector<QStringList> mdbExport(const QString &file, const QString &table, QStringList *header = nullptr);

// tb_sf with 项目类型 Text(20) and 单项累计 Currency.
QString writeSf(const std::vector<std::pair<Variant, Variant>> &rows, const QString &name = QStringLiteral("sf.mdb"));

} // namespace jettest
