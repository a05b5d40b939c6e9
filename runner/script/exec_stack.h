#pragma once
// The executor's memory, kept from execution to execution: the registers of
// running frames, their with records, the frames of script calls made inside
// the dispatch loop, and var-local arrays.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "script/rvalue.h"
#include "script/variable_class.h"

namespace kx {

class CInstance;
class ScriptInstance;
struct Bytecode;
struct Ins;

// A running `with`: what it changed and where it stands.
struct WithRec {
    CInstance* self = nullptr;  // saved
    ScriptInstance* part = nullptr;
    CInstance* other = nullptr;
    int32_t mode = 0;  // 0 one run, 1 all, 2 an object's instances
    int32_t object = 0;
    int32_t pos = 0;
    int32_t count = 0;
};

// What an execution keeps beside its var-local registers once it needs it:
// the array rows of its var-locals (the register is the plain value) and
// the var-locals reached only through a computed scope.
struct LocalExtra {
    std::vector<std::vector<std::vector<RValue>>> rows;  // by var-local register
    CVariableList named;
    void clear() {
        rows.clear();
        named.clear();
    }
};

// A script call made by the dispatch loop: what the caller gets back. The
// caller's argument slots are not kept: inside the loop they follow from
// the frame (see OUT in the executor).
struct CallRec {
    const Ins* ret;
    RValue* base;
    const Bytecode* bc;
    RValue* result;
    LocalExtra* extra;
    RValue* seg_end;  // the caller's segment
};

struct ExecStack {
    // Registers, in segments that never move: a frame lies in one segment.
    // top and with_top are exact whenever code outside the dispatch loop
    // runs (it may start an execution of its own there); inside, the
    // running frames tell.
    std::vector<std::unique_ptr<RValue[]>> segments;
    std::vector<size_t> segment_sizes;
    int seg = -1;
    RValue* top = nullptr;
    RValue* end = nullptr;

    std::vector<WithRec> withs;
    int with_top = 0;
    int with_size = 0;  // withs' size

    std::unique_ptr<CallRec[]> calls;  // kMaxScriptDepth + 1
    int ncalls = 0;                    // exact whenever code outside the dispatch loop runs

    std::vector<std::unique_ptr<LocalExtra>> extras;
    int extras_used = 0;
};

}  // namespace kx
