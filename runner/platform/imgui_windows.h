#pragma once
// The game's own windows on the desktop: each is an SDL window with its own
// OpenGL context and Dear ImGui context, drawn over the game window. The
// window system hands every event of these windows to the host and lets the
// open ones draw after each pump; a modal window pumps events itself until
// it closes, while the game waits.
#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog_windows.h"

namespace kx {

class IAudio;
class IConsole;
class UiWindow;

class UiHost {
public:
    // The window system's pump for a modal loop: our windows' events go to
    // them, the game window only repaints, and its input is dropped.
    std::function<void()> pump_modal;
    // Gives the keyboard back to the game window after a modal window.
    std::function<void()> focus_game;
    // The event belongs to one of our windows (then it is taken).
    bool take_event(const SDL_Event& e);
    // Every open window draws a frame.
    void render_all();

    void add(UiWindow* w) { m_windows.push_back(w); }
    void remove(UiWindow* w);

private:
    std::vector<UiWindow*> m_windows;
};

std::unique_ptr<IDialogWindows> create_imgui_dialog_windows(UiHost& host, IConsole& console,
                                                            std::string prefix, IAudio* audio);

}  // namespace kx
