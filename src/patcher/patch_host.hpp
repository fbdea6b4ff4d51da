#pragma once
// What a patch run or a pre-flight count needs from the program around it: a way
// to send events to the pages and the main window's task-bar progress. The
// desktop shell supplies the real one; tests supply a recorder.
#include "common/emit_event.hpp"

#include <functional>

namespace brask::patcher {

struct PatchHost {
    // Sends "patch-progress" to every listener; failures are the host's business
    // and never reach the patcher.
    EmitEvent emit;
    // Shows `value` (0..100) on the main window's task-bar button, if there is one.
    std::function<void(unsigned value)> show_taskbar_progress;
    // Shows no progress there.
    std::function<void()> hide_taskbar_progress;
};

}  // namespace brask::patcher
