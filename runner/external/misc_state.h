#pragma once
// What the miscellaneous built-ins (dynamic code, variables by name, the
// clipboard, priority, dates) keep for the run.
#include <memory>

#include "platform/local_time.h"

namespace kx {

class FunctionTable;

struct MiscState {
    int start_nice = 0;                        // the process's nice value when the run started
    std::unique_ptr<RegionalFormats> formats;  // made at the first date text
};

void register_function_misc(FunctionTable& table);

}  // namespace kx
