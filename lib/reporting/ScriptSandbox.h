#pragma once

// What a report script can reach of the objects it is handed: for each report class the
// members its rows in the table list (ScriptMembers.h), read, written and called as the rows
// say. Nothing else of an object is reachable, least of all what Qt's meta-object system
// offers on its own (deleteLater, setParent, objectName, signals) or objects outside the
// report: a dataset seen from a script is the report's dataset with its rows, never the
// data-access component behind it.

#include "script/Host.h"

namespace mzsf::reporting {

class SandboxHost : public script::Host {
public:
    script::Value readProperty(QObject *object, const QByteArray &name) override;
    void writeProperty(QObject *object, const QByteArray &name, const script::Value &value) override;
    script::Value readIndexed(QObject *object, const QByteArray &name, const script::Value &index) override;
    void writeIndexed(QObject *object, const QByteArray &name, const script::Value &index,
                      const script::Value &value) override;
    script::Value callMethod(QObject *object, const QByteArray &name, std::span<script::MethodArg> args) override;
};

} // namespace mzsf::reporting
