#pragma once

#include "core/Exceptions.h"
#include "db/Provider.h"

#include <memory>

namespace mzsf::jet::sql {

// Tells the statement's follower, if any, the rows read every few thousand rows; a
// cancel there ends the statement.
class RowProgress {
public:
    RowProgress() : m_follower(db::beginStatementProgress()) {}
    void rowRead()
    {
        if ((++m_rows & 0x3FFF) == 0)
            rowsSoFar(m_rows);
    }
    // n rows read at once (a page's, fewer than 16 384): told as rowRead() tells them, at
    // each multiple of 16 384 they pass.
    void rowsRead(long long n)
    {
        const long long before = m_rows;
        m_rows += n;
        if ((before >> 14) != (m_rows >> 14))
            rowsSoFar(m_rows & ~0x3FFFLL);
    }
    void rowsSoFar(long long rows)
    {
        if (m_follower && !m_follower->rowsRead(rows))
            throw EAbort(QStringLiteral("操作已被用户取消"));
    }

private:
    std::unique_ptr<db::StatementProgress> m_follower;
    long long m_rows = 0;
};

} // namespace mzsf::jet::sql
