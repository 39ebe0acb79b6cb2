#pragma once

#include "db/Provider.h"

namespace mzsf::jet {

// The provider "Microsoft.Jet.OLEDB.4.0": opens the "Data Source" of the connection string
// (relative names against the current directory) read-only, denying other users nothing.
class JetProvider : public db::Provider {
public:
    std::unique_ptr<db::ProviderConnection> open(const db::ConnectionString &connectionString, int mode,
                                                 const QString &userName, const QString &password) override;
};

// Registers JetProvider under "Microsoft.Jet.OLEDB.4.0"; the program calls it once at start.
void registerJetProvider();

} // namespace mzsf::jet
