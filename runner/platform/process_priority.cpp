#include "platform/process_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>

namespace kx {

PriorityNice priority_nice(int level) {
    switch (level) {
        case 3:
            return {-20, -20};  // realtime class, time-critical thread
        case 2:
            return {-10, -15};  // high class, highest thread
        case 1:
            return {0, -5};  // normal class, thread above normal
        case -1:
            return {0, 5};  // normal class, thread below normal
        case -2:
            return {0, 10};  // normal class, lowest thread
        case -3:
            return {19, 19};  // idle class, idle thread
        default:
            return {0, 0};
    }
}

int current_nice() {
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? n : 0;
}

namespace {

// The lowest nice value this process may take.
int nice_floor() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NICE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return -20;
    return std::clamp(20 - static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 40)), -20, 19);
}

// On Linux a nice value belongs to one thread (the id of a task).
void set_thread_nice(long tid, int nice) {
    const int want = std::clamp(nice, -20, 19);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), want) == 0) return;
    // Unprivileged: as near as the limit lets us, when that is a change at all.
    const int floor = nice_floor();
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) return;
    const int near = std::max(want, floor);
    if (near < now) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), near);
}

}  // namespace

void set_process_priority(int level, int base) {
    const PriorityNice p = priority_nice(level);
    const long self = syscall(SYS_gettid);
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        long tid = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), tid).ec != std::errc())
            continue;
        if (tid != self) set_thread_nice(tid, base + p.process);
    }
    set_thread_nice(self, base + p.thread);
}

}  // namespace kx
