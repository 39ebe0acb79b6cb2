#pragma once

// The page builder: walks a report's pages, bands and datasets and emits prepared pages.

#include <memory>

namespace mzsf::reporting {

class TfrxReport;

class Engine {
public:
    explicit Engine(TfrxReport &report);
    ~Engine();

    // One preparing run: compiles the script and the memos' expressions, runs the script's
    // main block, builds the pages into the report's prepared report, and undoes every
    // change the run made to the definition. Errors become the report's error lines.
    void run();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace mzsf::reporting
