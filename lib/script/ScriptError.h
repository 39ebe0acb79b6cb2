#pragma once

#include "core/Exceptions.h"

namespace mzsf::script {

// A compile or run-time error of a script or expression, with the position (1-based line and
// column in the compiled text) where it was met. message() is the bare compiler message
// ("Undeclared identifier: 'X'"); position() gives "line:column".
class ScriptError : public mzsf::Exception {
public:
    ScriptError(QString message, int line, int column, bool runtime = false)
        : Exception(std::move(message)), m_line(line), m_column(column), m_runtime(runtime)
    {
    }
    const char *className() const override { return "EScriptError"; }

    int line() const { return m_line; }
    int column() const { return m_column; }
    bool isRuntime() const { return m_runtime; }
    QString position() const { return QStringLiteral("%1:%2").arg(m_line).arg(m_column); }

private:
    int m_line;
    int m_column;
    bool m_runtime;
};

} // namespace mzsf::script
