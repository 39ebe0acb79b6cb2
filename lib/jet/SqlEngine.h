#pragma once

#include "db/Provider.h"

#include <QString>
#include <memory>
#include <vector>

namespace mzsf::jet {

class JetDatabase;

// Runs one statement of the desktop engine's dialect against an open database, on the file
// as it is when the statement starts (JetDatabase::refresh). A statement during which another
// program wrote the file starts again, a few times, then fails with the engine's error for
// data that another user is changing. The result is read whole before it is returned.
// Throws db::ProviderError with a message in the engine's own words.
// Each "?" of the text takes the next of the parameters, as a value.
std::unique_ptr<db::Rowset> executeStatement(const std::shared_ptr<JetDatabase> &db, const QString &commandText,
                                             const std::vector<Variant> *parameters = nullptr);

// One run of the statement on the database as refreshed. Rows stream from the table where the
// statement allows it; grouped statements keep one entry per group.
std::unique_ptr<db::Rowset> executeOnce(const std::shared_ptr<JetDatabase> &db, const QString &commandText,
                                        const std::vector<Variant> *parameters = nullptr);
// True for a result of executeOnce that reads the file no more: a grouped statement has read
// its whole table before the first row comes out, so its rows need no copy.
bool readsFileNoMore(const db::Rowset &rowset);

} // namespace mzsf::jet
