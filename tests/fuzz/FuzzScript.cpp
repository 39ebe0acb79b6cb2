// A report script from outside, compiled and run in each script language against a host that
// offers names of every kind. Loops that never end are cancelled after a step budget, as a user
// would.
#include "core/Exceptions.h"
#include "script/Script.h"

#include <QObject>

#include <cstdint>

using namespace mzsf;
using namespace mzsf::script;

namespace {

class FuzzHost : public Host {
public:
    std::optional<FieldRef> resolveField(const QString &alias, const QString &field) override
    {
        if (alias.compare(QLatin1String("frxDBDataset1"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        return FieldRef{0, int(field.size() % 2)};
    }
    std::optional<int> findVariable(const QString &name) override
    {
        if (name.compare(QLatin1String("v1"), Qt::CaseInsensitive) == 0)
            return 0;
        return std::nullopt;
    }
    std::optional<Value> constant(const QString &name) override
    {
        if (name.compare(QLatin1String("clRed"), Qt::CaseInsensitive) == 0)
            return Value(0xFF);
        return std::nullopt;
    }
    int registerAggregate(AggregateKind, const Expression &, const QString &, int) override { return 0; }
    Value fieldValue(FieldRef ref) override
    {
        return ref.field ? Value(Currency{123456}) : Value(QStringLiteral("挂号"));
    }
    Value variable(int) override { return Value(42); }
    Value aggregate(int) override { return Value(7.5); }
    Value systemValue(SystemValue) override { return Value(1); }
    // About a hundred thousand loop steps, then the run is cancelled: instrumented, that is
    // already a second or more.
    bool poll() override { return ++polls < 25; }
    int polls = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (ScriptLanguage language : {ScriptLanguage::PascalScript, ScriptLanguage::CppScript, ScriptLanguage::JScript,
                                    ScriptLanguage::BasicScript}) {
        FuzzHost host;
        try {
            Program p = compileScript(text, host, language);
            if (p.hasMainStatements())
                p.runMain();
            for (const char *name : {"Main", "Test", "OnStart"})
                if (p.hasProcedure(QString::fromLatin1(name)))
                    p.call(QString::fromLatin1(name));
        } catch (const mzsf::Exception &) {
        }
    }
    return 0;
}
