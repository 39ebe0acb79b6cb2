#pragma once

// Routines the compiler builds nodes of their own for: Inc and Dec, IIF, ShowMessage, Format,
// the string, set and array routines, TStringList.Create and Exception.Create, the system
// names and the plain built-in functions. The compiler reads and counts the arguments of
// every one of them the same way; an entry says how many it takes and builds its node.

#include "script/Nodes.h"

#include <climits>

namespace mzsf::script::detail {

struct Intrinsic;

// A call with its arguments read and counted.
struct IntrinsicCall {
    const Intrinsic &routine;
    SourcePos at; // of the routine's name
    std::vector<NodeP> args;
};

struct Intrinsic {
    enum class Args : std::uint8_t {
        Values,      // expressions
        TypeOrValue, // Low(TKind): the argument may name a type
        OpenArray,   // Format(fmt, [a, b]): the last argument may be a list in brackets
    };
    enum class Reach : std::uint8_t {
        Always,     // the script's own names hide it; parentheses are optional
        WithParens, // the script's own names hide it; without "(" the name means what it would otherwise
        Reserved,   // with "(" it is the routine whatever the script declares
    };
    const char *name; // lower case; "exception.create" for a routine of a class
    int minArgs;
    int maxArgs;
    NodeP (*build)(IntrinsicCall &call);
    Args args = Args::Values;
    Reach reach = Reach::Always;
    // plain built-in functions
    ST result = ST::Void;
    BuiltinFn fn = nullptr;
};

inline constexpr int AnyNumber = INT_MAX;

const Intrinsic *findIntrinsic(const QString &lowerName);
// The functions only BasicScript has (BasicBuiltins.cpp): Left, Right, InStr, CInt ...
const Intrinsic *findBasicIntrinsic(const QString &lowerName);
const Intrinsic *findReservedIntrinsic(const QString &lowerName);
// Whether "Name." begins a routine of a class in the table: TStringList.Create.
bool isIntrinsicClass(const QString &lowerName);

// A type named where a value may stand: the argument of Low(TKind). Read while compiling,
// never evaluated.
struct TypeNameNode : Node {
    using Node::Node;
    Value eval(Ctx &c) const override;
};

// The values the host gives by name: Date, Now, and the report's Page, Page#, Line# ...
std::optional<SystemValue> systemValueNamed(const QString &lowerName);
NodeP makeSystemValue(SourcePos at, SystemValue which);

// A plain built-in function's call: its entry's function over the values of the arguments.
NodeP builtinCall(IntrinsicCall &call);

// cond ? a : b, and IIF(cond, a, b).
NodeP makeChoice(SourcePos at, NodeP cond, NodeP a, NodeP b);

} // namespace mzsf::script::detail
