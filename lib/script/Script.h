#pragma once

// The report script language: a Pascal dialect for report scripts and for the expressions
// between "[" and "]" in memo texts.
//
//   Host host = ...;                                  // see Host.h
//   Program p = compileScript(scriptText, host);      // throws ScriptError (compile errors)
//   if (p.hasMainStatements()) p.runMain();           // throws ScriptError (run-time errors)
//   p.call("Memo1OnBeforePrint", {Value(memo1)});     // event handler by name
//   Expression e = p.compileExpression("<frxDBDataset1.\"Expr1001\"> * 2 + 1");
//   Value v = e.evaluate();                           // per row: no reparse, no allocation
//
// Errors: ScriptError carries line, column and message. Failures the host raises
// (mzsf::Exception from a field read, say) pass through unchanged unless a script's
// try/except catches them. A cancelled run throws mzsf::EAbort("Operation aborted"), which
// script code cannot catch. Nesting, recursion, string sizes and the memory a program's
// scripts hold in all are bounded; exceeding them is a ScriptError ("Stack overflow", "String
// too long", "Out of memory"), never a crash. Stack overflow and the memory budget end the run:
// try/except does not catch them.
//
// Threading: a Program runs on one thread at a time; only requestCancel() may be called from
// another thread.

#include "script/Host.h"
#include "script/ScriptError.h"
#include "script/Value.h"

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace mzsf::script {

// The languages of report scripts: the Pascal dialect, and the same language behind the
// C-like syntaxes C++Script and JScript and the BASIC syntax BasicScript.
enum class ScriptLanguage { PascalScript, CppScript, JScript, BasicScript };

// The language a report's ScriptLanguage setting names ("PascalScript", "C++Script",
// "JScript", "BasicScript", letter case ignored; empty is PascalScript); nullopt for any other.
std::optional<ScriptLanguage> scriptLanguageNamed(const QString &name);

namespace detail {
struct ProgramState;
struct ExprState;
struct Access;
} // namespace detail

class Expression {
public:
    Expression() = default;
    bool isValid() const { return bool(m_state); }
    // The value of the expression now. An empty Expression gives Null.
    Value evaluate() const;
    // The source text it was compiled from.
    QString text() const;
    // The field it reads, when it is that one field alone: the host's value of the field is
    // then its value, read without running it.
    std::optional<FieldRef> fieldReference() const;

private:
    friend struct detail::Access;
    std::shared_ptr<detail::ExprState> m_state;
};

class Program {
public:
    Program() = default;

    // Whether the main block holds any statement; the default script "begin", "", "end."
    // holds none.
    bool hasMainStatements() const;
    void runMain();

    bool hasProcedure(const QString &name) const;
    // Calls a procedure or function of the script by name (letter case ignored) and returns
    // its result (Null for procedures). Throws ScriptError for an unknown name or a wrong
    // argument count.
    Value call(const QString &name, std::span<const Value> args = {});
    Value call(const QString &name, std::initializer_list<Value> args)
    {
        return call(name, std::span<const Value>(args.begin(), args.size()));
    }
    // The same, with the routine's var parameters written back into `args`
    // (OnGetValue(const VarName: String; var Value: Variant)).
    Value callInOut(const QString &name, std::span<Value> args);

    // An expression compiled in the scope of the script, in its language: it sees the
    // script's global variables, constants, functions and procedures as well as the host's
    // names.
    Expression compileExpression(const QString &text);

    // Thread-safe. The flag stays set, so every later run or call of this program (and its
    // expressions) stops too, until resetCancel().
    void requestCancel();
    void resetCancel();

    // The most its scripts may hold, in bytes (see DefaultMemoryBudget).
    void setMemoryBudget(std::int64_t bytes);

private:
    friend struct detail::Access;
    std::shared_ptr<detail::ProgramState> m_state;
};

// Compiles a whole script: optional uses/const/var sections, procedures and functions, and a
// main block "begin ... end.". Throws ScriptError.
Program compileScript(const QString &text, Host &host, ScriptLanguage language = ScriptLanguage::PascalScript);

// Compiles a single expression with only the host's names in scope. Throws ScriptError.
Expression compileExpression(const QString &text, Host &host, ScriptLanguage language = ScriptLanguage::PascalScript);

// Limits that keep hostile scripts from exhausting the machine.
inline constexpr int MaxNestingDepth = 200;                    // syntactic nesting of statements/expressions
inline constexpr int MaxCallDepth = 500;                       // script routine calls in progress
inline constexpr qsizetype MaxStringLength = 16 * 1024 * 1024; // characters
inline constexpr qsizetype MaxSourceLength = 4 * 1024 * 1024;  // characters of script text
// What the scripts of one program may hold in all (arrays, lists, records, objects, strings),
// as an estimate in bytes: 512 MB, or a quarter of the machine's physical memory when that is
// less. Past it a run ends with "Out of memory". Program::setMemoryBudget changes it.
inline constexpr std::int64_t DefaultMemoryBudget = std::int64_t(512) * 1024 * 1024;
std::int64_t defaultMemoryBudget();

} // namespace mzsf::script
