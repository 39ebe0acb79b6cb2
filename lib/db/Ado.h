#pragma once

#include "core/Exceptions.h"

#include <QObject>
#include <QString>
#include <cstdint>

namespace mzsf {

// Enumerations of the ADO components' stored settings, read by name from definitions.
class Ado {
    Q_GADGET
public:
    enum TConnectMode {
        cmUnknown,
        cmRead,
        cmWrite,
        cmReadWrite,
        cmShareDenyRead,
        cmShareDenyWrite,
        cmShareExclusive,
        cmShareDenyNone
    };
    Q_ENUM(TConnectMode)
    enum TConnectOption { coConnectUnspecified, coAsyncConnect };
    Q_ENUM(TConnectOption)
    enum TCursorLocation { clUseServer, clUseClient };
    Q_ENUM(TCursorLocation)
    enum TCursorType { ctUnspecified, ctOpenForwardOnly, ctKeyset, ctDynamic, ctStatic };
    Q_ENUM(TCursorType)
    enum TADOLockType { ltUnspecified, ltReadOnly, ltPessimistic, ltOptimistic, ltBatchOptimistic };
    Q_ENUM(TADOLockType)
    enum TCommandType { cmdUnknown, cmdText, cmdTable, cmdStoredProc, cmdFile, cmdTableDirect };
    Q_ENUM(TCommandType)

    // The ADO connect-mode bits of a Mode setting (cmShareDenyNone gives 16).
    static int connectModeValue(TConnectMode mode);
};

namespace db {

// HRESULTs the data-access layer reports itself.
constexpr std::int32_t E_ADO_PROVIDER_NOT_FOUND = std::int32_t(0x800A0E7Au);
constexpr std::int32_t E_ADO_OPERATION_CLOSED = std::int32_t(0x800A0E78u);

// The message of a data-access failure: the description without trailing blanks, control
// characters and full stops; else the system's text for the code, trimmed alike; else
// "OLE error XXXXXXXX".
QString oleErrorMessage(const QString &description, std::int32_t code);
// Trailing characters up to blank, and full stops, removed.
QString trimOleDescription(const QString &text);

// Runs fn and turns a provider's failure (or any failure that is not already one of ours)
// into EOleException.
template <typename Fn> auto oleCall(Fn &&fn) -> decltype(fn());
[[noreturn]] void raiseOleException(const std::exception_ptr &failure);

template <typename Fn> auto oleCall(Fn &&fn) -> decltype(fn())
{
    try {
        return fn();
    } catch (const EOleException &) {
        throw;
    } catch (const EAbort &) {
        throw; // a cancelled statement stays silent
    } catch (...) {
        raiseOleException(std::current_exception());
    }
}

} // namespace db
} // namespace mzsf
