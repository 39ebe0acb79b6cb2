#pragma once

// The static type rules of operators and assignment: which operand types go together and
// what type the result has. The compiler builds the nodes; these say whether it may.

#include "script/Lexer.h"
#include "script/Nodes.h"

#include <optional>

namespace mzsf::script::detail {

bool isNumeric(ST t);
bool assignable(ST target, ST src);
QString incompatible(ST a, ST b); // "Incompatible types: 'A' and 'B'"

struct OperatorRule {
    enum Shape : std::uint8_t {
        Arithmetic,   // a BinFn on both values
        ShortCircuit, // and, or: short-circuit on Booleans, bitwise on integers
        Comparison,
    };
    Shape shape = Arithmetic;
    BinFn fn = nullptr;                        // Arithmetic
    bool isOr = false;                         // ShortCircuit
    CompareNode::Op compare = CompareNode::Eq; // Comparison
    ST result = ST::Variant;
};

// The rule of `a op b` for the binary operators of the tree (the C-like front ends map theirs
// onto these); nullopt when the operand types do not go together.
std::optional<OperatorRule> binaryRule(Tok op, ST a, ST b);

// The result type of `op o` for -, + and not; nullopt when the operator does not apply.
std::optional<ST> unaryRule(Tok op, ST t);

} // namespace mzsf::script::detail
