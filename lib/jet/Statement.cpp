#include "JetDatabase.h"
#include "SqlEngine.h"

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

constexpr int kAttempts = 6;

} // namespace

std::unique_ptr<db::Rowset> executeStatement(const std::shared_ptr<JetDatabase> &db, const QString &commandText)
{
    for (int attempt = 1;; ++attempt) {
        try {
            db->refresh();
            std::unique_ptr<db::Rowset> rs = executeOnce(db, commandText);
            if (readsFileNoMore(*rs) && !db->changedSinceRefresh())
                return rs;
            auto out = std::make_unique<ReadRowset>();
            out->m_columns = rs->columns();
            std::vector<Variant> row;
            while (rs->fetch(row))
                out->m_rows.push_back(std::move(row));
            // Only an answer read while nobody wrote the file is one state of it.
            if (!db->changedSinceRefresh())
                return out;
        } catch (const EAbort &) {
            throw; // cancelled by the user: not tried again
        } catch (...) {
            // A failure on a file that stayed as it was is the file's (or the statement's).
            if (!db->changedSinceRefresh())
                throw;
        }
        if (attempt == kAttempts)
            throwJetError(QStringLiteral("数据库引擎停止了进程, 因为您和其他用户正在试图同时更改同一数据"), E_JetFail);
        ::usleep(useconds_t(10000) << (attempt - 1));
    }
}

} // namespace mzsf::jet
