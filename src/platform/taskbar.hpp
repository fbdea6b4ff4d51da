#pragma once
// The progress shown on the program's task-bar button. Linux task bars and docks
// take it from the LauncherEntry signal on the session bus; without a bus, or with
// nobody listening, the request simply has no effect. Called on the event-loop
// thread; nothing waits on the bus, and requests leave in the order made.
namespace brask::platform {

// Shows progress `value` out of 100 (values above 100 count as 100).
void show_taskbar_progress(unsigned value);

// Shows no progress.
void hide_taskbar_progress();

}  // namespace brask::platform
