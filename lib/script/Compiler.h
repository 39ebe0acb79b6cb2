#pragma once

#include "script/Intrinsics.h"
#include "script/Lexer.h"
#include "script/Nodes.h"
#include "script/TypeRules.h"

#include <QSet>

#include <functional>

namespace mzsf::script::detail {

// One pass from text to the compiled form: names are resolved as they are met, so a routine
// must be declared (or declared forward) before it is called, as in Pascal.
using Syntax = ScriptLanguage;

// A node or statement that begins at `at`.
template <typename T, typename... A> std::unique_ptr<T> mk(SourcePos at, A &&...args)
{
    return std::make_unique<T>(at, std::forward<A>(args)...);
}
template <typename T, typename... A> std::unique_ptr<T> mk(const Token &at, A &&...args)
{
    return std::make_unique<T>(at.pos(), std::forward<A>(args)...);
}

class Compiler {
public:
    Compiler(std::shared_ptr<ProgramState> ps, const QString &text, Syntax syntax = Syntax::PascalScript);

    void compileProgram();
    NodeP compileExpression(); // the whole text is one expression
    bool callsRoutines() const { return m_callsRoutines; }

private:
    struct Saved {
        Token tok;
        qsizetype prevEnd;
    };

    // tokens (Compiler.cpp)
    void next();
    Saved save() const { return {m_tok, m_prevEnd}; }
    void restore(const Saved &s);
    bool accept(Tok k);
    void expect(Tok k);
    [[noreturn]] void error(const QString &message) const;
    [[noreturn]] void errorAt(int line, int column, const QString &message) const;
    [[noreturn]] void expected(Tok k) const;
    QString identifierText();            // expects an identifier, returns it and moves on
    std::vector<Token> identifierList(); // "a, b, c"

    // declarations (CompilerDeclarations.cpp)
    void declarations(bool global);
    void constSection(bool global);
    void varSection(bool global);
    void typeSection(bool global);
    void routineDecl();
    // A routine's shape and scope, the same for every front end.
    std::unique_ptr<Routine> newRoutine(const QString &name, bool isFunction, const Token &at) const;
    void addParam(Routine &r, QHash<QString, Symbol> &params, const Token &name, TypeRef t, bool byRef);
    Routine *declareRoutine(std::unique_ptr<Routine> r, TypeRef result); // in the current scope
    void enterRoutine(Routine *r, QHash<QString, Symbol> params);        // compiles its body next
    void leaveRoutine(StmtP body);
    TypeRef openArrayOf(const TypeDesc *array);
    TypeRef enumeration(const QString &declaredName, Tok closer);
    void checkForwards() const;
    // The program's main block, and whether it holds anything to run.
    void setMainProgram(std::unique_ptr<BlockStmt> block);
    TypeRef parseType(const QString &declaredName = QString());
    std::optional<TypeRef> typeByName(const QString &name);
    TypeDesc *newType(TypeDesc::Kind kind, ST st, const QString &name);
    std::pair<std::int64_t, std::int64_t> subrange();
    Value initialValue(TypeRef t);
    void declare(const QString &name, const Symbol &sym, bool global, int line, int column);
    int newLocalSlot(TypeRef t);
    Symbol newVariable(TypeRef t, bool global, const Value &init);
    Value declaredDefault(TypeRef t);
    // Whether a value may be stored where `t` is declared; an array constructor "[...]" is
    // turned into an array there.
    bool accepts(TypeRef t, NodeP &value);

    // statements (CompilerStatements.cpp)
    StmtP statement();
    StmtP compound();
    void statementList(std::vector<StmtP> &out, std::initializer_list<Tok> terminators);
    StmtP simpleStatement();
    StmtP assignment(NodeP target, NodeP value, const Token &at, const Token &vat);
    StmtP callStatement(NodeP target, const Token &at);
    StmtP ifStatement();
    StmtP whileStatement();
    StmtP repeatStatement();
    StmtP forStatement();
    StmtP caseStatement();
    StmtP tryStatement();
    StmtP raiseStatement();
    // Shared by the front ends: an exception handler's body with its variable in scope, the
    // value raised or thrown, the value a function exits or returns with.
    void handlerBody(TryExceptStmt::Handler &h, const QString &varName, const std::function<StmtP()> &body);
    NodeP raisedValue();
    void resultValue(ExitStmt &s);
    StmtP exitStatement();
    StmtP withStatement();
    NodeP withMember(const QString &name, const Token &at);
    void checkBoolean(const Node &n);
    StmtP loopBody(); // the statement after DO, where Break and Continue are allowed

    // expressions (CompilerExpressions.cpp)
    NodeP expression();
    NodeP simpleExpression();
    NodeP term();
    NodeP factor();
    NodeP primary();
    NodeP postfix(NodeP n);
    NodeP identifier();
    NodeP angleReference();
    NodeP setMembership(NodeP value, const Token &at);
    NodeP membership(NodeP value, const Token &at, const std::function<NodeP()> &operand);
    NodeP setMember();
    void checkOrdinal(const Node &e) const;
    NodeP finishSet(std::unique_ptr<SetLiteralNode> n);
    // After a routine's or method's name: whether arguments follow, moving past "(". A
    // BasicScript statement may give them without parentheses: Foo 1, "a".
    bool argumentsFollow();
    // After "(", up to and including ")" (or, given bare, to the end of the statement); an
    // intrinsic routine may take a type name or a bracketed list where a value would stand.
    std::vector<NodeP> argumentList(const Intrinsic *routine = nullptr);
    NodeP argument(const Intrinsic *routine, size_t index);
    void checkArity(const Token &at, const std::vector<NodeP> &args, int fewest, int most) const;
    NodeP callRoutine(const Routine &r, const Token &at);
    NodeP intrinsicCall(const Intrinsic &routine, const Token &at);
    NodeP conversion(TypeRef t, const Token &at);
    NodeP aggregate(AggregateKind kind, const Token &at);
    NodeP constantExpression(Value &out);

    NodeP makeBinary(Tok op, NodeP l, NodeP r, const Token &at);
    NodeP makeUnary(Tok op, NodeP o, const Token &at);
    NodeP finish(NodeP n, int childDepth); // bounds the tree's depth and folds constants
    NodeP fold(NodeP n);

    struct Found {
        const Symbol *sym = nullptr;
        int hops = -1; // activations up for locals of enclosing routines; -1 for globals
    };
    Found lookup(const QString &key) const;
    NodeP scriptName(const Found &f, const Token &at);

    // the C-like front ends (CLikeFrontEnd.cpp)
    void cProgram();
    StmtP cStatement();
    StmtP cBlock();
    StmtP cSimple(); // an expression statement or declaration, without its ';'
    StmtP cDeclaration(TypeRef t, const Token &at);
    std::optional<TypeRef> cType();      // C++Script: the type named here, moving past it
    std::optional<TypeRef> cTypeAhead(); // a type that starts a declaration, up to the name
    TypeRef cDimensions(TypeRef elem, bool parameter);
    bool cTypeDeclaration();
    TypeRef cTypeBody(bool isStruct, const QString &name);
    void cTypedef();
    void cDeclareType(const Token &name, TypeRef t);
    NodeP cInitialiser(TypeRef t); // at "{"
    void cFunction(std::optional<TypeRef> result, bool isFunction);
    void cRoutineBody(Routine *r, QHash<QString, Symbol> params); // its scope, then "{" body "}"
    bool cFunctionAhead();
    void jsHoist();
    NodeP jsArrayLiteral(const Token &at); // after "["
    NodeP jsObjectLiteral(const Token &at);
    NodeP jsFunctionValue(const Token &at); // at "function"
    StmtP cIf();
    StmtP cWhile();
    StmtP cDoWhile();
    StmtP cFor();
    StmtP cSwitch();
    StmtP cTry();
    StmtP cReturn();
    NodeP cExpression(int level);
    NodeP cUnary();
    NodeP cCondition(); // "(" expression ")"

    // the BASIC front end (BasicFrontEnd.cpp)
    void bProgram();
    void bDeclareAhead();
    bool bModifier(); // Public or Private before a declaration, skipped
    void bSeparators();
    void bEndOfStatement();
    void bBlock(std::vector<StmtP> &out, std::initializer_list<Tok> ends);
    StmtP bLine(bool beforeElse); // the statements of a single-line If's branch
    StmtP bStatement();
    StmtP bSimple();
    StmtP bDim(bool ahead);
    StmtP bConst(bool ahead);
    StmtP bReDim();
    // The variable a statement names at the current token, declared and assignable; `held`
    // keeps its symbol for as long as the caller builds with it.
    Found bVariable(Symbol &held);
    void bRoutine(bool ahead);
    TypeRef bAsType();
    std::vector<std::pair<std::int64_t, std::int64_t>> bDimensions(); // at "(" after a declared name
    // After a declared name: its bounds "(...)" and "As type", both optional; `sized` tells
    // whether bounds were given, making a fixed array.
    TypeRef bDeclaredType(bool *sized = nullptr);
    TypeRef bArrayOf(TypeRef elem, const std::vector<std::pair<std::int64_t, std::int64_t>> &dims, const Token &at);
    StmtP bIf();
    StmtP bFor();
    StmtP bForEach(const Token &at);
    StmtP bWhile();
    StmtP bDo();
    StmtP bSelect();
    StmtP bExit(bool isContinue);
    StmtP bReturn();
    StmtP bLoopBody(Tok kind, std::initializer_list<Tok> ends); // leaves the loop open
    StmtP bLoopDone(StmtP loop);                                // closes it
    NodeP bExpression(int level);
    NodeP bUnary();
    NodeP bArrayLiteral(const Token &at);         // Array(a, b, c), at "("
    NodeP arrayItems(const Token &at, Tok close); // after the opening token, up to and past `close`
    static QString basicBuiltinName(const QString &key);
    int typeDeclarationAt();
    void bTypeDeclaration(bool ahead); // Type ... End Type
    void bEnumDeclaration(bool ahead); // Enum ... End Enum
    StmtP bTry();
    StmtP bWith();
    NodeP bIntrinsic(const char *name, SourcePos at, std::vector<NodeP> args);
    Symbol bHidden(TypeRef t); // a variable of the statement being compiled, without a name
    NodeP bRef(const Symbol &sym, SourcePos at);

    std::shared_ptr<ProgramState> m_ps;
    const QString &m_text;
    Lexer m_lex;
    Syntax m_syntax = Syntax::PascalScript;
    int m_switches = 0;      // enclosing switch statements, where break ends the switch
    bool m_bareCall = false; // BasicScript: compiling a statement's call, whose arguments may be bare
    bool m_bareList = false; // argumentsFollow found them so
    struct BasicLoop {
        Tok kind; // KwFor, KwDo or KwWhile
        // Set by an Exit or Continue aimed at this loop from a loop inside it.
        std::optional<Symbol> exitFlag, continueFlag;
        std::vector<std::pair<size_t, bool>> passing; // (target loop, continues) of those leaving through this one
    };
    std::vector<BasicLoop> m_basicLoops; // the enclosing loops, innermost last
    std::vector<Symbol> m_basicWith;     // the objects of enclosing With blocks, innermost last
    QSet<qsizetype> m_declaredAhead;     // offsets of the names bDeclareAhead declared
    Token m_tok;
    qsizetype m_prevEnd = 0;

    Routine *m_routine = nullptr;
    QHash<QString, Symbol> m_locals;
    struct Scope {
        Routine *routine;
        QHash<QString, Symbol> locals;
        std::vector<StmtP> inits;
    };
    std::vector<Scope> m_outer; // enclosing routines of a nested one, outermost first
    int m_nest = 0;
    int m_loops = 0;
    int m_handlers = 0;
    bool m_callsRoutines = false;
    std::vector<QObject *> m_with;   // objects of enclosing "with" statements, innermost last
    std::vector<StmtP> m_localInits; // initialised locals of the routine being compiled

    struct NestGuard {
        Compiler &c;
        explicit NestGuard(Compiler &cc);
        ~NestGuard() { --c.m_nest; }
    };
};

} // namespace mzsf::script::detail
