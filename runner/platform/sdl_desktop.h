#pragma once
// Inside the platform: the SDL backend's window-manager queries.
#include <cstdint>

struct SDL_Window;

namespace kx {

// The window system's handle of an SDL window (X11 window id, Wayland
// surface address); 0 when SDL cannot tell.
uint64_t sdl_window_system_handle(SDL_Window* window);

}  // namespace kx
