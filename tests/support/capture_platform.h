/*
 * Builds a Platform slot by slot without calling create_headless_platform, so the console can be
 * swapped for a recorder. Each out_line and err_line call is appended in order to its own vector,
 * which a test reads back through the console pointer after the runner has printed.
 */
#pragma once
// A headless platform whose console keeps every line, for tests that check
// what the runner prints.
#include <memory>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/dialog_windows.h"
#include "platform/dynamic_library.h"
#include "platform/file_system.h"
#include "platform/headless.h"
#include "platform/programs.h"

namespace kx::test {

class CaptureConsole : public IConsole {
public:
    std::vector<std::string> out, err;
    void out_line(std::string_view t) override { out.emplace_back(t); }
    void err_line(std::string_view t) override { err.emplace_back(t); }
};

struct CapturePlatform {
    std::unique_ptr<Platform> platform = std::make_unique<Platform>();
    // Points into the console the platform owns, so it stays valid only while platform lives and
    // m_console is not replaced.
    CaptureConsole* console = nullptr;

    explicit CapturePlatform(std::vector<std::string> answers = {}) {
        auto c = std::make_unique<CaptureConsole>();
        console = c.get();
        platform->m_console = std::move(c);
        // The dialogs are built on the console already installed, so m_console must be set first;
        // they are moved into m_dialogs only after the dialog windows have been made from them.
        auto dialogs = std::make_unique<HeadlessDialogs>(*platform->m_console, std::move(answers));
        platform->m_dialog_windows = create_headless_dialog_windows(*dialogs);
        platform->m_dialogs = std::move(dialogs);
        platform->m_windows = std::make_unique<HeadlessWindowSystem>();
        platform->m_clock = std::make_unique<VirtualClock>();
        platform->m_libraries = create_dynamic_libraries();
        platform->m_files = create_file_system();
        // The program runner is also given the capturing console.
        platform->m_programs = create_programs(true, console);
        platform->m_clipboard = create_memory_clipboard();
        platform->m_headless = true;
    }
};

}  // namespace kx::test
