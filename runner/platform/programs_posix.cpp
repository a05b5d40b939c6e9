// Programs through posix_spawn; documents and addresses through xdg-open.
// Started processes are reaped as they end, so none is left a zombie, and
// outlive the runner as they would have on Windows.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "platform/platform.h"
#include "platform/programs.h"

extern char** environ;

namespace kx {

namespace {

// The ids of started processes are kept in m_children; start and the destructor collect the ones
// that have ended without blocking, and finished polls a single id.
class PosixPrograms : public IPrograms {
public:
    PosixPrograms(bool headless, IConsole* console) : m_headless(headless), m_console(console) {}

    ProcessId start(const std::vector<std::string>& argv, const std::string& dir,
                    std::string* error) override {
        // Collecting ended children first keeps earlier programs from lingering as zombies while
        // the set grows.
        reap();
        if (argv.empty()) return 0;
        std::vector<char*> args;
        // posix_spawn takes non-const char pointers; these point into argv's strings, which
        // outlive the call, and the list ends with the null pointer exec requires.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        // A name without a slash, such as "xdg-open", is looked up on PATH by posix_spawnp;
        // "./game" or "/usr/bin/game" run as given.
        const bool search = argv[0].find('/') == std::string::npos;
        const int rc = search ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                              : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
            if (error) *error = std::strerror(rc);
            return 0;
        }
        m_children.insert(pid);
        return pid;
    }

    // Polls every 5 ms without blocking; for wait_ms 12 it checks at 0, 5, 10 and 15 ms and then
    // answers false, and wait_ms 0 or below checks once. ECHILD (not our child, or already
    // collected by reap) counts as finished.
    bool finished(ProcessId id, int wait_ms) override {
        for (int waited = 0;; waited += 5) {
            int status = 0;
            const pid_t r = ::waitpid(static_cast<pid_t>(id), &status, WNOHANG);
            if (r == static_cast<pid_t>(id) || (r < 0 && errno == ECHILD)) {
                m_children.erase(static_cast<pid_t>(id));
                return true;
            }
            if (waited >= wait_ms) return false;
            const timespec ts{0, 5'000'000};
            ::nanosleep(&ts, nullptr);
        }
    }

    std::string find_on_path(const std::string& name) override {
        if (name.empty() || name.find('/') != std::string::npos) return {};
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
        size_t start = 0;
        // Empty PATH entries stand for the current folder, so "a::b" tries a, "." and b, and a
        // trailing colon adds "." at the end; start <= size lets that last empty entry through.
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string dir = dirs.substr(start, end - start);
            if (dir.empty()) dir = ".";
            const std::string full = dir + "/" + name;
            if (runnable(full)) return full;
            start = end + 1;
        }
        return {};
    }

    bool runnable(const std::string& path) override {
        struct stat st {};
        // stat follows symbolic links; the target must be a regular file this user may execute.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        if (::access(path.c_str(), X_OK) != 0) return false;
        // A Windows program carries the MZ mark; the loader here cannot run it.
        char mark[2] = {};
        std::ifstream f(path, std::ios::binary);
        f.read(mark, 2);
        // A file shorter than two bytes counts as runnable.
        return !(f.gcount() == 2 && mark[0] == 'M' && mark[1] == 'Z');
    }

    bool open_document(const std::string& target, const std::string& dir,
                       std::string* error) override {
        if (m_headless) {
            if (m_console) m_console->err_line("kxrun: headless: not opening " + target);
            return true;
        }
        std::string why;
        // Success means only that xdg-open started; its id joins m_children and is collected by a
        // later reap.
        if (start({"xdg-open", target}, dir, &why) != 0) return true;
        if (error) *error = "xdg-open cannot be started: " + why;
        return false;
    }

    // Only children that have already ended are collected; running ones keep running.
    ~PosixPrograms() override { reap(); }

private:
    void reap() {
        for (auto it = m_children.begin(); it != m_children.end();) {
            int status = 0;
            const pid_t r = ::waitpid(*it, &status, WNOHANG);
            // A result of 0 means still running; any error drops the id as well.
            it = (r == *it || r < 0) ? m_children.erase(it) : std::next(it);
        }
    }

    bool m_headless;
    IConsole* m_console;
    std::set<pid_t> m_children;
};

}  // namespace

std::unique_ptr<IPrograms> create_programs(bool headless, IConsole* console) {
    return std::make_unique<PosixPrograms>(headless, console);
}

}  // namespace kx
