#include "JetDatabase.h"
#include "SqlEngine.h"

#include <QElapsedTimer>
#include <algorithm>
#include <unistd.h>

namespace mzsf::jet {

namespace {

class ReadRowset : public db::Rowset {
public:
    const std::vector<db::ColumnDesc> &columns() const override { return m_columns; }
    bool fetch(std::vector<Variant> &row) override
    {
        if (m_pos >= m_rows.size())
            return false;
        row = std::move(m_rows[m_pos++]);
        return true;
    }

    std::vector<db::ColumnDesc> m_columns;
    std::vector<std::vector<Variant>> m_rows;
    size_t m_pos = 0;
};

constexpr int kAttempts = 8;
// A check that keeps failing on a file that stays the same this long is damage, not a page
// another program is halfway through writing.
constexpr int kStableFailures = 3;
constexpr qint64 kStableMs = 200;

} // namespace

void followFile(JetDatabase &db, const std::function<bool()> &attempt)
{
    int stable = 0; // failed checks in a row on the same, unchanged file
    JetDatabase::Stamp stableAt;
    QElapsedTimer stableFor;
    for (int n = 1;; ++n) {
        try {
            if (attempt())
                return;
            stable = 0;
        } catch (const EAbort &) {
            throw; // cancelled by the user: not tried again
        } catch (const JetDamagedError &) {
            if (db.changedSinceRefresh()) {
                stable = 0;
            } else {
                if (stable == 0 || !(db.started() == stableAt)) {
                    stable = 0;
                    stableAt = db.started();
                    stableFor.start();
                }
                if (++stable >= kStableFailures && stableFor.elapsed() >= kStableMs)
                    throw;
            }
        } catch (...) {
            // Any other failure on a file that stayed as it was is the attempt's own.
            if (!db.changedSinceRefresh())
                throw;
            stable = 0;
        }
        if (n == kAttempts)
            throw JetChangingError(QStringLiteral("数据库引擎停止了进程, 因为您和其他用户正在试图同时更改同一数据"),
                                   E_JetFail, QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
        ::usleep(useconds_t(std::min(10000 << (n - 1), 100000)));
    }
}

std::unique_ptr<db::Rowset> executeStatement(const std::shared_ptr<JetDatabase> &db, const QString &commandText,
                                             const std::vector<Variant> *parameters)
{
    std::unique_ptr<db::Rowset> result;
    followFile(*db, [&] {
        db->refresh();
        std::unique_ptr<db::Rowset> rs = executeOnce(db, commandText, parameters);
        if (readsFileNoMore(*rs) && !db->changedSinceRefresh()) {
            result = std::move(rs);
            return true;
        }
        auto out = std::make_unique<ReadRowset>();
        out->m_columns = rs->columns();
        std::vector<Variant> row;
        while (rs->fetch(row))
            out->m_rows.push_back(std::move(row));
        // Only an answer read while nobody wrote the file is one state of it.
        if (db->changedSinceRefresh())
            return false;
        result = std::move(out);
        return true;
    });
    return result;
}

} // namespace mzsf::jet
