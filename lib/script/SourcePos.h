#pragma once

namespace mzsf::script::detail {

// Where a token, node or statement begins in the compiled text: 1-based line and column.
struct SourcePos {
    int line = 0;
    int column = 0;
};

} // namespace mzsf::script::detail
