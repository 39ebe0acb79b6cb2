/*
 * Runs a parsed script by walking its tree: expression nodes yield a Value through eval or a
 * storage address through ref, and statements return a Flow that tells the enclosing block, loop
 * or routine whether to go on. A Ctx carries the program, host, current frame and handled
 * exception down the calls, and Routine::execute gives a called routine a Ctx of its own. Errors
 * start without a position, which the nearest withPosition adds. New strings, arrays and frames
 * are charged to the memory budget, and work the budget can't be told of at once waits in
 * t_laterCharges until checkCancel takes it. An address from ref holds only until its storage
 * moves, so operands are evaluated before it is taken.
 */
#include "script/Nodes.h"

#include "core/Exceptions.h"
#include "script/LocalObjects.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mzsf::script::detail {

namespace {

// Native stack one thread's scripts may use, measured from the outermost EntryGuard. It backs up
// the MaxCallDepth limit, because deeply nested expressions use more stack for each call than
// simple ones.
constexpr std::ptrdiff_t MaxStackBytes = 4 * 1024 * 1024;

// Positions are added at the innermost node or statement that meets a language error.
template <typename F> auto withPosition(int line, int column, F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const FatalScriptError &e) {
        // Handled apart from ScriptError so that a fatal error is rebuilt as a fatal one. As a
        // plain ScriptError it could be caught by a script's own except block.
        if (e.line() == 0)
            throw FatalScriptError(e.message(), line, column, true);
        throw;
    } catch (const ScriptError &e) {
        if (e.line() == 0)
            throw ScriptError(e.message(), line, column, true);
        throw;
    } catch (const EConvertError &e) {
        // A conversion error carries no position at all, so it always turns into a ScriptError
        // here. After that it is told apart by line like the others.
        throw ScriptError(e.message(), line, column, true);
    }
}

} // namespace

// Type names as coerce puts them in its messages, so a script's user reads them.
const char *stName(ST t)
{
    switch (t) {
    case ST::Variant: return "Variant";
    case ST::Integer: return "Integer";
    case ST::Float: return "Extended";
    case ST::Currency: return "Currency";
    case ST::String: return "String";
    case ST::Boolean: return "Boolean";
    case ST::DateTime: return "TDateTime";
    case ST::Object: return "TObject";
    case ST::Exception: return "Exception";
    case ST::Void: return "procedure";
    case ST::Array: return "Array";
    case ST::Record: return "Record";
    case ST::Set: return "Set";
    }
    return "?";
}

void runtimeError(const QString &message, int line, int column)
{
    // A line of 0 leaves the error open for the nearest withPosition to fill in. Callers that
    // already run under one needn't know where they are.
    throw ScriptError(message, line, column, true);
}

// Called at each loop round and before each routine or method call, so that an endless loop or
// recursion can still be stopped. It is also where charges noted without a Ctx at hand reach the
// budget.
void checkCancel(const Ctx &c)
{
    // Polling the host on every check would cost more than the loop body; every few thousand
    // checks is still many times a millisecond.
    if (++c.prog->checksSincePoll >= 4096) {
        // The flag stays set once poll has refused, so later checks abort without asking the host
        // again. Without a host only another setter of the flag can cancel the run.
        c.prog->checksSincePoll = 0;
        if (c.host && !c.host->poll())
            c.prog->cancel.store(true);
    }
    if (c.prog->cancel.load(std::memory_order_relaxed))
        throw EAbort(QStringLiteral("Operation aborted"));
    if (t_laterCharges != 0) [[unlikely]]
        takeLaterCharges(c);
}

Node::~Node() = default;
Stmt::~Stmt() = default;

// Evaluates the node and gives its position to errors that eval throws outside its own
// withPosition.
Value Node::evalAt(Ctx &c) const
{
    return withPosition(line, column, [&] { return eval(c); });
}

// Statements are run through here rather than by calling exec, so that an error thrown bare in
// exec, such as a failed condition in IfStmt, gets the statement's position.
Flow run(const Stmt &s, Ctx &c)
{
    return withPosition(s.line, s.column, [&] { return s.exec(c); });
}

// The context for program level: just the program and the host are set. Frames are filled in by
// Routine::execute when a routine is called.
Ctx ProgramState::context()
{
    Ctx c;
    c.prog = this;
    c.host = host;
    return c;
}

// Hands the string back, so a call can wrap the expression that builds it. A length of exactly
// MaxStringLength still passes.
QString checkedString(QString s)
{
    if (s.size() > MaxStringLength)
        runtimeError(QStringLiteral("String too long"));
    return s;
}

// Names compare without regard to case, and the first match wins. The result indexes both the
// type's fields and the items of its record values; -1 means there is no such field.
int TypeDesc::fieldIndex(const QString &fieldName) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// A type description takes precedence over the plain type: with one given, t is ignored. Sharing
// of defaults here must stay in step with defaultBytes, which counts a shared default once when
// memory is reserved ahead.
Value defaultValue(ST t, const TypeDesc *desc)
{
    if (desc) {
        auto c = std::make_shared<Compound>();
        switch (desc->kind) {
        case TypeDesc::Kind::Ordinal: return Value(std::int64_t(0));
        case TypeDesc::Kind::StaticArray:
            c->kind = Compound::Kind::StaticArray;
            c->low = desc->low;
            // No Ctx is at hand here, so the cost is noted for later. Bounds 3 to 7 give 7 - 3 + 1
            // = 5 elements, and assign copies a single default Value into each.
            chargeLater(ValueBytes * (desc->high - desc->low + 1));
            c->items.assign(size_t(desc->high - desc->low + 1), defaultValue(desc->elemSt, desc->elem));
            return Value::compound(std::move(c));
        case TypeDesc::Kind::DynArray:
        case TypeDesc::Kind::OpenArray: c->kind = Compound::Kind::DynArray; return Value::compound(std::move(c));
        case TypeDesc::Kind::Record:
            c->kind = Compound::Kind::Record;
            for (size_t i = 0; i < desc->fields.size(); ++i) {
                // Fields of one record type share their default until one is written, as the
                // elements of a fixed array do: nested records of records stay one default
                // each instead of doubling with every level.
                const TypeDesc::Field &f = desc->fields[i];
                // Looks for an earlier field with the same description. With field types A, B, A
                // the third field stops at same = 0 and takes items[0]; the second runs on to same
                // = i and builds its own. Fields without a description never match, so simple
                // values are built one by one.
                size_t same = 0;
                while (same < i && !(f.desc && desc->fields[same].desc == f.desc))
                    ++same;
                c->items.push_back(same < i ? c->items[same] : defaultValue(f.st, f.desc));
            }
            return Value::compound(std::move(c));
        case TypeDesc::Kind::Set: c->kind = Compound::Kind::Set; return Value::compound(std::move(c));
        }
    }
    switch (t) {
    case ST::Integer: return Value(std::int64_t(0));
    case ST::Float: return Value(0.0);
    case ST::Currency: return Value::currencyUnits(0);
    case ST::String:
    // An exception variable holds just its message text, as TryExceptStmt stores it, so its
    // default is an empty string.
    case ST::Exception: return Value(QString());
    case ST::Boolean: return Value(false);
    case ST::DateTime: return Value::dateTime(0);
    case ST::Object: return Value(static_cast<QObject *>(nullptr));
    // A Variant starts out null, and so does a compound type that comes without a description.
    default: return {};
    }
}

// Converts a value to the declared type of its destination. A value already of that type is passed
// on as it is, and a Variant destination takes anything. Callers run it under withPosition or a
// statement, which gives a failed conversion its place in the script.
Value coerce(const Value &v, ST t)
{
    switch (t) {
    case ST::Integer: return v.type() == Value::Type::Int ? v : Value(v.toInt());
    case ST::Float: return v.type() == Value::Type::Double ? v : Value(v.toDouble());
    case ST::Currency: return v.type() == Value::Type::Currency ? v : Value::currencyUnits(v.toCurrencyUnits());
    case ST::String: return v.isString() ? v : Value(v.toString());
    case ST::Boolean: return v.type() == Value::Type::Bool ? v : Value(v.toBool());
    case ST::DateTime: return v.type() == Value::Type::DateTime ? v : Value::dateTime(v.toDouble());
    case ST::Object: return v.isObject() ? v : Value(v.toObject());
    case ST::Array:
    case ST::Record:
    case ST::Set: {
        // Compound values are never converted, just checked for kind. Element and field types
        // aren't compared here, and fixed and dynamic arrays both count as Array.
        Value::Type want = t == ST::Array    ? Value::Type::Array
                           : t == ST::Record ? Value::Type::Record
                                             : Value::Type::Set;
        if (v.type() != want)
            throw EConvertError(QStringLiteral("Incompatible types: '%1' and '%2'")
                                    .arg(QLatin1String(stName(t)), QLatin1String(Value::typeName(v.type()))));
        return v;
    }
    default: return v;
    }
}

// ---- expression nodes ----------------------------------------------------------------

Value GlobalVarNode::eval(Ctx &c) const
{
    return c.prog->globals[size_t(index)];
}
Value *GlobalVarNode::ref(Ctx &c) const
{
    // An address inside the globals vector, which therefore must not be resized while a script
    // runs.
    return &c.prog->globals[size_t(index)];
}

namespace {

// A string an operator or a built-in function has just built is charged to the budget.
inline void chargeString(Ctx &c, const Value &v)
{
    if (v.isString())
        charge(c, stringBytes(v.stringValue()));
}

} // namespace

// The operands are evaluated outside withPosition, so that this node's position goes to errors of
// the operator itself and not to those of its operands.
Value BinaryNode::eval(Ctx &c) const
{
    Value a = left->eval(c);
    Value b = right->eval(c);
    return withPosition(line, column, [&] {
        Value v = fn(a, b);
        chargeString(c, v);
        return v;
    });
}

// The right operand is a constant stored in the node, so only the left value is passed in.
template <ArithOp Op> Value ArithConstNode<Op>::evalSlow(Ctx &c, const Value &a) const
{
    return withPosition(line, column, [&] {
        Value v = fn(a, right);
        chargeString(c, v);
        return v;
    });
}

// The body of evalSlow is visible in this source file alone, so each operator used elsewhere has
// to be instantiated here. A new ArithOp needs its own line or the program won't link.
template struct ArithConstNode<ArithOp::Add>;
template struct ArithConstNode<ArithOp::Sub>;
template struct ArithConstNode<ArithOp::Mul>;

Value BinaryConstNode::eval(Ctx &c) const
{
    Value a = left->eval(c);
    return withPosition(line, column, [&] {
        Value v = fn(a, right);
        chargeString(c, v);
        return v;
    });
}

// Decides between short-circuit logic and the general operators by the type of the left value. A
// left operand that isn't Boolean always has its right operand evaluated too, since opAnd and opOr
// need both.
Value AndNode::eval(Ctx &c) const
{
    Value a = left->eval(c);
    if (a.type() == Value::Type::Bool) {
        // False settles an and, true settles an or, and the right side is then not evaluated. Past
        // this test the left value has no influence: true and b is b, and false or b is b, so a
        // Boolean b is the result itself.
        if (isOr ? a.boolValue() : !a.boolValue())
            return a;
        Value b = right->eval(c);
        if (b.type() == Value::Type::Bool)
            return b;
        return withPosition(line, column, [&] { return isOr ? opOr(a, b) : opAnd(a, b); });
    }
    Value b = right->eval(c);
    return withPosition(line, column, [&] { return isOr ? opOr(a, b) : opAnd(a, b); });
}

Value CompareNode::eval(Ctx &c) const
{
    Value a = left->eval(c);
    Value b = right->eval(c);
    return withPosition(line, column, [&] {
        // On two sets, <= and >= test inclusion instead of order. [1,3] <= [1,2,3] asks whether
        // the right members include the left ones, which holds. std::includes needs both lists
        // sorted ascending, an order IncludeNode keeps when it inserts.
        if ((op == Le || op == Ge) && a.type() == Value::Type::Set && b.type() == Value::Type::Set) {
            const auto &x = a.compoundValue()->members, &y = b.compoundValue()->members;
            return Value(op == Le ? std::includes(y.begin(), y.end(), x.begin(), x.end())
                                  : std::includes(x.begin(), x.end(), y.begin(), y.end()));
        }
        switch (op) {
        case Eq: return Value(equalValues(a, b));
        case Ne: return Value(!equalValues(a, b));
        case Lt: return Value(compareValues(a, b) < 0);
        case Gt: return Value(compareValues(a, b) > 0);
        case Le: return Value(compareValues(a, b) <= 0);
        case Ge: return Value(compareValues(a, b) >= 0);
        }
        return Value(false);
    });
}

Value UnaryNode::eval(Ctx &c) const
{
    Value a = operand->eval(c);
    return withPosition(line, column, [&] { return fn(a); });
}

// The tested value is evaluated once and the entries in order. The first hit ends the search, so
// the bounds of later entries aren't evaluated. Ranges include both ends, and one whose low bound
// exceeds its high bound matches nothing.
Value InNode::eval(Ctx &c) const
{
    Value v = value->eval(c);
    return withPosition(line, column, [&] {
        for (const Range &r : set) {
            Value lo = r.lo->eval(c);
            if (!r.hi) {
                if (equalValues(v, lo))
                    return Value(true);
            } else {
                Value hi = r.hi->eval(c);
                if (compareValues(v, lo) >= 0 && compareValues(v, hi) <= 0)
                    return Value(true);
            }
        }
        return Value(false);
    });
}

Value CastNode::eval(Ctx &c) const
{
    Value v = operand->eval(c);
    return withPosition(line, column, [&] { return coerce(v, type); });
}

// Evaluates just the branch chosen, so side effects and errors of the other one don't occur.
Value IifNode::eval(Ctx &c) const
{
    Value v = cond->eval(c);
    bool t = withPosition(line, column, [&] { return v.toBool(); });
    return t ? a->eval(c) : b->eval(c);
}

Value BuiltinCallNode::eval(Ctx &c) const
{
    // The arguments sit in a fixed array on the stack, which spares an allocation per call. The
    // node must therefore never hold more than MaxInline arguments.
    Value argv[MaxInline];
    const int n = int(args.size());
    for (int i = 0; i < n; ++i)
        argv[i] = args[size_t(i)]->eval(c);
    return withPosition(line, column, [&] {
        Value v = fn(c, argv, n);
        chargeString(c, v);
        return v;
    });
}

Value ArrayCallNode::eval(Ctx &c) const
{
    // The leading argument is evaluated before the list, and the list from left to right, so side
    // effects follow the order of the source.
    Value f = first->eval(c);
    std::vector<Value> vals;
    vals.reserve(items.size());
    for (const NodeP &n : items)
        vals.push_back(n->eval(c));
    return withPosition(line, column, [&] {
        Value v = fn(c, f, vals);
        chargeString(c, v);
        return v;
    });
}

// Inc and Dec change the variable in place and yield null. Whatever numeric form the variable had,
// it holds an integer afterwards.
Value IncDecNode::eval(Ctx &c) const
{
    std::int64_t by = 1;
    if (amount) {
        Value a = amount->eval(c);
        by = withPosition(line, column, [&] { return a.toInt(); });
    }
    // Taken after the amount, because evaluating that may call a routine that moves the target's
    // storage.
    Value *v = target->ref(c);
    // The sum is formed in unsigned arithmetic, where overflow is defined and wraps: the largest
    // 64-bit integer plus 1 becomes the smallest. Signed overflow would be undefined behaviour.
    std::int64_t cur = withPosition(line, column, [&] { return v->toInt(); });
    *v = Value(std::int64_t(dec ? std::uint64_t(cur) - std::uint64_t(by) : std::uint64_t(cur) + std::uint64_t(by)));
    return {};
}

Value ShowMessageNode::eval(Ctx &c) const
{
    Value t = text->eval(c);
    c.host->showMessage(withPosition(line, column, [&] { return t.toString(); }));
    return {};
}

namespace {

// Address near the top of the outermost script run on this thread, null while none is running.
// checkStack measures from it.
thread_local const char *t_stackBase = nullptr;
// Routines now running on this thread, counted by DepthGuard.
thread_local int t_depth = 0;

} // namespace

// Marks the entry from native code into a script. Only the outermost guard on a thread sets the
// stack base and later clears it. A nested entry, as when a host call runs a script again, keeps
// measuring from the first base, since both share one native stack.
EntryGuard::EntryGuard()
{
    char probe;
    if (!t_stackBase) {
        t_stackBase = &probe;
        m_owner = true;
        t_laterCharges = 0; // what an earlier run left uncharged is not this one's
    }
}

EntryGuard::~EntryGuard()
{
    if (m_owner)
        t_stackBase = nullptr;
}

// Must come before a routine's body is entered. It fails on either the number of nested calls or
// the native stack used, whichever limit is reached first, and the error is fatal so that a script
// can't catch it and recurse on.
void checkStack(int line, int column)
{
    char probe;
    std::ptrdiff_t used = t_stackBase ? t_stackBase - &probe : 0;
    // The sign of the difference depends on which way the stack grows, so only its size counts.
    if (used < 0)
        used = -used;
    if (t_depth >= MaxCallDepth || used > MaxStackBytes)
        throw FatalScriptError(QStringLiteral("Stack overflow"), line, column);
}

namespace {
// Being a guard object, it lowers the count also when a routine is left by an exception.
struct DepthGuard {
    DepthGuard() { ++t_depth; }
    ~DepthGuard() { --t_depth; }
};
} // namespace

// Builds the slots of one call, each with the default of its type. The caller then fills in the
// parameters and passes the frame to execute.
std::vector<Value> Routine::newFrame(const Ctx &c) const
{
    // Worked out at the first call and kept; a negative value means not done yet. Slots cost
    // ValueBytes each, plus what their compound defaults take.
    if (frameBytes < 0) {
        frameBytes = ValueBytes * slotCount;
        for (const TypeDesc *d : slotDescs)
            frameBytes += defaultBytes(d);
    }
    // Fixed arrays among the locals are built before the census can see the frame.
    const std::int64_t later = t_laterCharges;
    // Asked for before anything is built, so a frame that exceeds the budget fails before it takes
    // the memory.
    reserve(c, frameBytes);
    std::vector<Value> frame;
    frame.resize(size_t(slotCount));
    for (int i = 0; i < slotCount; ++i)
        frame[size_t(i)] = defaultValue(slotTypes[size_t(i)], slotDescs[size_t(i)]);
    // The defaults just built noted their arrays for a later charge, but the reservation above
    // already covers them. Putting the old figure back keeps them from being charged twice.
    t_laterCharges = later;
    return frame;
}

// Runs the body on a frame the caller has filled. The frame and the refs array stay the caller's
// and must outlive the call.
Value Routine::execute(Ctx &c, Value *frame, Value **refArgs, const Ctx *up) const
{
    Ctx inner = c;
    inner.frame = frame;
    inner.refs = refArgs;
    // A routine called from an except block is not itself inside that handler, so a bare raise in
    // it finds no exception to raise again.
    inner.handling = nullptr;
    inner.up = up;
    // The caller may be collecting var arguments. Places taken inside the body are not part of
    // those and must not be pinned for them.
    inner.keep = nullptr;
    DepthGuard dg;
    // The census sees the frame while the routine runs.
    struct FrameGuard {
        std::vector<std::pair<const Value *, int>> &frames;
        ~FrameGuard() { frames.pop_back(); }
    } fg{c.prog->frames};
    fg.frames.emplace_back(frame, slotCount);
    // The Flow is dropped on purpose of the design of Exit: it ends this routine and must not
    // reach the loops of the caller.
    run(*body, inner);
    // Slot 0 of a function's frame is its result, which starts with its type's default and is
    // returned as that if the body never sets it.
    return isFunction ? frame[0] : Value();
}

namespace {

// The places of a call's var arguments. The arrays and records that hold them are kept alive
// until the call returns, whatever the callee assigns meanwhile.
struct VarArguments {
    // One entry for each array or record a place lies in. Each was pinned once when added, so the
    // destructor takes off exactly one pin per entry, even when the same array appears twice.
    std::vector<std::shared_ptr<Compound>> held;
    ~VarArguments()
    {
        for (auto &p : held)
            --p->pins;
    }
    Value *place(const Node &arg, Ctx &c)
    {
        // While keep is set, the ref methods of elements and fields record the compounds they pass
        // through. The former list is put back because a var argument's index may itself contain a
        // call with var arguments.
        auto *saved = c.keep;
        c.keep = &held;
        Value *v = arg.ref(c);
        c.keep = saved;
        return v;
    }
};

} // namespace

Value RoutineCallNode::eval(Ctx &c) const
{
    // Both checks come before the frame is built, so a runaway recursion stops without allocating
    // another one.
    checkCancel(c);
    checkStack(line, column);
    const Routine &r = *routine;
    std::vector<Value> frame = r.newFrame(c);
    std::vector<Value *> refs(size_t(r.refCount));
    VarArguments pins;
    for (size_t i = 0; i < r.params.size(); ++i) {
        const Routine::Param &p = r.params[i];
        if (p.byRef) {
            // A var parameter gets the address of the caller's variable and no conversion. A value
            // parameter below is converted to its declared type and copied into its slot.
            refs[size_t(p.index)] = pins.place(*args[i], c);
        } else {
            Value v = args[i]->eval(c);
            frame[size_t(p.index)] = withPosition(args[i]->line, args[i]->column, [&] { return coerce(v, p.type); });
        }
    }
    // Finds the context of the routine that encloses the callee in the source. Negative hops mean
    // it needs none; 0 means the caller itself is the enclosing routine; 1 means the caller's own
    // enclosing one, as when two nested sibling routines call each other.
    const Ctx *up = nullptr;
    if (hops >= 0) {
        up = &c;
        for (int k = 0; k < hops && up; ++k)
            up = up->up;
    }
    return r.execute(c, frame.data(), refs.data(), up);
}

// Climbs hops levels of enclosing routines, which must all be active. A variable that is itself a
// var parameter there is reached through refs, another through the frame.
Value *OuterVarNode::ref(Ctx &c) const
{
    const Ctx *a = &c;
    for (int k = 0; k < hops; ++k)
        a = a->up;
    return byRef ? a->refs[index] : &a->frame[index];
}

namespace {

// The place of element `k` of an array, or a range check error.
size_t elementIndex(const Compound &a, std::int64_t k, bool zeroBased)
{
    // With low 5 and 3 items, index 7 gives position 2 and index 8 gives 3, which is refused. A
    // zero-based node uses the index directly and ignores low.
    std::int64_t i = zeroBased ? k : k - a.low;
    if (i < 0 || i >= std::int64_t(a.items.size()))
        runtimeError(QStringLiteral("Range check error"));
    return size_t(i);
}

// Checks the type before the compound is touched. The reference shares the array's storage and
// makes no copy.
Compound &arrayOf(const Value &v)
{
    if (v.type() != Value::Type::Array)
        runtimeError(QStringLiteral("Array type required"));
    return *v.compoundValue();
}

// A JScript array's new length, from writing past its end, push or length =. An array is capped
// as a string list is; new elements are null.
void resizeArray(Ctx &c, Compound &a, std::int64_t n)
{
    // Just dynamic arrays can change length; the size of a fixed one belongs to its type.
    if (a.kind != Compound::Kind::DynArray)
        runtimeError(QStringLiteral("Range check error"));
    if (n < 0)
        runtimeError(QStringLiteral("Range check error"));
    if (n > MaxArrayLength)
        runtimeError(QStringLiteral("Out of memory"));
    // A report object's method is writing to one of its elements: its place must stay.
    if (a.pins > 0 && n != std::int64_t(a.items.size()))
        runtimeError(QStringLiteral("Invalid pointer operation"));
    // Only growth is charged, and before the memory is taken. Shrinking gives nothing back here;
    // the budget learns of it at the next census.
    if (n > std::int64_t(a.items.size()))
        charge(c, ValueBytes * (n - std::int64_t(a.items.size())));
    a.items.resize(size_t(n));
}

// The storage of an element, for assignment and var arguments. A JScript array written past
// its end grows to take the element (`grow`).
Value *elementRef(Ctx &c, Value *a, const Value &i, bool zeroBased, int line, int column, bool grow = false)
{
    return withPosition(line, column, [&] {
        arrayOf(*a);
        // Fetched before the place is taken and pinned, so that the pin and the returned address
        // belong to the same storage.
        Compound *arr = a->mutableCompound();
        std::int64_t k = i.toInt();
        // Writing index 5 of a 3-element array makes it 6 long, leaving elements 3 and 4 null.
        if (grow && arr->kind == Compound::Kind::DynArray && k >= std::int64_t(arr->items.size()))
            resizeArray(c, *arr, k + 1);
        // This comes after growing, since resizeArray refuses to change a pinned array and would
        // be stopped by this very pin.
        if (c.keep) {
            c.keep->push_back(a->compoundPtr());
            ++arr->pins;
        }
        return &arr->items[elementIndex(*arr, k, zeroBased)];
    });
}

// s[i] of a value known only at run time: an array's element, a list's item, a character.
Value indexedValue(Ctx &c, const Value &s, const Value &i)
{
    if (s.type() == Value::Type::Array) {
        const Compound &a = *s.compoundValue();
        return a.items[elementIndex(a, i.toInt(), false)];
    }
    if (s.isObject()) { // a list held in a Variant: its default indexed property
        if (auto *l = dynamic_cast<LocalList *>(s.objectValue()))
            return l->readIndexed(QByteArray(), i);
        return c.host->readIndexed(s.objectValue(), QByteArray(), i);
    }
    // Any other value is indexed as its text, counting from 1: index 1 reads character 0 of the
    // QString, and 0 is out of range.
    QString str = s.toString();
    std::int64_t k = i.toInt();
    if (k < 1 || k > str.size())
        runtimeError(QStringLiteral("Range check error"));
    return Value(QString(str.at(qsizetype(k - 1))));
}

} // namespace

Value ElementNode::eval(Ctx &c) const
{
    // This copy keeps the array's storage alive while the index is evaluated, whatever a routine
    // called there assigns.
    Value a = array->eval(c);
    Value i = index->eval(c);
    return withPosition(line, column, [&] {
        Compound &arr = arrayOf(a);
        return arr.items[elementIndex(arr, i.toInt(), zeroBased)];
    });
}

Value *ElementNode::ref(Ctx &c) const
{
    // The index comes first because evaluating it could move the array and leave a stale address.
    // For m[i][j] this means j is evaluated before i, as array->ref evaluates its own index in
    // turn.
    Value i = index->eval(c);
    return elementRef(c, array->ref(c), i, zeroBased, line, column);
}

// Succeeds just for a value that holds an array at run time. A character of a string has no
// address of its own, so AssignCharStmt writes those.
Value *DynamicIndexNode::ref(Ctx &c) const
{
    Value i = index->eval(c);
    return elementRef(c, string->ref(c), i, false, line, column);
}

Value RecordFieldNode::eval(Ctx &c) const
{
    Value r = record->eval(c);
    return withPosition(line, column, [&] {
        if (r.type() != Value::Type::Record)
            runtimeError(QStringLiteral("Record, object or class type required"));
        return r.compoundValue()->items[size_t(index)];
    });
}

Value *RecordFieldNode::ref(Ctx &c) const
{
    Value *r = record->ref(c);
    return withPosition(line, column, [&] {
        if (r->type() != Value::Type::Record)
            runtimeError(QStringLiteral("Record, object or class type required"));
        // The field is written in the record's own storage, which is pinned below when the place
        // serves as a var argument.
        Compound *rec = r->mutableCompound();
        if (c.keep) {
            c.keep->push_back(r->compoundPtr());
            ++rec->pins;
        }
        return &rec->items[size_t(index)];
    });
}

// A constant literal returns the set built earlier. Otherwise each entry adds its range, a single
// value counting as a range from itself to itself.
Value SetLiteralNode::eval(Ctx &c) const
{
    if (isConstant)
        return cached;
    std::vector<std::int64_t> members;
    for (const Range &r : items) {
        Value lo = r.lo->eval(c);
        Value hi = r.hi ? r.hi->eval(c) : lo;
        withPosition(line, column, [&] {
            std::int64_t a = ordinalOf(lo), b = ordinalOf(hi);
            // A range from a to b adds b - a + 1 members, so 3..7 with 10 gathered already needs
            // 10 + 4 to be below the limit. Testing before the loop keeps a huge range from
            // filling memory. Repeated members count each time, and a range with b below a adds
            // none.
            if (b >= a && (b - a >= MaxSetMembers || std::int64_t(members.size()) + (b - a) >= MaxSetMembers))
                runtimeError(QStringLiteral("Set too large"));
            for (std::int64_t k = a; k <= b; ++k)
                members.push_back(k);
        });
    }
    return makeSet(std::move(members));
}

Value ArrayLiteralNode::eval(Ctx &c) const
{
    auto a = std::make_shared<Compound>();
    a->kind = Compound::Kind::DynArray;
    a->items.reserve(items.size());
    for (const NodeP &n : items) {
        Value v = n->eval(c);
        // Variant elements go in as they are; others are converted, with a failure reported at the
        // element's own position.
        a->items.push_back(elemSt == ST::Variant ? v
                                                 : withPosition(n->line, n->column, [&] { return coerce(v, elemSt); }));
    }
    if (desc && desc->kind == TypeDesc::Kind::StaticArray) {
        // The initialiser of a fixed array: what it leaves out keeps its default.
        a->kind = Compound::Kind::StaticArray;
        a->low = desc->low;
        // With bounds 1 to 5 and two values given, elements 3 to 5 get the default. They share
        // one, as the elements of any fixed array do until written.
        a->items.resize(size_t(desc->high - desc->low + 1), defaultValue(desc->elemSt, desc->elem));
    }
    return Value::compound(std::move(a));
}

Value RecordLiteralNode::eval(Ctx &c) const
{
    // Starts from a full default record, so fields beyond those listed keep their defaults. Values
    // are matched to fields by position, so the literal must not list more than the type has.
    Value r = defaultValue(ST::Record, desc);
    Compound *rec = r.mutableCompound();
    for (size_t i = 0; i < fields.size(); ++i) {
        Value v = fields[i]->eval(c);
        ST st = desc->fields[i].st;
        rec->items[i] = withPosition(fields[i]->line, fields[i]->column, [&] { return coerce(v, st); });
    }
    return r;
}

Value SetInNode::eval(Ctx &c) const
{
    Value v = value->eval(c);
    Value s = set->eval(c);
    return withPosition(line, column, [&] { return Value(setContains(s, v)); });
}

namespace {

// Builds a new array of the first length, taking over the old elements that fit and filling up
// with defaults. With more than one length each element is sized in turn by the rest. The old
// compound isn't changed, so others who hold it keep their contents.
Value sizedArray(const Value &old, const TypeDesc *desc, const std::int64_t *lengths, int n)
{
    std::int64_t len = lengths[0];
    if (len < 0 || len > MaxArrayLength)
        runtimeError(QStringLiteral("Range check error"));
    auto a = std::make_shared<Compound>();
    a->kind = Compound::Kind::DynArray;
    const Compound *o = old.type() == Value::Type::Array ? old.compoundValue() : nullptr;
    a->items.reserve(size_t(len));
    for (std::int64_t i = 0; i < len; ++i) {
        Value e = o && i < std::int64_t(o->items.size()) ? o->items[size_t(i)] : defaultValue(desc->elemSt, desc->elem);
        if (n > 1) {
            // Each further length needs one more level of dynamic array in the type.
            if (!desc->elem || desc->elem->kind != TypeDesc::Kind::DynArray)
                runtimeError(QStringLiteral("Too many actual parameters"));
            e = sizedArray(e, desc->elem, lengths + 1, n - 1);
        }
        a->items.push_back(std::move(e));
    }
    return Value::compound(std::move(a));
}

} // namespace

Value SetLengthNode::eval(Ctx &c) const
{
    std::vector<std::int64_t> lens;
    std::int64_t total = 1;
    for (const NodeP &n : lengths) {
        Value v = n->eval(c);
        std::int64_t k = withPosition(n->line, n->column, [&] { return v.toInt(); });
        // Dividing instead of multiplying keeps the test free of overflow: after a length of 4, a
        // second of 5 is refused if 4 > MaxArrayLength / 5. So the product of all lengths is
        // limited, not just each one.
        if (k < 0 || k > MaxArrayLength || (k > 0 && total > MaxArrayLength / k))
            runtimeError(QStringLiteral("Range check error"), n->line, n->column);
        // A zero length counts as 1, so the total never drops to 0 and the lengths after it are
        // still held to the limit.
        total *= std::max<std::int64_t>(k, 1);
        lens.push_back(k);
    }
    Value *t = target->ref(c);
    withPosition(line, column, [&] {
        if (arrayType) {
            // Every new element is a default of its own, built before the census can see
            // the array: what they all take is reserved first.
            const TypeDesc *leaf = arrayType;
            // Goes down one element type per length, so two lengths on an array of array of
            // records end at the record, whose default is what each innermost element costs.
            for (size_t k = 0; k < lens.size() && leaf; ++k)
                leaf = leaf->elem;
            const std::int64_t later = t_laterCharges;
            reserve(c, total * (ValueBytes + defaultBytes(leaf)));
            *t = sizedArray(*t, arrayType, lens.data(), int(lens.size()));
            // The reservation covers the elements' defaults, so what defaultValue noted meanwhile
            // is dropped, as in Routine::newFrame.
            t_laterCharges = later;
        } else { // a string
            // A QString takes 2 bytes per character. The charge comes before the text is made; a
            // longer length then pads with spaces and a shorter one cuts.
            charge(c, StringHeaderBytes + 2 * lens[0]);
            QString s = t->toString();
            s.resize(qsizetype(lens[0]), QLatin1Char(' '));
            *t = Value(s);
        }
    });
    return {};
}

// Length, High and Low of an array or string. A fixed array from 3 with 5 items has High 3 + 5 - 1
// = 7; a zero-based empty one has High -1, so a loop from 0 to High runs no rounds.
Value ArrayBoundNode::eval(Ctx &c) const
{
    Value v = operand->eval(c);
    return withPosition(line, column, [&] {
        std::int64_t len, low = 0;
        if (v.type() == Value::Type::Array) {
            len = std::int64_t(v.compoundValue()->items.size());
            if (!zeroBased)
                low = v.compoundValue()->low;
        } else {
            len = v.toString().size();
            // Strings count from 1, so Low is 1 and High equals the length, which is returned
            // directly below.
            low = which == High ? 0 : 1;
            if (which == High)
                return Value(len);
        }
        switch (which) {
        case Length: return Value(len);
        case High: return Value(low + len - 1);
        case Low: return Value(low);
        }
        return Value(std::int64_t(0));
    });
}

namespace {

// Objects the script makes live as long as its program.
QObject *keepLocal(Ctx &c, std::unique_ptr<QObject> o)
{
    // The program owns the object and script values hold a bare pointer to it, which stays valid
    // because objects aren't removed one by one here. The count is capped as well as the bytes.
    auto &objs = c.prog->localObjects;
    if (objs.size() >= 100000)
        runtimeError(QStringLiteral("Out of memory"));
    charge(c, LocalObjectBytes);
    objs.push_back(std::move(o));
    return objs.back().get();
}

} // namespace

Value LocalCreateNode::eval(Ctx &c) const
{
    return Value(withPosition(line, column, [&] { return keepLocal(c, std::make_unique<LocalList>(strings)); }));
}

Value ObjectLiteralNode::eval(Ctx &c) const
{
    // The object goes to the program only after its fields are evaluated. Should one of them fail,
    // the unique_ptr frees it.
    auto o = std::make_unique<LocalRecord>();
    for (const auto &[name, value] : fields)
        o->write(name, value->eval(c));
    return Value(withPosition(line, column, [&] { return keepLocal(c, std::move(o)); }));
}

Value NewArrayNode::eval(Ctx &c) const
{
    std::int64_t n = length ? length->eval(c).toInt() : 0;
    return withPosition(line, column, [&] {
        // Checked before the charge, so a negative length can't lower the budget's figure and the
        // product stays bounded.
        if (n < 0 || n > MaxArrayLength)
            runtimeError(QStringLiteral("Range check error"));
        charge(c, ValueBytes * n);
        auto a = std::make_shared<Compound>();
        a->kind = Compound::Kind::DynArray;
        a->items.resize(size_t(n));
        return Value::compound(std::move(a));
    });
}

// Serves both Insert and Delete: a source makes it an insertion. The operands are evaluated before
// the target's address is taken, since they may call routines that move it.
Value StringEditNode::eval(Ctx &c) const
{
    Value src = source ? source->eval(c) : Value();
    Value i = index->eval(c);
    Value n = count ? count->eval(c) : Value();
    Value *t = target->ref(c);
    withPosition(line, column, [&] {
        QString s = t->toString();
        std::int64_t at = i.toInt();
        if (source) { // Insert: before position `at`, clamped to the string as Pascal does
            QString ins = src.toString();
            // In "abc", position 9 is clamped to 4 and appends, and 0 is clamped to 1 and inserts
            // in front.
            at = std::clamp<std::int64_t>(at, 1, s.size() + 1);
            if (s.size() + ins.size() > MaxStringLength)
                runtimeError(QStringLiteral("String too long"));
            s.insert(qsizetype(at - 1), ins);
        } else { // Delete: nothing outside the string
            std::int64_t k = n.toInt();
            // Deleting 10 characters from position 2 of "abcd" removes min(10, 4 - 2 + 1) = 3 and
            // leaves "a". A position outside the string or a count below 1 changes nothing.
            if (at >= 1 && at <= s.size() && k > 0)
                s.remove(qsizetype(at - 1), qsizetype(std::min<std::int64_t>(k, s.size() - at + 1)));
        }
        charge(c, stringBytes(s));
        *t = Value(s);
    });
    return {};
}

Value IncludeNode::eval(Ctx &c) const
{
    Value e = element->eval(c);
    Value *s = target->ref(c);
    withPosition(line, column, [&] {
        if (s->type() != Value::Type::Set)
            runtimeError(QStringLiteral("Set type required"));
        std::int64_t k = ordinalOf(e);
        // The members are kept sorted and without duplicates, which the binary search here and the
        // inclusion tests in CompareNode rely on. Adding 4 to [1,3,7] finds the place of 7 and
        // inserts before it.
        auto &m = s->mutableCompound()->members;
        auto it = std::lower_bound(m.begin(), m.end(), k);
        bool has = it != m.end() && *it == k;
        if (exclude && has)
            m.erase(it);
        else if (!exclude && !has) {
            if (std::int64_t(m.size()) >= MaxSetMembers)
                runtimeError(QStringLiteral("Set too large"));
            // Noted only when a member is really added; including one already present costs
            // nothing.
            chargeLater(std::int64_t(sizeof k));
            m.insert(it, k);
        }
    });
    return {};
}

// Objects the script made itself answer directly, and others are read through the host. Null is
// passed on to the host as a null object, while other non-object values are an error.
Value PropertyNode::eval(Ctx &c) const
{
    Value o = object->eval(c);
    return withPosition(line, column, [&] {
        if (!o.isObject() && !o.isNull())
            runtimeError(QStringLiteral("Record, object or class type required"));
        if (auto *l = dynamic_cast<LocalList *>(o.isObject() ? o.objectValue() : nullptr))
            return l->read(name);
        if (auto *r = dynamic_cast<LocalRecord *>(o.isObject() ? o.objectValue() : nullptr))
            return r->read(name);
        return c.host->readProperty(o.isObject() ? o.objectValue() : nullptr, name);
    });
}

Value IndexedNode::eval(Ctx &c) const
{
    Value o = object->eval(c);
    Value i = index->eval(c);
    return withPosition(line, column, [&] {
        if (!o.isObject() && !o.isNull())
            runtimeError(QStringLiteral("Record, object or class type required"));
        if (auto *l = dynamic_cast<LocalList *>(o.isObject() ? o.objectValue() : nullptr))
            return l->readIndexed(name, i);
        // A script's own record has no indexed properties: the field is read first, and its value,
        // be it an array, list or string, is then indexed.
        if (auto *r = dynamic_cast<LocalRecord *>(o.isObject() ? o.objectValue() : nullptr))
            return indexedValue(c, r->read(name), i);
        return c.host->readIndexed(o.isObject() ? o.objectValue() : nullptr, name, i);
    });
}

// o.f(x) on a JScript object: the function its property holds, run with `this` the object and
// its arguments by value.
Value MethodCallNode::callMethodOf(Ctx &c, const Value &self, const Value &property) const
{
    auto *f = dynamic_cast<LocalFunction *>(property.isObject() ? property.objectValue() : nullptr);
    if (!f)
        runtimeError(QStringLiteral("Function expected"), line, column);
    const Routine &r = *f->routine;
    // The count must match exactly, since the property is looked up at run time and the call can't
    // be checked earlier.
    if (args.size() != r.params.size())
        runtimeError(args.size() < r.params.size() ? QStringLiteral("Not enough actual parameters")
                                                   : QStringLiteral("Too many actual parameters"),
                     line, column);
    std::vector<Value> frame = r.newFrame(c);
    for (size_t i = 0; i < args.size(); ++i)
        frame[size_t(r.params[i].index)] = args[i]->eval(c);
    frame[size_t(r.thisSlot)] = self;
    checkStack(line, column);
    // No refs are passed, so a routine called this way must not take var parameters.
    return r.execute(c, frame.data(), nullptr);
}

// Picks among three kinds of call: push on a JScript array, a function held by a script's own
// object, and a method of a list or host object. Only the last can write back to its arguments.
Value MethodCallNode::eval(Ctx &c) const
{
    checkCancel(c);
    Value o = object->eval(c);
    if (o.type() == Value::Type::Array && c.prog->language == ScriptLanguage::JScript &&
        qstricmp(name.constData(), "push") == 0) {
        // a.push(x, ...): the values go to the end of the array, seen by all who hold it.
        std::vector<Value> vals;
        for (const NodeP &a : args)
            vals.push_back(a->eval(c));
        return withPosition(line, column, [&] {
            Compound &arr = arrayOf(o);
            // The size is read after the arguments are evaluated, as they may push to the same
            // array. Pushing 2 values on 3 resizes to 5, fills positions 3 and 4, and returns 5.
            size_t n = arr.items.size();
            resizeArray(c, arr, std::int64_t(n + vals.size()));
            std::move(vals.begin(), vals.end(), arr.items.begin() + std::ptrdiff_t(n));
            return Value(std::int64_t(arr.items.size()));
        });
    }
    if (auto *r = dynamic_cast<LocalRecord *>(o.isObject() ? o.objectValue() : nullptr))
        return callMethodOf(c, o, r->read(name));
    // Which parameters are var is the object's business, known only at the call: a variable
    // passed is offered by its place, and what the method writes goes back there.
    VarArguments pins;
    std::vector<MethodArg> vals(args.size());
    std::vector<Value *> places(args.size(), nullptr);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i]->isVariable()) {
            // The place is kept for writing back, and the value is a copy the method may change.
            // The pin stops the array from being resized under the place until this call is over.
            places[i] = pins.place(*args[i], c);
            vals[i].value = *places[i];
            vals[i].variable = true;
        } else {
            vals[i].value = args[i]->eval(c);
        }
    }
    Value result = withPosition(line, column, [&] {
        if (!o.isObject() && !o.isNull())
            runtimeError(QStringLiteral("Record, object or class type required"));
        if (auto *l = dynamic_cast<LocalList *>(o.isObject() ? o.objectValue() : nullptr)) {
            // A list gets bare copies without the variable marks, so its methods have no means to
            // write to an argument.
            std::vector<Value> plain;
            plain.reserve(vals.size());
            for (const MethodArg &a : vals)
                plain.push_back(a.value);
            return l->call(name, plain);
        }
        return c.host->callMethod(o.isObject() ? o.objectValue() : nullptr, name, vals);
    });
    // Written arguments go back in order, so if one variable was passed twice the later one
    // stands. The value is converted to the variable's type first, as in an assignment.
    for (size_t i = 0; i < args.size(); ++i)
        if (vals[i].written && places[i]) {
            const Node &a = *args[i];
            *places[i] = a.type == ST::Variant
                             ? vals[i].value
                             : withPosition(a.line, a.column, [&] { return coerce(vals[i].value, a.type); });
        }
    return result;
}

Value StringIndexNode::eval(Ctx &c) const
{
    Value s = string->eval(c);
    Value i = index->eval(c);
    return withPosition(line, column, [&] { return indexedValue(c, s, i); });
}

Value ExceptionCreateNode::eval(Ctx &c) const
{
    Value m = message->eval(c);
    // An exception object is represented by its message alone, which RaiseStmt turns into an
    // error.
    return withPosition(line, column, [&] { return Value(m.toString()); });
}

// ---- statements --------------------------------------------------------------------

Flow BlockStmt::exec(Ctx &c) const
{
    for (const StmtP &s : body) {
        Flow f = run(*s, c);
        // Anything but Normal leaves the block at once and goes up to the loop, switch or routine
        // it is meant for.
        if (f != Flow::Normal)
            return f;
    }
    return Flow::Normal;
}

Flow ExprStmt::exec(Ctx &c) const
{
    expr->eval(c);
    return Flow::Normal;
}

Flow AssignVarStmt::exec(Ctx &c) const
{
    Value v = value->eval(c);
    // The address is taken after the value, because evaluating the value may run code that moves
    // the target's storage.
    Value *slot = target->ref(c);
    *slot = targetType == ST::Variant ? std::move(v) : coerce(v, targetType);
    return Flow::Normal;
}

Flow AssignPropStmt::exec(Ctx &c) const
{
    Value o = object->eval(c);
    Value i = index ? index->eval(c) : Value();
    Value v = value->eval(c);
    if (!o.isObject() && !o.isNull())
        runtimeError(QStringLiteral("Record, object or class type required"));
    QObject *obj = o.isObject() ? o.objectValue() : nullptr;
    if (auto *l = dynamic_cast<LocalList *>(obj)) {
        if (index)
            l->writeIndexed(name, i, v);
        else
            l->write(name, v);
        return Flow::Normal;
    }
    if (auto *r = dynamic_cast<LocalRecord *>(obj)) {
        if (index) {
            // p.list[i] = v: an element of the array the field holds, shared as arrays are.
            Value list = r->read(name);
            *elementRef(c, &list, i, false, line, column, true) = v;
        } else {
            r->write(name, v);
        }
        return Flow::Normal;
    }
    // The host expects a set for this property, so an array given by the script has its elements
    // turned into ordinals first.
    if (listAsSet && v.type() == Value::Type::Array) {
        std::vector<std::int64_t> members;
        for (const Value &m : v.compoundValue()->items)
            members.push_back(ordinalOf(m));
        v = makeSet(std::move(members));
    }
    if (index)
        c.host->writeIndexed(obj, name, i, v);
    else
        c.host->writeProperty(obj, name, v);
    return Flow::Normal;
}

Flow AssignCharStmt::exec(Ctx &c) const
{
    Value i = index->eval(c);
    Value v = value->eval(c);
    Value *slot = target->ref(c);
    // The variable's type is known only at run time: an array gets the element stored in place,
    // anything else is edited as text and stored back as a string.
    if (slot->type() == Value::Type::Array) {
        *elementRef(c, slot, i, false, line, column, grow) = v;
        return Flow::Normal;
    }
    QString s = slot->toString();
    std::int64_t k = i.toInt();
    if (k < 1 || k > s.size())
        runtimeError(QStringLiteral("Range check error"));
    QString ch = v.toString();
    // Exactly one character can replace one: "x" at index 2 of "abc" gives "axc", while an empty
    // or longer string is an error.
    if (ch.size() != 1)
        runtimeError(QStringLiteral("Incompatible types"));
    s[qsizetype(k - 1)] = ch[0]; // a copy of the whole text when others hold it too
    charge(c, stringBytes(s));
    *slot = Value(s);
    return Flow::Normal;
}

Flow ArrayLengthStmt::exec(Ctx &c) const
{
    Value a = array->eval(c);
    Value n = length->eval(c);
    // The storage is shared by every holder of the array, as JScript's is.
    withPosition(line, column, [&] { resizeArray(c, arrayOf(a), n.toInt()); });
    return Flow::Normal;
}

Flow IfStmt::exec(Ctx &c) const
{
    if (cond->eval(c).toBool()) {
        if (then)
            return run(*then, c);
    } else if (otherwise) {
        return run(*otherwise, c);
    }
    return Flow::Normal;
}

Flow WhileStmt::exec(Ctx &c) const
{
    for (;;) {
        // Checked before the condition in each round, so even a loop with an empty body can be
        // cancelled.
        checkCancel(c);
        if (!cond->eval(c).toBool())
            return Flow::Normal;
        Flow f = run(*body, c);
        if (f == Flow::Break)
            return Flow::Normal;
        // Exit goes on up to end the routine. Continue needs no case here, as the next round
        // starts by testing the condition anyway.
        if (f == Flow::Exit)
            return f;
    }
}

Flow RepeatStmt::exec(Ctx &c) const
{
    for (;;) {
        checkCancel(c);
        for (const StmtP &s : body) {
            Flow f = run(*s, c);
            if (f == Flow::Break)
                return Flow::Normal;
            if (f == Flow::Exit)
                return f;
            // Leaves only the statement list, so the until condition is still tested after a
            // Continue.
            if (f == Flow::Continue)
                break;
        }
        if (cond->eval(c).toBool())
            return Flow::Normal;
    }
}

Flow ForStmt::exec(Ctx &c) const
{
    // Both bounds are evaluated once, before the first round, so changes the body makes to them
    // have no effect.
    std::int64_t lo = from->eval(c).toInt();
    std::int64_t hi = to->eval(c).toInt();
    Value *v = var->ref(c);
    if (down ? lo < hi : lo > hi)
        return Flow::Normal;
    // The count is kept in i, and the script's variable is set from it each round. Assigning to
    // the variable in the body doesn't change the number of rounds.
    for (std::int64_t i = lo;; down ? --i : ++i) {
        checkCancel(c);
        *v = varType == ST::Float ? Value(double(i)) : Value(i);
        Flow f = run(*body, c);
        if (f == Flow::Break)
            break;
        if (f == Flow::Exit)
            return f;
        // Compared before stepping, so that a loop ending at the largest or smallest integer stops
        // without stepping past it. A loop from 3 to 3 runs once and leaves the variable at 3.
        if (i == hi)
            break;
        // The body may have moved the storage the variable lives in, so its address is taken
        // afresh each round.
        v = var->ref(c);
    }
    return Flow::Normal;
}

Flow CForStmt::exec(Ctx &c) const
{
    if (init)
        run(*init, c);
    for (;;) {
        checkCancel(c);
        if (cond && !cond->eval(c).toBool())
            return Flow::Normal;
        Flow f = run(*body, c);
        if (f == Flow::Break)
            return Flow::Normal;
        if (f == Flow::Exit)
            return f;
        // Reached after a Continue as well, so the step is never skipped by it. A missing
        // condition counts as true.
        if (step)
            run(*step, c);
    }
}

// The body is one flat list of statements, and a label is an index into it. With labels 1 at 0 and
// 2 at 2, the value 2 starts at the third statement and runs on through the ones after it until a
// Break.
Flow SwitchStmt::exec(Ctx &c) const
{
    Value v = selector->eval(c);
    // Used when no label matches. A start at or past the end of the body runs nothing.
    size_t from = defaultStart;
    for (const Label &l : labels)
        if (withPosition(line, column, [&] { return equalValues(v, l.value); })) {
            from = l.start;
            break;
        }
    for (size_t i = from; i < body.size(); ++i) {
        Flow f = run(*body[i], c);
        if (f == Flow::Break)
            return Flow::Normal;
        // Break ends just this switch, while Continue and Exit are meant for a loop or routine
        // further out.
        if (f != Flow::Normal)
            return f;
    }
    return Flow::Normal;
}

Flow CaseStmt::exec(Ctx &c) const
{
    Value v = selector->eval(c);
    for (const Branch &b : branches) {
        for (const auto &[lo, hi] : b.labels) {
            // A single label is stored with both ends equal and tested for equality; a range is
            // tested by order and includes both ends. The first branch that matches is the only
            // one run.
            bool hit = lo.type() == hi.type() && equalValues(lo, hi)
                           ? equalValues(v, lo)
                           : compareValues(v, lo) >= 0 && compareValues(v, hi) <= 0;
            if (hit)
                return b.body ? run(*b.body, c) : Flow::Normal;
        }
    }
    return otherwise ? run(*otherwise, c) : Flow::Normal;
}

Flow ExitStmt::exec(Ctx &c) const
{
    // The result is stored in the frame, where Routine::execute picks it up once the Exit flow has
    // ended the body.
    if (value)
        c.frame[resultSlot] = coerce(value->eval(c), resultType);
    return Flow::Exit;
}

// Fatal errors and aborts pass through untouched, since a script that could catch them could go on
// past its memory limit or a cancel. Other errors go to the first handler that fits.
Flow TryExceptStmt::exec(Ctx &c) const
{
    try {
        return run(*body, c);
    } catch (const FatalScriptError &) {
        throw;
    } catch (const EAbort &) {
        throw;
    } catch (const mzsf::Exception &e) {
        // The handler runs on a copy of the context that points to this exception, so a bare raise
        // can throw it again. The pointer is to a local, so it is good only while this handler
        // runs.
        std::exception_ptr ep = std::current_exception();
        Ctx inner = c;
        inner.handling = &ep;
        // Without typed handlers the plain block takes every error that gets here, and an empty
        // one swallows it.
        if (handlers.empty())
            return plain ? run(*plain, inner) : Flow::Normal;
        const char *cls = e.className();
        for (const Handler &h : handlers) {
            // The name "exception" matches any class and is compared as lower case, so handlers
            // must store it that way. Other names must equal the error's own class name; base
            // classes aren't considered.
            if (h.className != QLatin1String("exception") &&
                h.className.compare(QLatin1String(cls), Qt::CaseInsensitive) != 0)
                continue;
            if (h.hasVar) {
                Value msg(e.message());
                if (h.global)
                    c.prog->globals[size_t(h.slot)] = msg;
                else
                    c.frame[h.slot] = msg;
            }
            return h.body ? run(*h.body, inner) : Flow::Normal;
        }
        // With typed handlers but no match, the plain block acts as the else part. Without one the
        // error goes on outwards.
        if (plain)
            return run(*plain, inner);
        throw;
    }
}

Flow TryFinallyStmt::exec(Ctx &c) const
{
    Flow f;
    try {
        f = run(*body, c);
    } catch (...) {
        // Runs for fatal errors and aborts too. Its Flow is dropped, so an Exit inside it can't
        // cancel the pending error, but an error it throws itself replaces that one.
        run(*finally, c);
        throw;
    }
    Flow g = run(*finally, c);
    // A jump out of the finally part overrides that of the body: Exit in the body with a Normal
    // finally stays Exit, while a Break in the finally part becomes the result.
    return g != Flow::Normal ? g : f;
}

Flow RaiseStmt::exec(Ctx &c) const
{
    if (!value) {
        // The original exception is thrown again with the position it already has, so the report
        // still points to where it first arose.
        if (c.handling)
            std::rethrow_exception(*c.handling);
        runtimeError(QStringLiteral("Re-raising an exception only allowed in exception handler"));
    }
    Value m = value->eval(c);
    throw ScriptError(m.toString(), line, column, true);
}

} // namespace mzsf::script::detail
