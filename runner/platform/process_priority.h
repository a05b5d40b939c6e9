#pragma once
// The process's scheduling priority, as nice values (-20 first .. 19 last).
// A level is a game's priority request: 3 realtime, 2 high, 1 above normal,
// 0 normal, -1 below normal, -2 lowest, -3 idle.

namespace kx {

struct PriorityNice {
    int process;  // every thread but the one that asks
    int thread;   // the thread that asks (the game's)
};

// The nice values for a level, relative to the process's nice at start.
PriorityNice priority_nice(int level);

// The calling thread's nice value (read at start-up: the process's).
int current_nice();

// Sets the nice values of a level, counted from base: the game's thread gets
// the thread value, the other threads of the process (sound, window system)
// the process value. Values an unprivileged user may not set (below the
// current value beyond RLIMIT_NICE) are brought to the nearest allowed one;
// anything that still fails is left as it was.
void set_process_priority(int level, int base);

}  // namespace kx
