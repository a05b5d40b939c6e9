#pragma once
// Programs that games start, and documents they open with the desktop's
// handler.
#include <memory>
#include <string>
#include <vector>

namespace kx {

using ProcessId = long;

class IPrograms {
public:
    virtual ~IPrograms() = default;
    // Starts argv[0] (a path, or a name looked up on PATH) with the
    // arguments in folder dir. Its id, or 0 with the reason in error.
    virtual ProcessId start(const std::vector<std::string>& argv, const std::string& dir,
                            std::string* error) = 0;
    // Waits up to wait_ms for the process to end; true once it has.
    virtual bool finished(ProcessId id, int wait_ms) = 0;
    // The full path of an executable program of that name on PATH; empty
    // when there is none.
    virtual std::string find_on_path(const std::string& name) = 0;
    // True when the file is a program this system can run: executable, and
    // not a Windows program.
    virtual bool runnable(const std::string& path) = 0;
    // Opens a document or an address with the desktop's handler (xdg-open).
    virtual bool open_document(const std::string& target, const std::string& dir,
                               std::string* error) = 0;
};

// headless: documents are not shown (there is no desktop to show them on);
// opening one says so on stderr and answers as the desktop would.
class IConsole;
std::unique_ptr<IPrograms> create_programs(bool headless, IConsole* console);

}  // namespace kx
