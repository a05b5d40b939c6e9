#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/audio.h"
#include "platform/clipboard.h"
#include "platform/dialog_windows.h"
#include "platform/dynamic_library.h"
#include "platform/file_system.h"
#include "platform/joystick.h"
#include "platform/programs.h"
#include "platform/registry_store.h"

namespace kx {

Platform::Platform() = default;
Platform::~Platform() = default;

namespace {
// The cleanup allocates and takes locks, which a signal handler must not do
// (a signal that lands inside malloc would hang the process), so the handler
// only writes the signal's number to a pipe; a thread of ours reads it, runs
// the cleanup and ends the process with the signal's default action. These
// are the one place the process keeps that state.
std::function<void()>* g_cleanup = nullptr;
int g_signal_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

void run_cleanup_on_signal() {
    unsigned char byte = 0;
    ssize_t n;
    while ((n = read(g_signal_pipe[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) return;
    if (g_cleanup && *g_cleanup) (*g_cleanup)();
    std::signal(byte, SIG_DFL);
    std::raise(byte);
}
}  // namespace

std::string executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

void install_termination_cleanup(std::function<void()> fn) {
    static std::function<void()> holder;
    holder = std::move(fn);
    g_cleanup = &holder;
    if (g_signal_pipe[0] < 0) {
        if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
        std::thread(run_cleanup_on_signal).detach();
    }
    std::signal(SIGINT, on_termination_signal);
    std::signal(SIGTERM, on_termination_signal);
}

}  // namespace kx
