// SDL2 backends: the window system (message pump, loading window) and message
// boxes. Only this folder sees SDL.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/audio.h"
#include "platform/clipboard.h"
#include "platform/dialog_windows.h"
#include "platform/dynamic_library.h"
#include "platform/file_system.h"
#include "platform/headless.h"
#include "platform/imgui_windows.h"
#include "platform/input_events.h"
#include "platform/joystick.h"
#include "platform/keymap.h"
#include "platform/load_window_layout.h"
#include "platform/programs.h"
#include "platform/registry_store.h"
#include "platform/sdl_desktop.h"
#include "platform/system_font.h"

namespace kx {

namespace {

// Removes every '&' from a button caption, because the SDL box has no accelerator marks. "&Yes"
// becomes "Yes", and "&&Save" also becomes "Save" since both marks go.
std::string plain_caption(const std::string& c) {
    std::string r;
    for (char ch : c)
        if (ch != '&') r += ch;
    return r;
}

// Desktop message boxes. Every text also goes to stderr first: the box needs a
// helper program or a window manager that may be missing, and when it cannot
// be shown the default answer is taken.
class SdlDialogs : public IDialogs {
public:
    // The console is held by reference, so it must outlive this object. The prefix is passed with
    // every echoed text.
    SdlDialogs(IConsole& console, std::string prefix)
        : m_console(console), m_prefix(std::move(prefix)) {}
    // The text is echoed before the box, so it reaches stderr even when SDL cannot show anything.
    // The box's result is ignored.
    void message(std::string_view caption, std::string_view text) override {
        echo(text);
        // Copies give null-terminated strings, which SDL's C interface needs; a string_view need
        // not end in one.
        std::string c(caption), t(text);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, c.c_str(), t.c_str(), nullptr);
    }
    bool question(std::string_view caption, std::string_view text) override {
        // Yes is button 0. Any other answer is No, including the last-button fallback when no box
        // appears.
        return buttons(caption, text, {"&Yes", "&No"}) == 0;
    }
    int buttons(std::string_view caption, std::string_view text,
                const std::vector<std::string>& captions) override {
        echo(text);
        std::string c(caption), t(text);
        // The stripped captions stay alive until the box returns, because each SDL button entry
        // keeps only a pointer into these strings.
        std::vector<std::string> plain;
        for (const auto& b : captions) plain.push_back(plain_caption(b));
        std::vector<SDL_MessageBoxButtonData> bd;
        // Each button's id is its index, so the pressed id indexes captions directly. Return picks
        // the first button and Escape the last; a single button carries both flags.
        for (size_t i = 0; i < plain.size(); ++i) {
            Uint32 flags = 0;
            if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            if (i + 1 == plain.size()) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            bd.push_back({flags, static_cast<int>(i), plain[i].c_str()});
        }
        SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION,  nullptr,   c.c_str(), t.c_str(),
                                static_cast<int>(bd.size()), bd.data(), nullptr};
        // Starts negative, so a box closed without any button reads the same as a box that failed.
        int pressed = -1;
        // No box: the answer a headless run takes, the last button.
        if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0)
            return captions.empty() ? 0 : static_cast<int>(captions.size()) - 1;
        return pressed;
    }

private:
    void echo(std::string_view text) {
        m_console.err_line(dialog_echo_text(m_prefix, m_subject, text));
    }
    IConsole& m_console;
    std::string m_prefix;
};

// Returns null for a missing, pixel-less or zero-sized picture, so callers can treat the picture
// as absent. Pixels are read as packed 32-bit ARGB rows with a pitch of width*4; a 100-pixel row
// is 400 bytes. Blending lets the picture's alpha show.
SDL_Texture* make_texture(SDL_Renderer* r, const std::optional<PixelView>& b) {
    if (!b || !b->pixels || b->width <= 0 || b->height <= 0) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                       b->width, b->height);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, b->pixels, b->width * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

class SdlLoadWindow : public ILoadWindow {
public:
    // The layout is computed once, from the screen size at construction. Any failed SDL step
    // leaves the later members null, and every method checks them, so a window that could not be
    // made shows nothing rather than failing.
    SdlLoadWindow(const LoadWindowSpec& s, int screen_w, int screen_h)
        : m_spec(s), m_layout(layout_load_window(s, screen_w, screen_h)) {
        m_window = SDL_CreateWindow("Loading", m_layout.left, m_layout.top, m_layout.client_w,
                                    m_layout.client_h, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        if (!m_window) return;
        m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        // Falls back to the software renderer when no accelerated one can be made.
        if (!m_renderer) m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        if (!m_renderer) return;
        m_picture = make_texture(m_renderer, s.picture);
        m_back = make_texture(m_renderer, s.bar_back);
        m_front = make_texture(m_renderer, s.bar_front);
        // An alpha of 255 means opaque, so the opacity call is skipped. An alpha of 128 gives
        // about 0.502.
        if (s.alpha < 255) SDL_SetWindowOpacity(m_window, static_cast<float>(s.alpha) / 255.0f);
        // The wait cursor is kept so the destructor can free it. A failed creation stores null.
        SDL_Cursor* wait = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
        if (wait) SDL_SetCursor(wait);
        m_cursor = wait;
        // The font is opened only for a visible label; without it, make_label draws nothing.
        if (s.label_visible) m_label_font = open_system_font("Arial", 8, false, false);
    }
    // Textures go before their renderer, and the renderer before its window.
    ~SdlLoadWindow() override {
        for (SDL_Texture* t : {m_picture, m_back, m_front, m_label})
            if (t) SDL_DestroyTexture(t);
        if (m_renderer) SDL_DestroyRenderer(m_renderer);
        if (m_window) SDL_DestroyWindow(m_window);
        if (m_cursor) SDL_FreeCursor(m_cursor);
    }
    int client_width() const override { return m_layout.client_w; }
    int client_height() const override { return m_layout.client_h; }
    // The bar width is taken as pixels, as given, and the window repaints on every call. The label
    // is rebuilt only when the message text changes, so a progress tick with the same message does
    // not rasterise glyphs again.
    void set_progress(int bar_width, std::string_view message) override {
        m_bar = bar_width;
        if (m_window && m_spec.label_visible && message != m_message) {
            m_message = std::string(message);
            SDL_SetWindowTitle(m_window, m_message.c_str());
            make_label();
        }
        paint();
    }
    // Paints at once so the first frame is drawn as soon as the window appears.
    void show() override {
        if (!m_window) return;
        SDL_ShowWindow(m_window);
        paint();
    }
    void hide() override {
        if (m_window) SDL_HideWindow(m_window);
    }

private:
    // The message as black text whose alpha is the glyphs' coverage, on a
    // transparent ground.
    void make_label() {
        // The old label is dropped first, so an empty message or a missing font leaves no stale
        // text on screen.
        if (m_label) SDL_DestroyTexture(m_label);
        m_label = nullptr;
        if (!m_renderer || !m_label_font || m_message.empty()) return;
        ISystemFont& f = *m_label_font;
        // One glyph per byte: the message is taken as 8-bit codes and not decoded as UTF-8. The
        // strip's width is the sum of the advances.
        std::vector<GlyphImage> glyphs(m_message.size());
        int width = 0;
        for (size_t i = 0; i < m_message.size(); ++i) {
            f.glyph(static_cast<uint8_t>(m_message[i]), glyphs[i]);
            width += glyphs[i].advance;
        }
        // With ascent 10 and descent 3, the strip is 13 rows tall and its baseline falls at row
        // 10.
        const int height = f.ascent() + f.descent();
        if (width <= 0 || height <= 0) return;
        std::vector<uint32_t> px(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        int pen = 0;
        for (const GlyphImage& g : glyphs) {
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    // A glyph pixel lands at the pen plus its left bearing, and top counts rows
                    // above the baseline. With ascent 10, top 7 and y 0, the pixel goes to row 3.
                    // Pixels outside the strip, such as those from a negative bearing on the first
                    // glyph, are dropped.
                    const int tx = pen + g.left + x, ty = f.ascent() - g.top + y;
                    if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
                    const uint32_t a =
                        g.coverage[static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                                   static_cast<size_t>(x)];
                    uint32_t& p = px[static_cast<size_t>(ty) * static_cast<size_t>(width) +
                                     static_cast<size_t>(tx)];
                    // The coverage goes into the alpha byte and the colour stays black. Where
                    // glyphs overlap, the larger coverage wins instead of the later glyph
                    // overwriting the earlier one.
                    p = std::max(p, a << 24);
                }
            pen += g.advance;
        }
        m_label = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                    width, height);
        if (!m_label) return;
        SDL_UpdateTexture(m_label, nullptr, px.data(), width * 4);
        SDL_SetTextureBlendMode(m_label, SDL_BLENDMODE_BLEND);
        // Saved so paint can size the label's destination rectangle.
        m_label_w = width;
        m_label_h = height;
    }

    // Redraws the whole frame each call: a black clear, the picture stretched over the client
    // area, the bar background and front, the label, then present.
    void paint() {
        if (!m_renderer) return;
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        if (m_picture) SDL_RenderCopy(m_renderer, m_picture, nullptr, nullptr);
        if (m_spec.bar_visible) {
            const auto& l = m_layout;
            SDL_Rect back{l.bar_left, l.bar_top, l.bar_w, l.bar_h};
            if (m_back) {
                SDL_RenderCopy(m_renderer, m_back, nullptr, &back);
            } else {
                // Without a back picture, the bar is filled grey.
                SDL_SetRenderDrawColor(m_renderer, 64, 64, 64, 255);
                SDL_RenderFillRect(m_renderer, &back);
            }
            // The front's width is the current bar width, so a bar of 0 draws nothing.
            SDL_Rect front{l.bar_left, l.front_top, m_bar, l.front_h};
            if (m_front && m_bar > 0) {
                // Stretching squeezes the whole front picture into the bar width. Otherwise the
                // picture is cropped from the left at 1:1 width. With a 200-wide picture, a bar of
                // 50 shows its first 50 columns, and a bar of 300 shows only 200.
                if (m_spec.stretch_front) {
                    SDL_RenderCopy(m_renderer, m_front, nullptr, &front);
                } else {
                    int fw = m_spec.bar_front->width;
                    SDL_Rect src{0, 0, std::min(fw, m_bar), m_spec.bar_front->height};
                    SDL_Rect dst{l.bar_left, l.front_top, src.w, l.front_h};
                    SDL_RenderCopy(m_renderer, m_front, &src, &dst);
                }
            } else if (m_bar > 0) {
                // Without a front picture, the filled part is drawn blue.
                SDL_SetRenderDrawColor(m_renderer, 40, 120, 220, 255);
                SDL_RenderFillRect(m_renderer, &front);
            }
        }
        if (m_label) {
            // Centred vertically on the bar's line, from the bar's left margin.
            const auto& l = m_layout;
            // With a bar 20 high and a label 13 high, the label sits 3 pixels below label_top.
            SDL_Rect at{l.bar_left, l.label_top + (l.bar_h - m_label_h) / 2, m_label_w, m_label_h};
            SDL_RenderCopy(m_renderer, m_label, nullptr, &at);
        }
        SDL_RenderPresent(m_renderer);
    }

    // paint reads the visibility flags, the stretch choice and the front picture's size from this
    // copy.
    LoadWindowSpec m_spec;
    LoadWindowLayout m_layout;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture *m_picture = nullptr, *m_back = nullptr, *m_front = nullptr;
    SDL_Cursor* m_cursor = nullptr;
    int m_bar = 0;
    std::unique_ptr<ISystemFont> m_label_font;
    std::string m_message;
    SDL_Texture* m_label = nullptr;
    int m_label_w = 0, m_label_h = 0;
};

// Games see 8-bit text: code points above 255 are dropped.
std::vector<int> latin1_from_utf8(const char* s) {
    // Decodes 1- to 4-byte UTF-8 sequences from a NUL-terminated string, keeping each code point
    // from 32 to 255 as one int.
    std::vector<int> out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned cp;
        int extra;
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            // A stray continuation byte or an invalid lead byte is skipped alone.
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++p) {
            // On a bad continuation byte, the break leaves p on that byte, so it is examined again
            // as a new lead. The terminating NUL fails this test too, so a cut-off sequence never
            // reads past the string's end.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
        }
        // Control characters below 32 are dropped as well. "é" (C3 A9) decodes to 0xE9 = 233 and
        // is kept; "€" (E2 82 AC) decodes to 0x20AC and is dropped.
        if (ok && cp >= 32 && cp < 256) out.push_back(static_cast<int>(cp));
    }
    return out;
}

// Maps one SDL event to the runner's input event, or to none. Right is button 2 and middle is 3;
// left and any other button count as 1.
std::optional<InputEvent> translate(const SDL_Event& e) {
    using K = InputEvent::Kind;
    auto button = [](Uint8 b) {
        return b == SDL_BUTTON_RIGHT ? 2 : b == SDL_BUTTON_MIDDLE ? 3 : 1;
    };
    // Num Lock is read from SDL's current modifier state when the event is translated, not from
    // the event itself, and is passed to the scancode mapping.
    bool numlock = (SDL_GetModState() & KMOD_NUM) != 0;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int code = virtual_key_from_scancode(e.key.keysym.scancode, numlock);
            // Scancodes that map to no virtual key (code 0) produce no event.
            if (!code) return std::nullopt;
            return InputEvent{e.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp, code};
        }
        case SDL_MOUSEBUTTONDOWN:
            return InputEvent{K::MouseDown, button(e.button.button), e.button.x, e.button.y};
        case SDL_MOUSEBUTTONUP:
            return InputEvent{K::MouseUp, button(e.button.button), e.button.x, e.button.y};
        case SDL_MOUSEWHEEL:
            // Horizontal-only wheel events have y 0 and are dropped. The wheel amount is ignored:
            // each SDL wheel event becomes one step.
            if (e.wheel.y == 0) return std::nullopt;
            return InputEvent{e.wheel.y > 0 ? K::WheelUp : K::WheelDown};
        case SDL_MOUSEMOTION:
            // Coordinates are relative to the window, as SDL reports them.
            return InputEvent{K::MouseMove, 0, e.motion.x, e.motion.y};
        case SDL_QUIT:
            return InputEvent{K::CloseRequest};
        // Closing the window and quitting the application both become CloseRequest.
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) return InputEvent{K::CloseRequest};
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) return InputEvent{K::FocusGained};
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) return InputEvent{K::FocusLost};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Writes each byte as a code point below 256. ASCII passes through unchanged, and 0xE9 becomes C3
// A9.
std::string utf8_from_latin1(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Maps the game's negative cursor numbers to SDL system cursors. Some pairs share a shape, and any
// number not listed gives the arrow.
SDL_SystemCursor system_cursor(int cursor) {
    switch (cursor) {
        case -3:
            return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case -4:
            return SDL_SYSTEM_CURSOR_IBEAM;
        case -6:
            return SDL_SYSTEM_CURSOR_SIZENESW;
        case -7:
        case -15:
            return SDL_SYSTEM_CURSOR_SIZENS;
        case -8:
            return SDL_SYSTEM_CURSOR_SIZENWSE;
        case -9:
        case -14:
            return SDL_SYSTEM_CURSOR_SIZEWE;
        case -11:
        case -17:
            return SDL_SYSTEM_CURSOR_WAIT;
        case -13:
        case -18:
            return SDL_SYSTEM_CURSOR_NO;
        case -19:
            return SDL_SYSTEM_CURSOR_WAITARROW;
        case -21:
            return SDL_SYSTEM_CURSOR_HAND;
        case -22:
            return SDL_SYSTEM_CURSOR_SIZEALL;
        default:
            return SDL_SYSTEM_CURSOR_ARROW;  // default, arrow, up arrow, drag, help
    }
}

// Owns its SDL window. It registers itself in the window system's slot on construction and clears
// the slot on destruction only while the slot still points to it, so a newer window's registration
// survives.
class SdlGameWindow : public IGameWindow {
public:
    // Upper bound on the width and height handed to SDL.
    static constexpr int kMaxSide = 8192;
    SdlGameWindow(SDL_Window* w, SdlGameWindow** slot) : m_window(w), m_slot(slot) { *slot = this; }
    ~SdlGameWindow() override {
        if (*m_slot == this) *m_slot = nullptr;
        if (m_cursor) SDL_FreeCursor(m_cursor);
        SDL_DestroyWindow(m_window);
    }
    void* native_handle() const override { return m_window; }
    // pump uses this id to route window events to this window.
    uint32_t id() const { return SDL_GetWindowID(m_window); }
    SDL_Window* sdl_window() const { return m_window; }
    // Records the last request; the window state is never read back from SDL.
    void set_visible(bool on) override {
        if (on)
            SDL_ShowWindow(m_window);
        else
            SDL_HideWindow(m_window);
        m_visible = on;
    }
    bool visible() const override { return m_visible; }
    void set_style(bool border, bool, bool sizeable, bool topmost) override {
        // SDL offers no separate control of the caption buttons; a window
        // without a border has none anyway.
        SDL_SetWindowBordered(m_window, border ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(m_window, sizeable ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowAlwaysOnTop(m_window, topmost ? SDL_TRUE : SDL_FALSE);
    }
    void set_fullscreen(bool on) override {
        if (on) {
            // The window covers its display by itself first: without a window
            // manager nobody honours the full-screen request below, and the
            // window would stay as small as it was.
            SDL_Rect b;
            // A negative display index, which signals an error, falls back to display 0.
            if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(m_window), 0), &b) == 0) {
                SDL_SetWindowBordered(m_window, SDL_FALSE);
                // Clears any minimum size set earlier, so a minimum larger than the display cannot
                // block the resize to the display bounds.
                SDL_SetWindowMinimumSize(m_window, 0, 0);
                SDL_SetWindowPosition(m_window, b.x, b.y);
                SDL_SetWindowSize(m_window, b.w, b.h);
            }
        }
        SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    void set_client_rect(const WindowRect& r) override {
        // A game's wild sizes must not reach the window system: X11 takes 16-bit
        // coordinates and the software rasteriser fails on windows of gigabytes.
        SDL_SetWindowSize(m_window, std::clamp(r.w, 1, kMaxSide), std::clamp(r.h, 1, kMaxSide));
        // Positions are clamped too: an x of 100000 becomes 16384, and any size below 1 becomes 1.
        SDL_SetWindowPosition(m_window, std::clamp(r.x, -16384, 16384),
                              std::clamp(r.y, -16384, 16384));
    }
    // Read back from SDL, so after clamping these can differ from what the game asked for.
    WindowRect client_rect() const override {
        WindowRect r;
        SDL_GetWindowPosition(m_window, &r.x, &r.y);
        SDL_GetWindowSize(m_window, &r.w, &r.h);
        return r;
    }
    void set_min_client_size(int w, int h) override {
        SDL_SetWindowMinimumSize(m_window, std::clamp(w, 0, kMaxSide), std::clamp(h, 0, kMaxSide));
    }
    // The raw title is compared, so repeating the same title skips both the conversion and the SDL
    // call.
    void set_title(const std::string& text) override {
        if (text == m_title) return;
        m_title = text;
        SDL_SetWindowTitle(m_window, utf8_from_latin1(text).c_str());
    }
    // -1 hides the cursor and keeps its shape. Any other number creates a fresh system cursor and
    // sets it before the old one is freed, so SDL never holds a freed cursor. If creation fails,
    // the previous cursor stays.
    void set_cursor(int cursor) override {
        SDL_ShowCursor(cursor == -1 ? SDL_DISABLE : SDL_ENABLE);
        if (cursor == -1) return;
        SDL_Cursor* c = SDL_CreateSystemCursor(system_cursor(cursor));
        if (!c) return;
        SDL_SetCursor(c);
        if (m_cursor) SDL_FreeCursor(m_cursor);
        m_cursor = c;
    }
    // Global, screen-relative coordinates.
    void mouse_position(int& x, int& y) const override { SDL_GetGlobalMouseState(&x, &y); }
    void move_mouse(int x, int y) override {
        // When the global warp fails, the target is converted to window-relative coordinates. With
        // the window at (100,50), a target of (300,200) warps to (200,150).
        if (SDL_WarpMouseGlobal(x, y) != 0) {
            const WindowRect r = client_rect();
            SDL_WarpMouseInWindow(m_window, x - r.x, y - r.y);
        }
    }
    // pump calls this when the game window is exposed or resized.
    void repaint() {
        if (m_repaint) m_repaint();
    }

private:
    SDL_Window* m_window;
    SdlGameWindow** m_slot;  // the window system's pointer to this window
    SDL_Cursor* m_cursor = nullptr;
    bool m_visible = false;
    std::string m_title;
};

// Owns the UI host and the game-window slot. Its destructor shuts SDL down, so every SDL window
// and texture must be gone before it is destroyed.
class SdlWindowSystem : public IWindowSystem {
public:
    SdlWindowSystem() {
        // Lets the UI host run the loop in modal mode, so game input is dropped while a dialog
        // waits.
        m_ui.pump_modal = [this] { pump(true); };
        // Does nothing when no game window exists.
        m_ui.focus_game = [this] {
            if (!m_game) return;
            auto* w = static_cast<SDL_Window*>(m_game->native_handle());
            SDL_RaiseWindow(w);
            SDL_SetWindowInputFocus(w);
        };
    }
    ~SdlWindowSystem() override { SDL_Quit(); }
    UiHost& ui() { return m_ui; }
    bool headless() const override { return false; }
    void process_messages() override { pump(false); }
    // Events of the game's own windows go to them; while one of them is
    // modal the game only repaints and its input is dropped.
    void pump(bool modal) {
        // Drains every pending event, then renders the UI windows once.
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // The UI windows get first claim; an event they take reaches neither the game window
            // nor the input sink.
            if (m_ui.take_event(e)) continue;
            // Only exposure and size changes of the game window trigger a repaint; the event still
            // falls through to input translation below.
            if (m_game && e.type == SDL_WINDOWEVENT && e.window.windowID == m_game->id()) {
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        m_game->repaint();
                        break;
                    default:
                        break;
                }
            }
            // With no sink, or while modal, the event ends here, after repaint handling.
            if (!m_input_sink || modal) continue;
            if (auto in = translate(e)) m_input_sink->on_input(*in);
            // Keys that type a control character have no text event of their own.
            if (e.type == SDL_KEYDOWN) {
                int ch = 0;
                switch (e.key.keysym.scancode) {
                    case SDL_SCANCODE_BACKSPACE:
                        ch = 8;
                        break;
                    case SDL_SCANCODE_TAB:
                        ch = 9;
                        break;
                    case SDL_SCANCODE_RETURN:
                    case SDL_SCANCODE_KP_ENTER:
                        ch = 13;
                        break;
                    case SDL_SCANCODE_ESCAPE:
                        ch = 27;
                        break;
                    default:
                        break;
                }
                // A key such as Return therefore yields a KeyDown followed by Char 13.
                if (ch) m_input_sink->on_input({InputEvent::Kind::Char, ch});
            } else if (e.type == SDL_TEXTINPUT) {
                // A typed character above 255 yields no Char event.
                for (int c : latin1_from_utf8(e.text.text))
                    m_input_sink->on_input({InputEvent::Kind::Char, c});
            }
        }
        m_ui.render_all();
    }
    // n is the length of SDL's key-state array and is passed along so lookups can stay within it.
    bool key_down_now(int code) const override {
        int n = 0;
        const Uint8* state = SDL_GetKeyboardState(&n);
        return virtual_key_down(code, state, n, numlock_on());
    }
    bool numlock_on() const override { return (SDL_GetModState() & KMOD_NUM) != 0; }
    // 0 when no game window exists.
    uint64_t game_window_handle() const override {
        return m_game ? sdl_window_system_handle(m_game->sdl_window()) : 0;
    }
    // All three queries use display 0's desktop mode, with fallbacks of 1024×768 and 60 Hz.
    int screen_width() const override {
        SDL_DisplayMode m;
        return SDL_GetDesktopDisplayMode(0, &m) == 0 ? m.w : 1024;
    }
    int screen_height() const override {
        SDL_DisplayMode m;
        return SDL_GetDesktopDisplayMode(0, &m) == 0 ? m.h : 768;
    }
    std::unique_ptr<ILoadWindow> create_load_window(const LoadWindowSpec& desc) override {
        return std::make_unique<SdlLoadWindow>(desc, screen_width(), screen_height());
    }
    // The window starts 8×8, hidden and centred, and device_flags are added to its creation flags.
    // On failure, SDL's error text is returned through error when one is given.
    std::unique_ptr<IGameWindow> create_game_window(uint32_t device_flags,
                                                    std::string* error) override {
        SDL_Window* w = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 8, 8,
                                         SDL_WINDOW_HIDDEN | device_flags);
        if (!w) {
            if (error) *error = SDL_GetError();
            return nullptr;
        }
        // The window gets the address of m_game so it can register and unregister itself.
        return std::make_unique<SdlGameWindow>(w, &m_game);
    }
    int screen_frequency() const override {
        SDL_DisplayMode m;
        return SDL_GetDesktopDisplayMode(0, &m) == 0 && m.refresh_rate > 0 ? m.refresh_rate : 60;
    }

private:
    SdlGameWindow* m_game = nullptr;  // owned by the runner; clears this when it goes
    UiHost m_ui;
};

}  // namespace

namespace {
// Builds a platform without SDL. Dialogs answer from the given list, the clock is virtual, and the
// clipboard and audio live in memory; no joysticks are created. The console comes first because
// later parts keep a pointer or reference to it.
std::unique_ptr<Platform> headless_platform(std::vector<std::string> answers, std::string prefix,
                                            const std::string& soundfont = {}) {
    auto p = std::make_unique<Platform>();
    p->m_console = std::make_unique<StdConsole>();
    auto dialogs =
        std::make_unique<HeadlessDialogs>(*p->m_console, std::move(answers), std::move(prefix));
    p->m_dialog_windows = create_headless_dialog_windows(*dialogs);
    p->m_dialogs = std::move(dialogs);
    p->m_windows = std::make_unique<HeadlessWindowSystem>();
    p->m_clock = std::make_unique<VirtualClock>();
    p->m_libraries = create_dynamic_libraries();
    p->m_registry = create_registry_store(registry_store_path(), p->m_console.get());
    p->m_files = create_file_system();
    p->m_programs = create_programs(true, p->m_console.get());
    p->m_clipboard = create_memory_clipboard();
    p->m_headless = true;
    p->m_audio =
        create_audio({.in_memory = true, .console = p->m_console.get(), .soundfont = soundfont});
    return p;
}
}  // namespace

// Runs with no message prefix and no soundfont.
std::unique_ptr<Platform> create_headless_platform(std::vector<std::string> answers) {
    return headless_platform(std::move(answers), {});
}

// The answers file is read first, even for a windowed run, and a headless run returns before any
// display check. The environment is checked before SDL_Init so a machine without a display gets a
// plain message.
std::unique_ptr<Platform> create_platform(const PlatformOptions& opts, std::string* error) {
    std::vector<std::string> answers;
    if (!opts.answers_file.empty() && !read_answers_file(opts.answers_file, answers)) {
        if (error) *error = "cannot read the answers file " + opts.answers_file;
        return nullptr;
    }
    if (opts.headless)
        return headless_platform(std::move(answers), opts.message_prefix, opts.soundfont);
    const char* x11 = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    // A variable set to an empty string counts as unset.
    if (!(x11 && *x11) && !(wl && *wl)) {
        if (error)
            *error =
                "no display (DISPLAY and WAYLAND_DISPLAY are unset); use --headless to run without "
                "a window";
        return nullptr;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        if (error)
            *error = std::string("cannot open the display: ") + SDL_GetError() +
                     "; use --headless to run without a window";
        return nullptr;
    }
    // The console is made before the parts that hold it: dialogs, registry, programs, audio and
    // dialog windows.
    auto p = std::make_unique<Platform>();
    p->m_console = std::make_unique<StdConsole>();
    p->m_dialogs = std::make_unique<SdlDialogs>(*p->m_console, opts.message_prefix);
    auto windows = std::make_unique<SdlWindowSystem>();
    // Taken before the window system moves into the platform. The UI host lives inside that
    // object, which does not move, so the reference stays valid.
    UiHost& ui = windows->ui();
    p->m_windows = std::move(windows);
    p->m_clock = std::make_unique<RealClock>();
    p->m_joysticks = create_sdl_joysticks();
    p->m_libraries = create_dynamic_libraries();
    p->m_registry = create_registry_store(registry_store_path(), p->m_console.get());
    p->m_files = create_file_system();
    p->m_programs = create_programs(false, p->m_console.get());
    p->m_clipboard = create_sdl_clipboard();
    p->m_audio = create_audio(
        {.in_memory = false, .console = p->m_console.get(), .soundfont = opts.soundfont});
    // Made last because the dialog windows need the audio created just above.
    p->m_dialog_windows =
        create_imgui_dialog_windows(ui, *p->m_console, opts.message_prefix, p->m_audio.get());
    p->m_headless = false;
    return p;
}

}  // namespace kx
