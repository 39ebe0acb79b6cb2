#pragma once

#include "script/Nodes.h"

#include <optional>
#include <span>

namespace mzsf::script::detail {

struct BuiltinInfo {
    const char *name; // lower case
    int minArgs;
    int maxArgs;
    ST result;
    BuiltinFn fn;
};

// Built-in functions called with plain arguments.
std::span<const BuiltinInfo> builtinTable();

// Names the language itself defines: rfReplaceAll, rfIgnoreCase, Null, Pi.
std::optional<Value> builtinConstant(const QString &lowerName);

// Format(fmt, [args]).
Value formatArray(Ctx &c, const Value &format, const std::vector<Value> &items);

} // namespace mzsf::script::detail
