// The SDL side of the clipboard and of the game window's system handle. Kept
// apart from sdl_backend.cpp: the window-manager header brings the X11
// headers and their macros with it.
#include "platform/sdl_desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>

#include "platform/clipboard.h"

namespace kx {

namespace {

class SdlClipboard final : public IClipboard {
public:
    bool has_text() override { return SDL_HasClipboardText() == SDL_TRUE; }
    std::string text() override {
        char* s = SDL_GetClipboardText();  // "" when there is none or it fails
        std::string out = s ? game_text_from_desktop(s) : std::string();
        SDL_free(s);
        return out;
    }
    void set_text(std::string_view text) override {
        SDL_SetClipboardText(desktop_text_from_game(text).c_str());
    }
};

}  // namespace

std::unique_ptr<IClipboard> create_sdl_clipboard() {
    return std::make_unique<SdlClipboard>();
}

uint64_t sdl_window_system_handle(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return 0;
    switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
        case SDL_SYSWM_X11:
            return static_cast<uint64_t>(info.info.x11.window);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
        case SDL_SYSWM_WAYLAND:
            return reinterpret_cast<uintptr_t>(info.info.wl.surface);
#endif
        default:
            return 0;
    }
}

}  // namespace kx
