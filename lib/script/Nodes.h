#pragma once

// The compiled form: a tree of expression nodes and statements, resolved at compile time
// (variables to frame, host names to handles), evaluated directly.

#include "script/Host.h"
#include "script/Script.h"
#include "script/ScriptError.h"
#include "script/SourcePos.h"
#include "script/Value.h"

#include <QByteArray>
#include <QObject>
#include <QHash>
#include <QString>
#include <atomic>
#include <exception>
#include <memory>
#include <unordered_set>
#include <vector>

namespace mzsf::script::detail {

// Static types, as far as the compiler knows them. Variant means "known only at run time":
// host properties, fields and variables.
enum class ST : std::uint8_t {
    Variant,
    Integer,
    Float,
    Currency,
    String,
    Boolean,
    DateTime,
    Object,
    Exception,
    Void,
    Array,
    Record,
    Set
};
const char *stName(ST t);

// What the compiler knows of a declared type beyond its ST: bounds, elements and fields.
// Owned by the program; nodes and symbols point at it.
struct TypeDesc {
    enum class Kind : std::uint8_t { Ordinal, StaticArray, DynArray, OpenArray, Record, Set };
    Kind kind = Kind::Ordinal;
    ST st = ST::Integer;
    QString name;
    // Ordinal (enumerations and subranges): bounds. Static arrays: index bounds.
    std::int64_t low = 0, high = -1;
    bool hasBounds = false;
    // Arrays: the element type. Sets: the base type.
    ST elemSt = ST::Variant;
    const TypeDesc *elem = nullptr;
    struct Field {
        QString name;
        ST st = ST::Variant;
        const TypeDesc *desc = nullptr;
    };
    std::vector<Field> fields; // records
    int fieldIndex(const QString &fieldName) const;
};

// A type as declarations name it.
struct TypeRef {
    ST st = ST::Variant;
    const TypeDesc *desc = nullptr;
};

struct ProgramState;
struct Routine;

struct Ctx {
    ProgramState *prog = nullptr;
    Host *host = nullptr;
    Value *frame = nullptr;                       // locals and value parameters of the running routine
    Value **refs = nullptr;                       // its var parameters
    const std::exception_ptr *handling = nullptr; // exception of the enclosing except block
    const Ctx *up = nullptr;                      // the running activation of the enclosing routine, for nested ones
    // While the storage of var arguments is taken: keeps the arrays and records that hold
    // them alive for the call, whatever the callee assigns meanwhile.
    std::vector<std::shared_ptr<Compound>> *keep = nullptr;
};

// Errors a script cannot catch: running out of stack must end the run.
struct FatalScriptError : ScriptError {
    using ScriptError::ScriptError;
};

// Marks where on this thread's stack the outermost script entry began; nested entries
// (a host callback evaluating an expression while a script runs) share it.
class EntryGuard {
public:
    EntryGuard();
    ~EntryGuard();
    EntryGuard(const EntryGuard &) = delete;
    EntryGuard &operator=(const EntryGuard &) = delete;

private:
    bool m_owner = false;
};
// Throws "Stack overflow" when routine calls nest too deep or the stack runs low.
void checkStack(int line, int column);

[[noreturn]] void runtimeError(const QString &message, int line = 0, int column = 0);
void checkCancel(const Ctx &c);

struct Node {
    explicit Node(SourcePos at) : line(at.line), column(at.column) {}
    const int line;
    const int column;
    SourcePos pos() const { return {line, column}; }
    ST type = ST::Variant;
    const TypeDesc *desc = nullptr; // arrays, records, sets and ordinal types
    int depth = 1;                  // height of the tree below, bounded so evaluation cannot exhaust the stack
    virtual ~Node();
    virtual Value eval(Ctx &c) const = 0;
    virtual bool isConst() const { return false; }
    // Storage of a variable, for assignment, var parameters and Inc/Dec; nullptr otherwise.
    virtual Value *ref(Ctx &c) const { return nullptr; }
    virtual bool isVariable() const { return false; }
    // Position is added to language errors that carry none.
    Value evalAt(Ctx &c) const;
};
using NodeP = std::unique_ptr<Node>;

enum class Flow { Normal, Break, Continue, Exit };

struct Stmt {
    explicit Stmt(SourcePos at) : line(at.line), column(at.column) {}
    const int line;
    const int column;
    SourcePos pos() const { return {line, column}; }
    virtual ~Stmt();
    virtual Flow exec(Ctx &c) const = 0;
};
using StmtP = std::unique_ptr<Stmt>;
// Runs a statement, adding its position to language errors that carry none.
Flow run(const Stmt &s, Ctx &c);

struct Routine {
    struct Param {
        QString name;
        ST type = ST::Variant;
        const TypeDesc *desc = nullptr;
        bool byRef = false;
        int index = 0; // slot, or ref index when byRef
    };
    QString name;
    std::vector<Param> params;
    ST result = ST::Void;
    const TypeDesc *resultDesc = nullptr;
    bool isFunction = false;
    int level = 1; // 1 for routines of the script, one more for each enclosing routine
    int slotCount = 0;
    int refCount = 0;
    int thisSlot = -1;         // a JScript function value: the slot of `this`, the object it is called on
    std::vector<ST> slotTypes; // for default initialisation
    std::vector<const TypeDesc *> slotDescs;
    StmtP body;
    int line = 0;
    int column = 0;
    mutable std::int64_t frameBytes = -1; // a frame of defaults, once known

    // A frame of default values for a call.
    std::vector<Value> newFrame(const Ctx &c) const;
    // Runs the body with prepared frame (defaults and value parameters) and var parameters;
    // `up` is the activation of the enclosing routine of a nested one.
    Value execute(Ctx &c, Value *frame, Value **refArgs, const Ctx *up = nullptr) const;
};

struct Symbol {
    enum Kind { Global, Local, RefParam, Const, Func, Type } kind = Global;
    int index = 0;
    ST type = ST::Variant;
    const TypeDesc *desc = nullptr;
    Value constValue;
    Routine *routine = nullptr;
};

// What the scripts of one program have made, against its memory budget. Growth is charged
// where memory grows in bulk (arrays, lists, records, new objects, strings built), and charges
// are only ever added: nothing is released one by one. When they pass the budget, what the
// script still holds is counted (countMemory), which takes in everything that went away since;
// the run ends with "Out of memory" only when that count is over the budget. Growth where no
// Ctx is at hand (copies of shared arrays, list items) waits in chargeLater until the next
// cancellation check, which every loop pass and routine call makes.
struct MemoryBudget {
    std::int64_t limit = defaultMemoryBudget();
    std::int64_t charged = 0;     // the last count plus what was charged since
    std::int64_t countAt = limit; // a charge past this counts again
    void setLimit(std::int64_t bytes)
    {
        limit = bytes;
        countAt = bytes;
    }
};

// Estimates, in bytes, of what a value's slot, a string and a script-made object take.
inline constexpr std::int64_t StringHeaderBytes = 32;
inline constexpr std::int64_t LocalObjectBytes = 256; // a script-made object with its QObject
inline std::int64_t stringBytes(const QString &s)
{
    return StringHeaderBytes + 2 * std::int64_t(s.size());
}
inline constexpr std::int64_t ValueBytes = std::int64_t(sizeof(Value));

// Counts what a program still holds: its globals, the locals of its routines now running and
// the objects it made. Shared strings and arrays count once.
class Census {
public:
    void value(const Value &v);
    void string(const QString &s);
    void bytes(std::int64_t n) { m_bytes += n; }
    std::int64_t total();

private:
    std::int64_t m_bytes = 0;
    std::unordered_set<const void *> m_seen;
    std::vector<const Compound *> m_todo;
};

struct ProgramState {
    Host *host = nullptr;
    ScriptLanguage language = ScriptLanguage::PascalScript; // of its expressions too
    std::vector<Value> globals;                             // sized once at compile time; var parameters point into it
    std::vector<ST> globalTypes;
    std::vector<std::unique_ptr<Routine>> routines;
    std::vector<std::unique_ptr<TypeDesc>> types;
    std::vector<std::unique_ptr<QObject>> localObjects; // TStringList.Create, freed with the program
    QHash<QString, Symbol> globalScope;                 // lower-case names
    std::vector<StmtP> mainInit;                        // initialisers of typed constants and var = value
    StmtP main;
    bool mainHasStatements = false;
    std::atomic<bool> cancel{false};
    unsigned checksSincePoll = 0; // cancellation checks since the host was last polled
    MemoryBudget memory;
    // The frames of this program's routines now running (locals, value parameters), for the
    // census.
    std::vector<std::pair<const Value *, int>> frames;

    Ctx context();
};

// Counts what `p` holds, and `building` bytes more that are being built where the census cannot
// see them yet; past its budget, throws FatalScriptError "Out of memory" (without a position:
// the statement that charged gives it).
void countMemory(ProgramState &p, std::int64_t building = 0);
inline void charge(const Ctx &c, std::int64_t bytes)
{
    MemoryBudget &m = c.prog->memory;
    if ((m.charged += bytes) > m.countAt)
        countMemory(*c.prog);
}
// Before building `bytes` of new storage in one go (SetLength's arrays, a routine's frame):
// fails first when the budget would not hold them.
inline void reserve(const Ctx &c, std::int64_t bytes)
{
    MemoryBudget &m = c.prog->memory;
    if ((m.charged += bytes) > m.countAt)
        countMemory(*c.prog, bytes);
}
// What the default value of a type takes beyond its own slot: fixed arrays and records with
// their elements and fields.
std::int64_t defaultBytes(const TypeDesc *desc);
// Growth met where no Ctx is at hand; the next cancellation check or charge on this thread
// takes it over into the running program's budget.
// Initial-exec: the library is linked into the program, and the check in every loop stays a
// plain load.
extern constinit thread_local std::int64_t t_laterCharges [[gnu::tls_model("initial-exec")]];
inline void chargeLater(std::int64_t bytes)
{
    t_laterCharges += bytes;
}
void takeLaterCharges(const Ctx &c);

struct ExprState {
    std::shared_ptr<ProgramState> prog;
    NodeP root;
    QString text;
    bool callsRoutines = true; // needs the stack guard
};

// Reaches the private state of the public handles.
struct Access {
    static Expression makeExpression(std::shared_ptr<ExprState> s)
    {
        Expression e;
        e.m_state = std::move(s);
        return e;
    }
    static Program makeProgram(std::shared_ptr<ProgramState> s)
    {
        Program p;
        p.m_state = std::move(s);
        return p;
    }
};

// Conversion of a value to a declared type (assignment, parameter passing).
Value coerce(const Value &v, ST t);
Value defaultValue(ST t, const TypeDesc *desc = nullptr);

// Limits on what one array or set may hold.
inline constexpr std::int64_t MaxArrayLength = 1 << 20;
inline constexpr std::int64_t MaxSetMembers = 1 << 16;

// Set values (ValueOperators.cpp).
Value makeSet(std::vector<std::int64_t> members);   // sorts and removes repeats
std::int64_t ordinalOf(const Value &v);             // integers, Booleans and single characters
bool setContains(const Value &set, const Value &v); // integer flags: a bit test

// Operators on run-time values (ValueOperators.cpp); they throw position-less ScriptErrors.
Value opAdd(const Value &a, const Value &b);
Value opSub(const Value &a, const Value &b);
Value opMul(const Value &a, const Value &b);
Value opDivide(const Value &a, const Value &b);
Value opIntDiv(const Value &a, const Value &b);
Value opMod(const Value &a, const Value &b);
Value opAnd(const Value &a, const Value &b);
Value opOr(const Value &a, const Value &b);
Value opXor(const Value &a, const Value &b);
Value opShl(const Value &a, const Value &b);
Value opShr(const Value &a, const Value &b);
Value opNeg(const Value &a);
Value opNot(const Value &a);
int compareValues(const Value &a, const Value &b); // -1, 0, 1; throws when not comparable
bool equalValues(const Value &a, const Value &b);
QString checkedString(QString s); // throws "String too long"

// ---- expression nodes ----------------------------------------------------------------

struct ConstNode : Node {
    Value value;
    ConstNode(SourcePos at, Value v, ST t) : Node(at), value(std::move(v)) { type = t; }
    Value eval(Ctx &) const override { return value; }
    bool isConst() const override { return true; }
};

struct GlobalVarNode : Node {
    int index;
    GlobalVarNode(SourcePos at, int i, ST t) : Node(at), index(i) { type = t; }
    Value eval(Ctx &c) const override;
    Value *ref(Ctx &c) const override;
    bool isVariable() const override { return true; }
};

struct LocalVarNode : Node {
    int index;
    LocalVarNode(SourcePos at, int i, ST t) : Node(at), index(i) { type = t; }
    Value eval(Ctx &c) const override { return c.frame[index]; }
    Value *ref(Ctx &c) const override { return &c.frame[index]; }
    bool isVariable() const override { return true; }
};

struct RefParamNode : Node {
    int index;
    RefParamNode(SourcePos at, int i, ST t) : Node(at), index(i) { type = t; }
    Value eval(Ctx &c) const override { return *c.refs[index]; }
    Value *ref(Ctx &c) const override { return c.refs[index]; }
    bool isVariable() const override { return true; }
};

struct FieldNode : Node {
    FieldRef field;
    FieldNode(SourcePos at, FieldRef f) : Node(at), field(f) {}
    Value eval(Ctx &c) const override { return c.host->fieldValue(field); }
};

struct HostVariableNode : Node {
    int handle;
    HostVariableNode(SourcePos at, int h) : Node(at), handle(h) {}
    Value eval(Ctx &c) const override { return c.host->variable(handle); }
};

struct SystemValueNode : Node {
    SystemValue which;
    SystemValueNode(SourcePos at, SystemValue w, ST t) : Node(at), which(w) { type = t; }
    Value eval(Ctx &c) const override { return c.host->systemValue(which); }
};

struct AggregateNode : Node {
    int handle;
    AggregateNode(SourcePos at, int h) : Node(at), handle(h) {}
    Value eval(Ctx &c) const override { return c.host->aggregate(handle); }
};

using BinFn = Value (*)(const Value &, const Value &);

struct BinaryNode : Node {
    NodeP left, right;
    BinFn fn;
    BinaryNode(SourcePos at, BinFn f, NodeP l, NodeP r) : Node(at), left(std::move(l)), right(std::move(r)), fn(f) {}
    Value eval(Ctx &c) const override;
};

// The right operand is a constant: one evaluation less per call, the common `x * 2 + 1`.
struct BinaryConstNode : Node {
    NodeP left;
    Value right;
    BinFn fn;
    BinaryConstNode(SourcePos at, BinFn f, NodeP l, Value r) : Node(at), left(std::move(l)), right(std::move(r)), fn(f)
    {
    }
    Value eval(Ctx &c) const override;
};

// `field * 2 + 1` with a constant integer or float on the right: the shapes memo expressions
// take, done inline for Double, Integer and Currency before falling back to the general rules.
enum class ArithOp { Add, Sub, Mul };

template <ArithOp Op> struct ArithConstNode : Node {
    NodeP left;
    Value right;
    BinFn fn;
    bool rightInt = false, rightNum = false;
    std::int64_t ri = 0, rUnits = 0;
    bool rUnitsOk = false;
    double rd = 0;

    ArithConstNode(SourcePos at, BinFn f, NodeP l, Value r) : Node(at), left(std::move(l)), right(std::move(r)), fn(f)
    {
        if (right.type() == Value::Type::Int) {
            rightInt = rightNum = true;
            ri = right.intValue();
            rd = double(ri);
            rUnitsOk = !__builtin_mul_overflow(ri, Currency::Scale, &rUnits);
        } else if (right.type() == Value::Type::Double) {
            rightNum = true;
            rd = right.doubleValue();
        }
    }

    Value eval(Ctx &c) const override
    {
        Value a = left->eval(c);
        switch (a.type()) {
        case Value::Type::Double:
            if (rightNum) {
                double x = a.doubleValue();
                return Value(Op == ArithOp::Add ? x + rd : Op == ArithOp::Sub ? x - rd : x * rd);
            }
            break;
        case Value::Type::Int:
            if (rightInt) {
                std::uint64_t x = std::uint64_t(a.intValue()), y = std::uint64_t(ri);
                return Value(std::int64_t(Op == ArithOp::Add ? x + y : Op == ArithOp::Sub ? x - y : x * y));
            }
            break;
        case Value::Type::Currency:
            if (rightInt) {
                std::int64_t r;
                bool overflow = Op == ArithOp::Mul   ? __builtin_mul_overflow(a.currencyUnits(), ri, &r)
                                : !rUnitsOk          ? true
                                : Op == ArithOp::Add ? __builtin_add_overflow(a.currencyUnits(), rUnits, &r)
                                                     : __builtin_sub_overflow(a.currencyUnits(), rUnits, &r);
                if (!overflow)
                    return Value::currencyUnits(r);
            }
            break;
        default: break;
        }
        return evalSlow(c, a);
    }

    // fn(a, right), with the node's position on its errors and a string result charged.
    Value evalSlow(Ctx &c, const Value &a) const;
};

extern template struct ArithConstNode<ArithOp::Add>;
extern template struct ArithConstNode<ArithOp::Sub>;
extern template struct ArithConstNode<ArithOp::Mul>;

struct AndNode : Node { // short-circuit on Booleans, bitwise on integers
    NodeP left, right;
    bool isOr;
    AndNode(SourcePos at, bool o, NodeP l, NodeP r) : Node(at), left(std::move(l)), right(std::move(r)), isOr(o) {}
    Value eval(Ctx &c) const override;
};

struct CompareNode : Node {
    enum Op { Eq, Ne, Lt, Gt, Le, Ge } op;
    NodeP left, right;
    CompareNode(SourcePos at, Op o, NodeP l, NodeP r) : Node(at), op(o), left(std::move(l)), right(std::move(r))
    {
        type = ST::Boolean;
    }
    Value eval(Ctx &c) const override;
};

struct UnaryNode : Node {
    NodeP operand;
    Value (*fn)(const Value &);
    UnaryNode(SourcePos at, Value (*f)(const Value &), NodeP o) : Node(at), operand(std::move(o)), fn(f) {}
    Value eval(Ctx &c) const override;
};

struct InNode : Node {
    using Node::Node;
    NodeP value;
    struct Range {
        NodeP lo, hi;
    };
    std::vector<Range> set;
    Value eval(Ctx &c) const override;
};

struct CastNode : Node {
    NodeP operand;
    CastNode(SourcePos at, ST t, NodeP o) : Node(at), operand(std::move(o)) { type = t; }
    Value eval(Ctx &c) const override;
};

struct IifNode : Node {
    using Node::Node;
    NodeP cond, a, b;
    Value eval(Ctx &c) const override;
};

using BuiltinFn = Value (*)(Ctx &c, const Value *args, int n);

struct BuiltinCallNode : Node {
    using Node::Node;
    BuiltinFn fn;
    std::vector<NodeP> args;
    static constexpr int MaxInline = 8;
    Value eval(Ctx &c) const override;
};

// Format(fmt, [args]) and friends that take an open array.
struct ArrayCallNode : Node {
    using Node::Node;
    Value (*fn)(Ctx &c, const Value &first, const std::vector<Value> &items);
    NodeP first;
    std::vector<NodeP> items;
    Value eval(Ctx &c) const override;
};

struct IncDecNode : Node {
    using Node::Node;
    NodeP target;
    NodeP amount; // may be null
    bool dec = false;
    Value eval(Ctx &c) const override;
};

struct ShowMessageNode : Node {
    using Node::Node;
    NodeP text;
    Value eval(Ctx &c) const override;
};

struct RoutineCallNode : Node {
    using Node::Node;
    const Routine *routine = nullptr;
    std::vector<NodeP> args;
    int hops = -1; // nested routines: activations up from the caller to the callee's parent
    Value eval(Ctx &c) const override;
};

struct PropertyNode : Node {
    using Node::Node;
    NodeP object;
    QByteArray name;
    Value eval(Ctx &c) const override;
};

struct IndexedNode : Node {
    using Node::Node;
    NodeP object;
    QByteArray name;
    NodeP index;
    Value eval(Ctx &c) const override;
};

struct MethodCallNode : Node {
    using Node::Node;
    NodeP object;
    QByteArray name;
    std::vector<NodeP> args;
    Value eval(Ctx &c) const override;

private:
    Value callMethodOf(Ctx &c, const Value &self, const Value &property) const;
};

struct StringIndexNode : Node {
    using Node::Node;
    NodeP string;
    NodeP index;
    Value eval(Ctx &c) const override;
};

// Exception.Create(msg): the raised object is carried as its message.
struct ExceptionCreateNode : Node {
    using Node::Node;
    NodeP message;
    Value eval(Ctx &c) const override;
};

// A local of an enclosing routine, `hops` activations up.
struct OuterVarNode : Node {
    int hops, index;
    bool byRef;
    OuterVarNode(SourcePos at, int h, int i, bool r, ST t) : Node(at), hops(h), index(i), byRef(r) { type = t; }
    Value eval(Ctx &c) const override { return *ref(c); }
    Value *ref(Ctx &c) const override;
    bool isVariable() const override { return true; }
};

// a[i]: an element of an array. Open-array parameters count from 0 whatever the argument's
// own bounds.
struct ElementNode : Node {
    using Node::Node;
    NodeP array, index;
    bool zeroBased = false;
    Value eval(Ctx &c) const override;
    Value *ref(Ctx &c) const override;
    bool isVariable() const override { return array->isVariable(); }
};

// r.x: a field of a record, resolved to its place while compiling.
struct RecordFieldNode : Node {
    using Node::Node;
    NodeP record;
    int index = 0;
    Value eval(Ctx &c) const override;
    Value *ref(Ctx &c) const override;
    bool isVariable() const override { return record->isVariable(); }
};

// [a, b..c] as a set value.
struct SetLiteralNode : Node {
    using Node::Node;
    struct Range {
        NodeP lo, hi;
    };
    std::vector<Range> items;
    // Made of constants: the value, computed once.
    bool isConstant = false;
    Value cached;
    Value eval(Ctx &c) const override;
};

// [a, b, c] passed where an open array or a dynamic array is expected.
struct ArrayLiteralNode : Node {
    using Node::Node;
    std::vector<NodeP> items;
    ST elemSt = ST::Variant;
    Value eval(Ctx &c) const override;
};

// C++Script: {1, 2, "p"} for a struct, its fields in order; those left out keep their default.
struct RecordLiteralNode : Node {
    using Node::Node;
    std::vector<NodeP> fields;
    Value eval(Ctx &c) const override;
};

// x in S, with S a set value (or integer flags) known only at run time.
struct SetInNode : Node {
    using Node::Node;
    NodeP value, set;
    Value eval(Ctx &c) const override;
};

// SetLength(a, n [, m ...]).
struct SetLengthNode : Node {
    using Node::Node;
    NodeP target;
    std::vector<NodeP> lengths;
    const TypeDesc *arrayType = nullptr;
    Value eval(Ctx &c) const override;
};

// Length, High and Low of an array or string value.
struct ArrayBoundNode : Node {
    using Node::Node;
    enum Which { Length, High, Low } which = Length;
    NodeP operand;
    bool zeroBased = false;
    bool property = false; // JScript's a.length, which can also be assigned
    Value eval(Ctx &c) const override;
};

// TStringList.Create, TList.Create.
struct LocalCreateNode : Node {
    using Node::Node;
    bool strings = true;
    Value eval(Ctx &c) const override;
};

// Delete(S, Index, Count) and Insert(Source, S, Index) on a string variable.
struct StringEditNode : Node {
    using Node::Node;
    NodeP target;
    NodeP source; // Insert only
    NodeP index, count;
    Value eval(Ctx &c) const override;
};

// Include(S, x) and Exclude(S, x).
struct IncludeNode : Node {
    using Node::Node;
    NodeP target, element;
    bool exclude = false;
    Value eval(Ctx &c) const override;
};

// JScript: v[i] on a value known only at run time: an element of an array, which can be
// assigned to, or as with StringIndexNode a character of a string or an item of a list.
struct DynamicIndexNode : StringIndexNode {
    using StringIndexNode::StringIndexNode;
    Value *ref(Ctx &c) const override;
    bool isVariable() const override { return string->isVariable(); }
};

// JScript: {x: 1, name: 'a'}, an object in memory with fields by name, shared by whoever
// holds it, as JScript objects are.
struct ObjectLiteralNode : Node {
    using Node::Node;
    std::vector<std::pair<QByteArray, NodeP>> fields;
    Value eval(Ctx &c) const override;
};

// new Array(n): a dynamic array of n empty values.
struct NewArrayNode : Node {
    using Node::Node;
    NodeP length; // may be null
    Value eval(Ctx &c) const override;
};

// ---- statements --------------------------------------------------------------------

struct BlockStmt : Stmt {
    using Stmt::Stmt;
    std::vector<StmtP> body;
    Flow exec(Ctx &c) const override;
};

struct ExprStmt : Stmt {
    using Stmt::Stmt;
    NodeP expr;
    Flow exec(Ctx &c) const override;
};

struct AssignVarStmt : Stmt {
    using Stmt::Stmt;
    NodeP target; // isVariable()
    NodeP value;
    ST targetType = ST::Variant;
    Flow exec(Ctx &c) const override;
};

struct AssignPropStmt : Stmt {
    using Stmt::Stmt;
    NodeP object;
    QByteArray name;
    NodeP index; // null unless indexed
    NodeP value;
    // JScript writes flags as a list, Font.Style = [fsBold]: a report object gets the set.
    bool listAsSet = false;
    Flow exec(Ctx &c) const override;
};

struct AssignCharStmt : Stmt {
    using Stmt::Stmt;
    NodeP target; // string variable, or in JScript a variable that may hold an array
    NodeP index;
    NodeP value;
    bool grow = false; // JScript: an array written past its end grows
    Flow exec(Ctx &c) const override;
};

// JScript: a.length = n, the array grown or cut to n elements.
struct ArrayLengthStmt : Stmt {
    using Stmt::Stmt;
    NodeP array, length;
    Flow exec(Ctx &c) const override;
};

struct IfStmt : Stmt {
    using Stmt::Stmt;
    NodeP cond;
    StmtP then, otherwise;
    Flow exec(Ctx &c) const override;
};

struct WhileStmt : Stmt {
    using Stmt::Stmt;
    NodeP cond;
    StmtP body;
    Flow exec(Ctx &c) const override;
};

struct RepeatStmt : Stmt {
    using Stmt::Stmt;
    std::vector<StmtP> body;
    NodeP cond;
    Flow exec(Ctx &c) const override;
};

struct ForStmt : Stmt {
    using Stmt::Stmt;
    NodeP var;
    ST varType = ST::Integer;
    NodeP from, to;
    bool down = false;
    StmtP body;
    Flow exec(Ctx &c) const override;
};

struct CaseStmt : Stmt {
    using Stmt::Stmt;
    NodeP selector;
    struct Branch {
        std::vector<std::pair<Value, Value>> labels; // ranges lo..hi
        StmtP body;
    };
    std::vector<Branch> branches;
    StmtP otherwise;
    Flow exec(Ctx &c) const override;
};

// for (init; cond; step) body, of the C-like front ends; continue runs the step.
struct CForStmt : Stmt {
    using Stmt::Stmt;
    StmtP init, step, body; // init and step may be null
    NodeP cond;             // null: no condition
    Flow exec(Ctx &c) const override;
};

// switch (x) { case a: ...; default: ... }: runs from the matching label on, through later
// labels, until break.
struct SwitchStmt : Stmt {
    using Stmt::Stmt;
    NodeP selector;
    struct Label {
        Value value;
        size_t start;
    };
    std::vector<Label> labels;
    size_t defaultStart = SIZE_MAX;
    std::vector<StmtP> body;
    Flow exec(Ctx &c) const override;
};

struct FlowStmt : Stmt {
    Flow flow;
    FlowStmt(SourcePos at, Flow f) : Stmt(at), flow(f) {}
    Flow exec(Ctx &) const override { return flow; }
};

struct ExitStmt : Stmt { // Exit(value) in a function
    using Stmt::Stmt;
    NodeP value;
    int resultSlot = 0;
    ST resultType = ST::Variant;
    Flow exec(Ctx &c) const override;
};

struct TryExceptStmt : Stmt {
    using Stmt::Stmt;
    StmtP body;
    struct Handler {
        QString className; // lower case; "exception" catches everything
        bool hasVar = false;
        int slot = 0;
        bool global = false;
        StmtP body;
    };
    std::vector<Handler> handlers; // "on E: Exception do"; empty means plain except
    StmtP plain;                   // plain except part, or the else of the handlers
    Flow exec(Ctx &c) const override;
};

struct TryFinallyStmt : Stmt {
    using Stmt::Stmt;
    StmtP body, finally;
    Flow exec(Ctx &c) const override;
};

struct RaiseStmt : Stmt {
    using Stmt::Stmt;
    NodeP value; // null: re-raise
    Flow exec(Ctx &c) const override;
};

struct EmptyStmt : Stmt {
    using Stmt::Stmt;
    Flow exec(Ctx &) const override { return Flow::Normal; }
};

} // namespace mzsf::script::detail
