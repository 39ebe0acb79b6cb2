#pragma once

#include "db/Provider.h"

#include <QString>
#include <memory>

namespace mzsf::jet {

class JetDatabase;

// Runs one statement of the desktop engine's dialect against an open database. Rows stream
// from the table where the statement allows it; grouped statements keep one entry per group.
// Throws db::ProviderError with a message in the engine's own words.
std::unique_ptr<db::Rowset> executeStatement(const std::shared_ptr<JetDatabase> &db,
                                             const QString &commandText);

} // namespace mzsf::jet
