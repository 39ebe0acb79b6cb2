/*
 * Helpers that turn query results and exported tables into comparable text. Statement results pass
 * through show() value by value, while mdb-export's output goes through parseCsv(); both spell
 * NULL as "<null>", so rows from either path can be compared as string lists. Files built here
 * land in one temporary folder shared by the whole process.
 */
#include "JetTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace jettest {

QString show(const Variant &v)
{
    // Tested first, so a null never reaches boolValue() or toString().
    if (v.isNull())
        return QStringLiteral("<null>");
    if (v.type() == Variant::Type::Bool)
        return v.boolValue() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

Result run(const std::shared_ptr<JetDatabase> &db, const QString &sql)
{
    Result r;
    auto rs = executeStatement(db, sql);
    r.columns = rs->columns();
    // Names come from the column descriptions, not from rows, so they are filled even when the
    // statement returns no row.
    for (const auto &c : r.columns)
        r.names << c.name;
    std::vector<Variant> row;
    while (rs->fetch(row)) {
        QStringList shown;
        for (const auto &v : row)
            shown << show(v);
        r.rows.push_back(shown);
        r.values.push_back(row);
    }
    return r;
}

QTemporaryDir &tempDir()
{
    // Created on the first call and removed at process exit; two tests passing the same name to
    // tempFile() therefore get the same path.
    static QTemporaryDir dir;
    return dir;
}

QString tempFile(const QString &name)
{
    return tempDir().filePath(name);
}

bool haveMdbExport()
{
    return !QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty();
}

namespace {
// CSV as mdb-export writes it: text in double quotes (doubled inside), NULL as nothing.
std::vector<QStringList> parseCsv(const QString &text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, wasQuoted = false;
    int i = 0;
    const int n = int(text.size());
    auto endField = [&] {
        // An empty field is NULL only if it had no quotes: the line `"a""b",,""` gives a"b, <null>
        // and an empty string.
        row << (!wasQuoted && field.isEmpty() ? QStringLiteral("<null>") : field);
        field.clear();
        wasQuoted = false;
    };
    while (i < n) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote stands for one and leaves the field open; commas and line breaks
                // inside quotes are kept as text.
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else {
                field += c;
            }
            ++i;
            continue;
        }
        if (c == u'"') {
            quoted = wasQuoted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\n') {
            endField();
            rows.push_back(row);
            row.clear();
        } else if (c != u'\r') {
            field += c;
        }
        ++i;
    }
    // Picks up a last line that has no newline after it.
    if (!field.isEmpty() || !row.isEmpty()) {
        endField();
        rows.push_back(row);
    }
    return rows;
}
} // namespace

std::vector<QStringList> mdbExport(const QString &file, const QString &table, QStringList *header)
{
    QProcess p;
    p.start(QStringLiteral("mdb-export"), {QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"),
                                           QStringLiteral("-b"), QStringLiteral("strip"), file, table});
    // Waits at most two minutes; if the tool can't start, the output is empty and so are the rows.
    p.waitForFinished(120000);
    auto rows = parseCsv(QString::fromUtf8(p.readAllStandardOutput()));
    if (!rows.empty()) {
        if (header)
            *header = rows.front();
        // The header line is dropped even when the caller didn't ask for it, leaving only data.
        rows.erase(rows.begin());
    }
    return rows;
}

QString writeSf(const std::vector<std::pair<Variant, Variant>> &rows, const QString &name)
{
    MdbWriter w;
    w.addTable(QStringLiteral("tb_sf"), {ColumnDef::text(QStringLiteral("项目类型"), 20),
                                         ColumnDef::of(QStringLiteral("单项累计"), ColumnType::Currency)});
    for (const auto &r : rows)
        w.addRow({r.first, r.second});
    const QString path = tempFile(name);
    w.save(path);
    return path;
}

} // namespace jettest
