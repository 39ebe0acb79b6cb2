/*
 * Carries out the Program and Expression handles, which are thin shared pointers to a ProgramState
 * or an ExprState. The compile functions fill such a state through the Compiler and wrap it. The
 * run functions then build a Ctx from it and execute the node tree or a Routine. An expression
 * holds its program's state, so it outlives the Program handle it came from, and copies of a
 * handle see the same globals, cancel flag and memory limit. A default-made handle has no state,
 * which each entry point tests before using it.
 */
#include "script/Script.h"

#include "script/Compiler.h"
#include "script/Nodes.h"

namespace mzsf::script {

using namespace detail;

namespace {

// An expression compiled against a program's declarations, which it keeps alive.
Expression compileExpressionIn(const std::shared_ptr<ProgramState> &prog, const QString &text)
{
    Compiler comp(prog, text, prog->language);
    auto st = std::make_shared<ExprState>();
    st->prog = prog;
    st->root = comp.compileExpression();
    st->text = text;
    // Read after the compile; evaluate() uses it to decide whether it must take an EntryGuard.
    st->callsRoutines = comp.callsRoutines();
    return Access::makeExpression(std::move(st));
}

} // namespace

Value Expression::evaluate() const
{
    if (!m_state)
        return {};
    ProgramState &ps = *m_state->prog;
    Ctx c;
    c.prog = &ps;
    c.host = ps.host;
    if (!m_state->callsRoutines)
        return m_state->root->evalAt(c);
    EntryGuard guard;
    return m_state->root->evalAt(c);
}

QString Expression::text() const
{
    return m_state ? m_state->text : QString();
}

std::optional<FieldRef> Expression::fieldReference() const
{
    // Looks at the root node alone: a lone field gives its reference, while a field inside a
    // larger expression such as a sum has an operator at the root and gives nullopt.
    if (const auto *f = m_state ? dynamic_cast<const FieldNode *>(m_state->root.get()) : nullptr)
        return f->field;
    return std::nullopt;
}

bool Program::hasMainStatements() const
{
    return m_state && m_state->mainHasStatements;
}

void Program::runMain()
{
    if (!m_state || !m_state->main)
        return;
    EntryGuard guard;
    Ctx c = m_state->context();
    // Tested before the first statement, so a program whose cancel flag is still set does not
    // start its main block.
    checkCancel(c);
    run(*m_state->main, c);
}

bool Program::hasProcedure(const QString &name) const
{
    if (!m_state)
        return false;
    // Scope keys are in lower case, so a lookup has to lower the name first; the kind test then
    // keeps a global variable of that name from passing as a routine.
    auto it = m_state->globalScope.constFind(name.toLower());
    return it != m_state->globalScope.constEnd() && it->kind == Symbol::Func;
}

Value Program::call(const QString &name, std::span<const Value> args)
{
    // What the routine assigns to its var parameters lands in this copy and is dropped, leaving
    // the caller's values as they were.
    std::vector<Value> copy(args.begin(), args.end());
    return callInOut(name, copy);
}

Value Program::callInOut(const QString &name, std::span<Value> args)
{
    if (!m_state)
        throw ScriptError(QStringLiteral("Undeclared identifier: '%1'").arg(name), 0, 0, true);
    auto it = m_state->globalScope.constFind(name.toLower());
    if (it == m_state->globalScope.constEnd() || it->kind != Symbol::Func)
        throw ScriptError(QStringLiteral("Undeclared identifier: '%1'").arg(name), 0, 0, true);
    const Routine &r = *it->routine;
    // The count must match exactly, and the binding loop below relies on it when it indexes args
    // by parameter number.
    if (args.size() != r.params.size())
        throw ScriptError(args.size() < r.params.size() ? QStringLiteral("Not enough actual parameters")
                                                        : QStringLiteral("Too many actual parameters"),
                          r.line, r.column, true);
    EntryGuard guard;
    Ctx c = m_state->context();
    checkCancel(c);
    checkStack(r.line, r.column);
    std::vector<Value> frame;
    // Rethrown as the same fatal type, so that script try/except still cannot catch it, but now
    // with the routine's position.
    try {
        frame = r.newFrame(c);
    } catch (const FatalScriptError &e) { // its locals are over the memory budget
        throw FatalScriptError(e.message(), r.line, r.column, true);
    }
    // Parameters live in two tables: p.index counts into refs for a var parameter and into frame
    // for a value parameter.
    std::vector<Value *> refs(size_t(r.refCount));
    for (size_t i = 0; i < r.params.size(); ++i) {
        const Routine::Param &p = r.params[i];
        try {
            if (p.byRef) {
                // The caller's own storage: what the routine assigns is there when it returns.
                if (p.type != ST::Variant)
                    args[i] = coerce(args[i], p.type);
                // Points into the caller's span, which must therefore stay in place until
                // execute() returns. The coercion above has already changed the argument itself,
                // and that remains even if a later argument fails to convert.
                refs[size_t(p.index)] = &args[i];
            } else {
                frame[size_t(p.index)] = coerce(args[i], p.type);
            }
        } catch (const mzsf::Exception &e) {
            throw ScriptError(e.message(), r.line, r.column, true);
        }
    }
    return r.execute(c, frame.data(), refs.data());
}

Expression Program::compileExpression(const QString &text)
{
    // Unlike a call on an empty Program, this counts as a compile error, so the runtime flag stays
    // false.
    if (!m_state)
        throw ScriptError(QStringLiteral("No program"), 1, 1);
    return compileExpressionIn(m_state, text);
}

void Program::requestCancel()
{
    if (m_state)
        m_state->cancel.store(true);
}

void Program::resetCancel()
{
    if (m_state)
        m_state->cancel.store(false);
}

void Program::setMemoryBudget(std::int64_t bytes)
{
    if (m_state)
        m_state->memory.setLimit(bytes);
}

std::optional<ScriptLanguage> scriptLanguageNamed(const QString &name)
{
    // Blanks around the name are ignored: " jscript " gives JScript, and a name of blanks alone
    // counts as empty.
    QString n = name.trimmed();
    if (n.isEmpty() || n.compare(QLatin1String("PascalScript"), Qt::CaseInsensitive) == 0)
        return ScriptLanguage::PascalScript;
    if (n.compare(QLatin1String("C++Script"), Qt::CaseInsensitive) == 0)
        return ScriptLanguage::CppScript;
    if (n.compare(QLatin1String("JScript"), Qt::CaseInsensitive) == 0)
        return ScriptLanguage::JScript;
    if (n.compare(QLatin1String("BasicScript"), Qt::CaseInsensitive) == 0)
        return ScriptLanguage::BasicScript;
    return std::nullopt;
}

Program compileScript(const QString &text, Host &host, ScriptLanguage language)
{
    auto ps = std::make_shared<ProgramState>();
    // Only the address is kept, so the host must outlive the program and the expressions compiled
    // from it.
    ps->host = &host;
    ps->language = language;
    Compiler comp(ps, text, language);
    comp.compileProgram();
    return Access::makeProgram(std::move(ps));
}

Expression compileExpression(const QString &text, Host &host, ScriptLanguage language)
{
    // A fresh state on which compileProgram() is not run, so no script declarations are in scope;
    // the returned Expression keeps it alive.
    auto ps = std::make_shared<ProgramState>();
    ps->host = &host;
    ps->language = language;
    return compileExpressionIn(ps, text);
}

} // namespace mzsf::script
