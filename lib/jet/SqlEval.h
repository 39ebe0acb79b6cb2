#pragma once

#include "SqlAst.h"

#include <vector>

namespace mzsf::jet {
class JetTableCursor;
}

namespace mzsf::jet::sql {

// What an expression reads: the cursor's current row, or, once the rows are grouped, the
// group's key values (GroupRef) and aggregate results (AggRef).
struct EvalContext {
    const JetTableCursor *cur = nullptr;
    const std::vector<Variant> *keys = nullptr;
    const std::vector<Variant> *aggs = nullptr;
};

// The value of a resolved expression: operators, LIKE, BETWEEN, IN and the scalar functions.
Variant eval(const Expr &e, const EvalContext &c);

} // namespace mzsf::jet::sql
