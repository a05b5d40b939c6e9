// The game's windows drawn with Dear ImGui, each in an SDL window of its own
// over the game window (see imgui_windows.h).
#include "platform/imgui_windows.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "platform/code_page.h"
#include "platform/headless.h"
#include "platform/keymap.h"
#include "platform/system_font.h"
#include "platform/video_player.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// --- text --------------------------------------------------------------

std::string utf8_of(std::string_view s) {
    // Each byte of the game's 8-bit text is mapped through the code page to a Unicode code point
    // and appended as UTF-8, so every input byte yields one character; an empty view gives an
    // empty string.
    std::string out;
    for (unsigned char c : s) append_utf8(out, western_to_unicode(c));
    return out;
}

// Typed UTF-8 as the game's 8-bit text: characters the code page lacks are dropped.
std::string western_of(const char* s) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    // Walks the NUL-terminated UTF-8 string one sequence at a time; for example "é" arrives as C3
    // A9, the lead byte keeps its low five bits (0x03), and the continuation byte makes (0x03 <<
    // 6) | 0x29 = 0xE9.
    while (*p) {
        uint32_t cp = *p;
        int extra = 0;
        // The lead byte decides how many continuation bytes follow (three, two or one) and how
        // many of its own bits belong to the code point.
        if (cp >= 0xF0) {
            cp &= 0x07;
            extra = 3;
        } else if (cp >= 0xE0) {
            cp &= 0x0F;
            extra = 2;
        } else if (cp >= 0xC0) {
            cp &= 0x1F;
            extra = 1;
        } else if (cp >= 0x80) {
            ++p;
            continue;
        }
        ++p;
        // Reading stops early at a byte that is not of the form 10xxxxxx, so a cut-short sequence
        // leaves that byte to be read as the next lead.
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) cp = (cp << 6) | (*p & 0x3F);
        // Reverse lookup over all 256 bytes, taking the first whose code-page character equals the
        // code point; the test keeps printable characters from landing on bytes 0–31, which are
        // chosen only for code points below 32. When no byte matches, the character is dropped.
        for (int b = 0; b < 256; ++b)
            if (western_to_unicode(static_cast<uint8_t>(b)) == cp && (b >= 32 || cp < 32)) {
                out += static_cast<char>(b);
                break;
            }
    }
    return out;
}

// Game colours keep red in the low byte, then green, then blue (0x00BBGGRR), so 0x0000FF is pure
// red; the top byte is ignored and alpha comes from the argument.
ImU32 colour_of(uint32_t game, int alpha = 255) {
    return IM_COL32(game & 0xFF, (game >> 8) & 0xFF, (game >> 16) & 0xFF, alpha);
}
ImVec4 colour4(uint32_t game) {
    return ImGui::ColorConvertU32ToFloat4(colour_of(game));
}

// Gives the SDL window ID an event is addressed to, or 0 for event types that carry none, which
// take_event then leaves to the caller.
uint32_t event_window(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
            return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return e.key.windowID;
        case SDL_TEXTINPUT:
            return e.text.windowID;
        case SDL_TEXTEDITING:
            return e.edit.windowID;
        case SDL_MOUSEMOTION:
            return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.windowID;
        case SDL_MOUSEWHEEL:
            return e.wheel.windowID;
        default:
            return 0;
    }
}

// Every character a page of any Western, Central European, Greek or
// Cyrillic text needs, and the code page's punctuation.
const ImWchar kRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000,
                           0x206F, 0x20AC, 0x20AC, 0x2122, 0x2122, 0};

}  // namespace

// --- one window --------------------------------------------------------

struct KeyPress {
    // vk is the virtual-key code from the scancode mapping; alt and ctrl are the modifier states
    // read when the key went down.
    int vk = 0;
    bool alt = false, ctrl = false;
};

// Each instance owns one SDL window with its own OpenGL context and its own ImGui context, so any
// call that touches GL or ImGui state must first make this window's contexts current through
// use().
class UiWindow {
public:
    // border false makes the window borderless, topmost keeps it above other windows, and
    // resizable lets the user resize it.
    struct Style {
        bool border = true, topmost = false, resizable = false;
    };
    UiWindow(UiHost& host, const std::string& title, Box rect, Style style) : m_host(host) {
        // These attributes must be set before the context is created; they ask for a 3.3 core
        // profile to match the "#version 330 core" shader string given to the OpenGL3 backend
        // below.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // The window starts hidden so callers can resize and place it before show() makes it
        // visible.
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
        if (!style.border) flags |= SDL_WINDOW_BORDERLESS;
        if (style.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (style.resizable) flags |= SDL_WINDOW_RESIZABLE;
        // Width and height are kept at least 1 pixel, and the game-encoded title is converted to
        // UTF-8 for SDL.
        m_window = SDL_CreateWindow(utf8_of(title).c_str(), rect.x, rect.y, std::max(rect.w, 1),
                                    std::max(rect.h, 1), flags);
        // On any failure m_ok stays false and the window is never added to the host; callers check
        // ok(), and the destructor's remove() then erases nothing.
        if (!m_window) return;
        // The current context is saved so that building a window while another window or the game
        // is mid-render can put that context back afterwards.
        SDL_GLContext previous = SDL_GL_GetCurrentContext();
        SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
        m_gl = SDL_GL_CreateContext(m_window);
        if (!m_gl) return;
        SDL_GL_MakeCurrent(m_window, m_gl);
        // A swap interval of 0 means swapping does not wait for vertical sync; the modal loop
        // paces itself with SDL_Delay instead.
        SDL_GL_SetSwapInterval(0);
        m_context = ImGui::CreateContext();
        ImGui::SetCurrentContext(m_context);
        ImGuiIO& io = ImGui::GetIO();
        // With both file names null, ImGui writes no settings or log files.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui::StyleColorsLight();
        ImGui::GetStyle().WindowRounding = 0;
        ImGui_ImplSDL2_InitForOpenGL(m_window, m_gl);
        ImGui_ImplOpenGL3_Init("#version 330 core");
        m_ok = true;
        // The previous context is restored only when both parts were set; otherwise the new
        // context is left current.
        if (previous && previous_window) SDL_GL_MakeCurrent(previous_window, previous);
        // Registration happens only after every step succeeded, so take_event and render_all see
        // only usable windows.
        host.add(this);
    }
    // The window unregisters first so no event or frame reaches it during teardown, then makes its
    // own GL context current so its textures and the backends are released in the context that
    // created them.
    ~UiWindow() {
        m_host.remove(this);
        if (m_gl) {
            SDL_GL_MakeCurrent(m_window, m_gl);
            for (GLuint t : m_textures) glDeleteTextures(1, &t);
            if (m_context) {
                ImGui::SetCurrentContext(m_context);
                ImGui_ImplOpenGL3_Shutdown();
                ImGui_ImplSDL2_Shutdown();
                ImGui::DestroyContext(m_context);
            }
            SDL_GL_MakeCurrent(m_window, nullptr);
            SDL_GL_DeleteContext(m_gl);
        }
        if (m_window) SDL_DestroyWindow(m_window);
    }
    // Copying is disabled because the object owns raw SDL, GL and ImGui handles and the host
    // stores its address.
    UiWindow(const UiWindow&) = delete;
    UiWindow& operator=(const UiWindow&) = delete;

    bool ok() const { return m_ok; }
    // A window that failed to open reports 0, which take_event never matches because it returns
    // early on 0.
    uint32_t id() const { return m_window ? SDL_GetWindowID(m_window) : 0; }
    SDL_Window* sdl() const { return m_window; }

    void use() {
        SDL_GL_MakeCurrent(m_window, m_gl);
        ImGui::SetCurrentContext(m_context);
    }

    // A font for the window; fonts are added before the first frame.
    ImFont* font(const DialogFont& f, double scale = 1.0) {
        use();
        const int px = std::max(1, static_cast<int>(std::lround(f.size * 96.0 / 72.0 * scale)));
        const std::string key =
            f.name + "|" + std::to_string(px) + (f.bold ? "b" : "") + (f.italic ? "i" : "");
        if (auto it = m_fonts.find(key); it != m_fonts.end()) return it->second;
        ImFont* font = nullptr;
        // When the system font lookup gives a file, that file is loaded at the pixel size with the
        // glyph ranges in kRanges; otherwise ImGui's built-in font is added at that size.
        if (auto sys = open_system_font(f.name, 12, f.bold, f.italic);
            sys && !sys->file().empty()) {
            ImFontConfig cfg;
            cfg.OversampleH = 2;
            font = ImGui::GetIO().Fonts->AddFontFromFileTTF(sys->file().c_str(),
                                                            static_cast<float>(px), &cfg, kRanges);
        }
        if (!font) {
            ImFontConfig cfg;
            cfg.SizePixels = static_cast<float>(px);
            font = ImGui::GetIO().Fonts->AddFontDefault(&cfg);
        }
        m_fonts[key] = font;
        return font;
    }
    // Builds the font atlas once every font() request for the window has been made; each dialog
    // calls it after its fonts and before the window's first frame.
    void build_fonts() {
        use();
        ImGui::GetIO().Fonts->Build();
    }

    // An empty picture gives a null texture, which the draw code skips. Pixels are read as
    // 0xAARRGGBB and unpacked into R, G, B, A bytes for GL.
    ImTextureID texture(const DialogPicture& p, std::optional<uint32_t> key = std::nullopt) {
        if (p.empty()) return nullptr;
        use();
        std::vector<uint8_t> rgba(p.pixels.size() * 4);
        for (size_t i = 0; i < p.pixels.size(); ++i) {
            const uint32_t c = p.pixels[i];
            rgba[4 * i] = (c >> 16) & 0xFF;
            rgba[4 * i + 1] = (c >> 8) & 0xFF;
            rgba[4 * i + 2] = c & 0xFF;
            // The pixel's colour is rebuilt in the game's 0x00BBGGRR order to compare with the
            // key; for example 0xFFFF0000 becomes 0x0000FF, game red, and a match gets alpha 0.
            const uint32_t rgb = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
            rgba[4 * i + 3] = key && rgb == *key ? 0 : (c >> 24) & 0xFF;
        }
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Alignment 1 lets rows of any width be uploaded from the tightly packed buffer.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
        // The texture is kept in m_textures and deleted with the window; the ImTextureID is just
        // the GL texture name cast to a pointer.
        m_textures.push_back(t);
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t));
    }
    // A texture filled again each frame (video).
    ImTextureID stream_texture(int w, int h, const uint8_t* rgb) {
        // The texture is created once on the first call and then reallocated and filled by
        // glTexImage2D on every call, so frames of any size can be passed; the same ID is returned
        // each time.
        use();
        if (!m_stream) {
            glGenTextures(1, &m_stream);
            m_textures.push_back(m_stream);
            glBindTexture(GL_TEXTURE_2D, m_stream);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glBindTexture(GL_TEXTURE_2D, m_stream);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(m_stream));
    }

    // Raising and focusing the window after showing it lets key and text events reach it at once.
    void show() {
        SDL_ShowWindow(m_window);
        SDL_RaiseWindow(m_window);
        SDL_SetWindowInputFocus(m_window);
    }

    // The event is this window's: keys are kept for the frame's own rules,
    // everything goes to ImGui.
    void handle(const SDL_Event& e) {
        // Key presses record the virtual key (using the NumLock state for the keypad) and the
        // current Alt and Ctrl state; typed text is converted to the game code page and appended;
        // clicks, close and focus loss only set flags that the draw function reads.
        use();
        if (e.type == SDL_KEYDOWN) {
            const SDL_Keymod mod = SDL_GetModState();
            m_keys.push_back(
                {virtual_key_from_scancode(e.key.keysym.scancode, (mod & KMOD_NUM) != 0),
                 (mod & KMOD_ALT) != 0, (mod & KMOD_CTRL) != 0});
        } else if (e.type == SDL_TEXTINPUT) {
            m_typed += western_of(e.text.text);
        } else if (e.type == SDL_MOUSEBUTTONDOWN) {
            m_clicked = true;
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            m_close = true;
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            m_focus_lost = true;
        }
        // Every event is still passed to the ImGui backend, so widgets such as text fields and
        // buttons see the same input.
        ImGui_ImplSDL2_ProcessEvent(&e);
    }

    // One frame: draw runs between NewFrame and Render.
    void frame() {
        // Nothing is drawn for a window that failed to open, has no draw function yet, or was
        // hidden by its draw function.
        if (!m_ok || !m_draw || m_hidden) return;
        use();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        m_draw();
        // The per-frame input is cleared after draw has run, so each key, text and click is seen
        // by one draw call; m_close is not cleared here and stays set until a draw function clears
        // it itself.
        m_keys.clear();
        m_typed.clear();
        m_clicked = m_focus_lost = false;
        ImGui::Render();
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        glViewport(0, 0, w, h);
        // The clear colour only shows where the ImGui window does not cover the drawable, black by
        // default.
        const ImVec4 c = m_clear;
        glClearColor(c.x, c.y, c.z, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(m_window);
    }

    // A window that fills the SDL window, without decoration.
    static bool begin_full(const char* name, ImVec4 bg) {
        // Sizes an ImGui window to the whole SDL window with no padding or border; the style
        // pushes are popped straight after Begin because they only matter while Begin runs.
        // Callers must call ImGui::End whatever this returns.
        const ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, bg);
        const bool open = ImGui::Begin(name, nullptr,
                                       ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoSavedSettings |
                                           ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
        return open;
    }

    // The dialog sets m_draw and reads the public input fields below from inside it on each frame.
    std::function<void()> m_draw;
    std::vector<KeyPress> m_keys;
    std::string m_typed;
    bool m_clicked = false, m_close = false, m_focus_lost = false;
    bool m_hidden = false;  // closed by the user; drawn no more
    ImVec4 m_clear{0, 0, 0, 1};

private:
    UiHost& m_host;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_gl = nullptr;
    ImGuiContext* m_context = nullptr;
    bool m_ok = false;
    // Maps the key built in font() to the ImFont added to this window's atlas.
    std::map<std::string, ImFont*> m_fonts;
    std::vector<GLuint> m_textures;
    // Zero until stream_texture first creates the texture.
    GLuint m_stream = 0;
};

bool UiHost::take_event(const SDL_Event& e) {
    // The event goes to the registered window whose SDL ID matches; false means it belongs to none
    // of them, such as the game window, and the caller handles it.
    const uint32_t id = event_window(e);
    if (!id) return false;
    for (UiWindow* w : m_windows)
        if (w->id() == id) {
            w->handle(e);
            return true;
        }
    return false;
}

void UiHost::render_all() {
    // A frame may open or close windows: iterate over a copy.
    const std::vector<UiWindow*> now = m_windows;
    // A window removed during an earlier window's frame is skipped by the search; one added during
    // the loop is first drawn on the next call.
    for (UiWindow* w : now)
        if (std::find(m_windows.begin(), m_windows.end(), w) != m_windows.end()) w->frame();
}

void UiHost::remove(UiWindow* w) {
    // Erases every copy of the pointer; removing an unregistered window changes nothing.
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), w), m_windows.end());
}

namespace {

// --- rich text ---------------------------------------------------------

struct Word {
    ImFont* font;
    float size;
    ImU32 colour;
    bool underline, strike;
    std::string text;  // a word with its trailing blank, a tab or a line break
    // pos is relative to the top-left of the view; extent is the advance width by the font size.
    ImVec2 pos, extent;
    size_t index;  // in reading order
};

// Lays out and draws a page; words can be selected by dragging and copied
// with Ctrl+C (Ctrl+A selects the whole page).
class RichView {
public:
    // Every run's font is requested here so all of them are added before the window builds its
    // atlas; the view keeps a reference to t, which must outlive it.
    RichView(UiWindow& w, const RichText& t) : m_text(t) {
        for (const TextParagraph& p : t.paragraphs)
            for (const TextRun& r : p.runs) font_for(w, r);
    }

    void draw(UiWindow& w, float width, ImU32 default_colour) {
        // Layout is cached by width; a press inside the window starts a selection at the word
        // under the mouse, holding the button moves the other end, and releasing it stops the
        // drag.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        layout(w, width);
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const bool hovered = ImGui::IsWindowHovered();
        if (hovered && ImGui::IsMouseClicked(0)) {
            m_sel_a = m_sel_b = hit(ImVec2(mouse.x - origin.x, mouse.y - origin.y));
            m_dragging = true;
        }
        if (m_dragging && ImGui::IsMouseDown(0))
            m_sel_b = hit(ImVec2(mouse.x - origin.x, mouse.y - origin.y));
        if (!ImGui::IsMouseDown(0)) m_dragging = false;
        // lo and hi are inclusive word indices in reading order, whichever end was set first.
        const size_t lo = std::min(m_sel_a, m_sel_b), hi = std::max(m_sel_a, m_sel_b);
        for (const Word& wd : m_words) {
            const ImVec2 p(origin.x + wd.pos.x, origin.y + wd.pos.y);
            // Highlight is drawn only once a selection exists; m_has_sel is set after the words
            // are drawn, so a fresh selection shows from the next frame.
            if (m_has_sel && wd.index >= lo && wd.index <= hi)
                dl->AddRectFilled(p, ImVec2(p.x + wd.extent.x, p.y + wd.extent.y),
                                  IM_COL32(120, 160, 230, 140));
            // A run colour of 0 means none was given, so the caller's default colour is used.
            const ImU32 col = wd.colour ? wd.colour : default_colour;
            dl->AddText(wd.font, wd.size, p, col, wd.text.c_str());
            // Underline sits at the bottom of the word's box (top plus font size); strike-through
            // is drawn at 55% of the size.
            const float base = p.y + wd.size;
            if (wd.underline) dl->AddLine(ImVec2(p.x, base), ImVec2(p.x + wd.extent.x, base), col);
            if (wd.strike)
                dl->AddLine(ImVec2(p.x, p.y + wd.size * 0.55f),
                            ImVec2(p.x + wd.extent.x, p.y + wd.size * 0.55f), col);
        }
        // The Dummy reserves the laid-out height so the surrounding child window knows how far to
        // scroll.
        ImGui::Dummy(ImVec2(width, m_height));
        // A click alone also sets the flag through m_dragging, so it selects the single word under
        // the mouse; nothing clears the flag afterwards.
        if (m_sel_a != m_sel_b || m_dragging) m_has_sel = true;
        const ImGuiIO& io = ImGui::GetIO();
        if (io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A))) {
            m_sel_a = 0;
            m_sel_b = m_words.empty() ? 0 : m_words.size() - 1;
            m_has_sel = true;
        }
        // Copying joins the texts of the words in the range in reading order; a tab is copied as
        // the blank it was drawn as.
        if (io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C)) && m_has_sel) {
            std::string out;
            for (const Word& wd : m_words)
                if (wd.index >= lo && wd.index <= hi) out += wd.text;
            SDL_SetClipboardText(out.c_str());
        }
    }

private:
    ImFont* font_for(UiWindow& w, const TextRun& r) {
        // The run's point size is rounded to whole points before going through UiWindow::font, so
        // runs that round alike share a font.
        DialogFont f{r.font, static_cast<int32_t>(std::lround(r.size)), 0, r.bold, r.italic};
        return w.font(f);
    }

    void layout(UiWindow& w, float width) {
        // Layout runs again only when the width changes, or every frame while there are no words.
        if (width == m_width && !m_words.empty()) return;
        m_width = width;
        m_words.clear();
        float y = 0;
        size_t index = 0;
        for (const TextParagraph& p : m_text.paragraphs) {
            y += static_cast<float>(p.space_before);
            std::vector<Word> line;
            // A paragraph's first line starts at the left indent plus the first-line indent; later
            // lines start at the left indent alone (reset in flush).
            float x = static_cast<float>(p.left_indent + p.first_indent);
            const float right = width - static_cast<float>(p.right_indent);
            float line_h = 0;
            // flush places the collected line: centred and right-aligned lines are shifted by half
            // or all of the room left, a line wider than the room is not shifted left, and each
            // word's top is set so its box sits on the line's bottom.
            auto flush = [&](bool last) {
                float used = x, lh = line_h;
                // An empty line, such as a blank paragraph or two line breaks in a row, still
                // takes 16 px.
                if (line.empty()) lh = 16;
                float shift = 0;
                if (p.align == TextAlign::Centre) shift = (right - used) / 2;
                if (p.align == TextAlign::Right) shift = right - used;
                (void)last;
                for (Word& wd : line) {
                    wd.pos.x += std::max(shift, 0.0f);
                    // For example a 16-px font gives a line height of 16 × 1.15 = 18.4, so the
                    // word's top lands 2.4 px below the line's top.
                    wd.pos.y = y + lh - wd.size;
                    m_words.push_back(wd);
                }
                y += lh;
                line.clear();
                x = static_cast<float>(p.left_indent);
                line_h = 0;
            };
            for (const TextRun& r : p.runs) {
                ImFont* f = font_for(w, r);
                const float size = f->FontSize;
                size_t i = 0;
                // Text is cut into words: a line break or tab is a word of its own, otherwise
                // characters up to a blank, break or tab plus all trailing blanks; "a  b\n" gives
                // "a  ", "b" and "\n".
                while (i < r.text.size()) {
                    size_t j = i;
                    if (r.text[j] == '\n' || r.text[j] == '\t') {
                        ++j;
                    } else {
                        while (j < r.text.size() && r.text[j] != ' ' && r.text[j] != '\n' &&
                               r.text[j] != '\t')
                            ++j;
                        while (j < r.text.size() && r.text[j] == ' ') ++j;
                    }
                    Word wd{f,           size,     r.colour ? colour_of(r.colour) : 0,
                            r.underline, r.strike, r.text.substr(i, j - i),
                            {},          {},       index++};
                    i = j;
                    // A line break ends the current line and is not kept as a word, though it
                    // still used up one reading-order index.
                    if (wd.text == "\n") {
                        flush(false);
                        continue;
                    }
                    float adv;
                    // A tab advances to the next multiple of 48 px and is drawn as a blank; at x =
                    // 50 it advances 46 px to 96, and at x = 48 it advances a full 48 to 96.
                    if (wd.text == "\t") {
                        const float stop = 48;
                        adv = (std::floor(x / stop) + 1) * stop - x;
                        wd.text = " ";
                    } else {
                        adv = f->CalcTextSizeA(size, FLT_MAX, 0, wd.text.c_str()).x;
                    }
                    // The line is wrapped before a word that would pass the right margin, unless
                    // the line is empty, so one word wider than the room stays on a line of its
                    // own; trailing blanks count toward the width.
                    if (x + adv > right && !line.empty()) flush(false);
                    wd.pos.x = x;
                    wd.extent = ImVec2(adv, size);
                    x += adv;
                    // Line height is 1.15 times the largest font size on the line.
                    line_h = std::max(line_h, size * 1.15f);
                    line.push_back(wd);
                }
            }
            // Each paragraph ends with a flush, so even an empty paragraph takes a line of height.
            flush(true);
            y += static_cast<float>(p.space_after);
        }
        m_height = y;
    }

    size_t hit(ImVec2 p) const {
        // Words are in reading order; the scan stops at the first word whose top is below the
        // point, and keeps the last earlier word that lies wholly above the point or starts at or
        // left of its x. Pointing past a line's end picks that line's last word; pointing above
        // the page gives 0.
        size_t best = 0;
        for (const Word& wd : m_words) {
            if (wd.pos.y > p.y) break;
            if (wd.pos.y + wd.extent.y < p.y || wd.pos.x <= p.x) best = wd.index;
        }
        return best;
    }

    const RichText& m_text;
    std::vector<Word> m_words;
    // A width of -1 makes the first draw always lay out.
    float m_width = -1, m_height = 0;
    size_t m_sel_a = 0, m_sel_b = 0;
    bool m_dragging = false, m_has_sel = false;
};

Box centred_box(int w, int h) {
    // The box is centred on the first display's desktop mode, using 1024×768 when the mode cannot
    // be read; a box larger than the screen gets negative coordinates.
    SDL_DisplayMode m;
    const int sw = SDL_GetDesktopDisplayMode(0, &m) == 0 ? m.w : 1024;
    const int sh = SDL_GetDesktopDisplayMode(0, &m) == 0 ? m.h : 768;
    return {(sw - w) / 2, (sh - h) / 2, w, h};
}

bool pressed(const UiWindow& w, int vk) {
    // True when any key pressed since the last frame has that code, whatever the modifiers.
    for (const KeyPress& k : w.m_keys)
        if (k.vk == vk) return true;
    return false;
}

// --- the windows -------------------------------------------------------

class ImGuiDialogWindows : public IDialogWindows {
public:
    ImGuiDialogWindows(UiHost& host, IConsole& console, std::string prefix, IAudio* audio)
        : m_host(host), m_console(console), m_prefix(std::move(prefix)), m_audio(audio) {}

    MessageResult message_window(const MessageWindowSpec& desc) override;
    int menu(const MenuSpec& desc) override;
    std::optional<uint32_t> choose_colour(uint32_t start) override;
    std::optional<std::string> choose_file(const FileChooserSpec& desc) override;
    std::optional<std::string> choose_folder(const std::string& caption,
                                             const std::string& start) override;
    std::optional<std::string> ask(const std::string& caption, const std::string& prompt,
                                   const std::string& start) override;
    void splash(const SplashSpec& desc) override;
    std::string score_window(const ScoreWindowSpec& desc) override;
    void info_window(const InfoWindowSpec& desc) override;
    std::unique_ptr<IDebugWindow> create_debug_window() override;

    UiHost& host() { return m_host; }
    // Each dialog's text is also written as one line to the console's error stream, built from the
    // prefix and the text.
    void echo(std::string_view text) { m_console.err_line(dialog_echo_text(m_prefix, {}, text)); }
    // Pumps until done is set or the window goes.
    void run_modal(UiWindow& w, const bool& done) {
        // The window is shown, then the host's pump_modal runs with an 8 ms pause until the draw
        // function sets done, so the loop turns at most about 125 times a second; if pump_modal is
        // unset the loop never runs. Afterwards the window is hidden and, if set, focus_game is
        // called.
        w.show();
        while (!done && m_host.pump_modal) {
            m_host.pump_modal();
            SDL_Delay(8);
        }
        SDL_HideWindow(w.sdl());
        if (m_host.focus_game) m_host.focus_game();
    }

private:
    std::optional<std::string> chooser(bool save, bool folders, const std::string& caption,
                                       std::string filter, std::string name, std::string folder);

    UiHost& m_host;
    IConsole& m_console;
    std::string m_prefix;
    IAudio* m_audio;
    // The info window and its view outlive info_window() when it is not modal; m_info_spec is the
    // copy whose text the view references.
    std::unique_ptr<UiWindow> m_info;
    std::unique_ptr<RichView> m_info_view;
    InfoWindowSpec m_info_spec;
};

MessageResult ImGuiDialogWindows::message_window(const MessageWindowSpec& desc) {
    echo(desc.text);
    // The defaults stand when the window cannot open or is closed: button 0 and the edit text as
    // given.
    MessageResult result{0, desc.edit_text};
    // The window starts at 320×140 and is resized once the layout is known.
    UiWindow w(m_host, desc.caption.empty() ? "Message" : desc.caption, {0, 0, 320, 140},
               {desc.border, true, false});
    if (!w.ok()) return result;
    ImFont* text_font = w.font(desc.text_font);
    ImFont* button_font = w.font(desc.button_font);
    ImFont* input_font = w.font(desc.input_font);
    w.build_fonts();
    const std::string text = utf8_of(desc.text);
    // The label's height is measured with the text wrapped at the label width, so the layout can
    // size the window to the wrapped text.
    const float label_h = text_font
                              ->CalcTextSizeA(text_font->FontSize, FLT_MAX,
                                              static_cast<float>(desc.label_width), text.c_str())
                              .y;
    // The edit field's height is the font size plus 3 px of frame padding above and below plus 2,
    // matching the padding pushed at the field; a 16-px font gives 24.
    const int edit_h = static_cast<int>(input_font->FontSize + 2 * 3 + 2);
    const MessageLayout l = desc.layout(static_cast<int>(std::ceil(label_h)), edit_h);
    Box at = centred_box(l.client_w, l.client_h);
    // A given position replaces the centred one.
    if (desc.position) {
        at.x = desc.position->first;
        at.y = desc.position->second;
    }
    SDL_SetWindowSize(w.sdl(), std::max(l.client_w, 1), std::max(l.client_h, 1));
    SDL_SetWindowPosition(w.sdl(), at.x, at.y);
    // Opacity is changed only when alpha is below 255.
    if (desc.alpha < 255) SDL_SetWindowOpacity(w.sdl(), static_cast<float>(desc.alpha) / 255.0f);
    const ImTextureID back = w.texture(desc.background, desc.transparent_colour);
    std::array<ImTextureID, 3> pics{};
    // Three pictures serve the normal, hovered and pressed states; with button_transparent, each
    // picture's last pixel, converted to game colour order, becomes its transparent colour.
    for (size_t k = 0; k < 3; ++k)
        pics[k] = w.texture(
            desc.button_pictures[k],
            desc.button_transparent && !desc.button_pictures[k].empty()
                ? std::optional<uint32_t>(((desc.button_pictures[k].pixels.back() >> 16) & 0xFF) |
                                          (desc.button_pictures[k].pixels.back() & 0xFF00) |
                                          ((desc.button_pictures[k].pixels.back() & 0xFF) << 16))
                : std::nullopt);
    std::string edit = utf8_of(desc.edit_text);
    edit.reserve(1024);
    // InputText edits a fixed, zero-filled 4096-byte buffer that starts with the UTF-8 edit text.
    std::vector<char> buffer(edit.begin(), edit.end());
    buffer.resize(4096, 0);
    bool done = false, first = true;
    w.m_draw = [&] {
        UiWindow::begin_full("##message", ImVec4(0, 0, 0, 1));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 o = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        if (back) dl->AddImage(back, o, ImVec2(o.x + size.x, o.y + size.y));
        ImGui::PushFont(text_font);
        // The label is placed at its layout box and wraps at the box's right edge.
        ImGui::SetCursorPos(ImVec2(static_cast<float>(l.label.x), static_cast<float>(l.label.y)));
        ImGui::PushTextWrapPos(static_cast<float>(l.label.x + l.label.w));
        ImGui::PushStyleColor(ImGuiCol_Text, colour4(desc.text_font.colour));
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        ImGui::PopFont();
        for (size_t k = 0; k < 3; ++k) {
            // A button with an empty caption is not shown at all.
            if (desc.captions[k].empty()) continue;
            const Box& b = l.buttons[k];
            ImGui::SetCursorPos(ImVec2(static_cast<float>(b.x), static_cast<float>(b.y)));
            ImGui::PushID(static_cast<int>(k));
            // An invisible button takes the clicks while its picture and caption are drawn over
            // its rectangle by hand; its size is kept at least 1 px.
            const bool clicked = ImGui::InvisibleButton(
                "b",
                ImVec2(static_cast<float>(std::max(b.w, 1)), static_cast<float>(std::max(b.h, 1))));
            const bool over = ImGui::IsItemHovered(), down = ImGui::IsItemActive();
            ImGui::PopID();
            const ImVec2 p0 = ImGui::GetItemRectMin(), p1 = ImGui::GetItemRectMax();
            // Pressed wins over hovered; a missing state picture just leaves that state undrawn.
            const ImTextureID pic = pics[down ? 2 : over ? 1 : 0];
            if (pic) dl->AddImage(pic, p0, p1);
            // The caption without its "&", the shortcut underlined.
            std::string cap;
            int mark = -1;
            const std::string& c = desc.captions[k];
            // For example "&Yes" gives "Yes" with the mark on the first character, "Save && Exit"
            // gives "Save & Exit" with no mark, and a final lone "&" is kept as text.
            for (size_t i = 0; i < c.size(); ++i) {
                if (c[i] == '&' && i + 1 < c.size()) {
                    if (c[i + 1] == '&') {
                        cap += '&';
                        ++i;
                        continue;
                    }
                    mark = static_cast<int>(cap.size());
                    continue;
                }
                cap += c[i];
            }
            const std::string u = utf8_of(cap);
            const float fs = button_font->FontSize;
            const ImVec2 ts = button_font->CalcTextSizeA(fs, FLT_MAX, 0, u.c_str());
            // The caption is centred in the button and floored to whole pixels.
            const ImVec2 tp(std::floor(p0.x + (p1.x - p0.x - ts.x) / 2),
                            std::floor(p0.y + (p1.y - p0.y - ts.y) / 2));
            const ImU32 col = colour_of(over ? desc.mouse_colour : desc.button_font.colour);
            dl->AddText(button_font, fs, tp, col, u.c_str());
            // The underline runs under the marked character along the text's bottom; its start is
            // the width of the text before it, both measured in UTF-8.
            if (mark >= 0 && static_cast<size_t>(mark) < cap.size()) {
                const std::string before = utf8_of(cap.substr(0, static_cast<size_t>(mark)));
                const std::string ch = utf8_of(cap.substr(static_cast<size_t>(mark), 1));
                const float x0 =
                    tp.x + button_font->CalcTextSizeA(fs, FLT_MAX, 0, before.c_str()).x;
                const float x1 = x0 + button_font->CalcTextSizeA(fs, FLT_MAX, 0, ch.c_str()).x;
                dl->AddLine(ImVec2(x0, tp.y + ts.y), ImVec2(x1, tp.y + ts.y), col);
            }
            if (clicked) {
                // Clicked buttons report their 1-based position.
                result.button = static_cast<int>(k) + 1;
                done = true;
            }
        }
        if (desc.edit) {
            ImGui::SetCursorPos(ImVec2(static_cast<float>(l.edit.x), static_cast<float>(l.edit.y)));
            ImGui::PushFont(input_font);
            ImGui::PushItemWidth(static_cast<float>(l.edit.w));
            ImGui::PushStyleColor(ImGuiCol_FrameBg, colour4(desc.input_colour));
            ImGui::PushStyleColor(ImGuiCol_Text, colour4(desc.input_font.colour));
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 3));
            // The edit field takes keyboard focus on the first frame only; AutoSelectAll selects
            // its text when it gets focus.
            if (first) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##edit", buffer.data(), buffer.size(),
                             ImGuiInputTextFlags_AutoSelectAll);
            ImGui::PopStyleVar();
            ImGui::PopStyleColor(2);
            ImGui::PopItemWidth();
            ImGui::PopFont();
        }
        ImGui::End();
        first = false;
        // Each key this frame goes to the spec's key_result, and the first non-negative result
        // ends the dialog with that button number; -1 means the key has no rule.
        for (const KeyPress& k : w.m_keys) {
            if (done) break;
            const int r = desc.key_result ? desc.key_result(k.vk, k.alt) : -1;
            if (r >= 0) {
                result.button = r;
                done = true;
            }
        }
        // Closing the window ends the dialog with whatever button number is already set, 0 unless
        // one was chosen.
        if (w.m_close) done = true;
    };
    run_modal(w, done);
    // The edited text is read back in the game code page whichever way the dialog ended.
    if (desc.edit) result.edit_text = western_of(buffer.data());
    return result;
}

int ImGuiDialogWindows::menu(const MenuSpec& desc) {
    // The menu opens at the given position or at the mouse pointer on screen, borderless and above
    // other windows.
    int x = 0, y = 0;
    if (desc.position) {
        x = desc.position->first;
        y = desc.position->second;
    } else {
        SDL_GetGlobalMouseState(&x, &y);
    }
    UiWindow w(m_host, "Menu", {x, y, 160, 40}, {false, true, false});
    if (!w.ok()) return -1;
    // Arial 9 pt, which is 12 px.
    ImFont* f = w.font({"Arial", 9, 0, false, false});
    w.build_fonts();
    // Width is at least 60 and grows to each item's text width plus 40; height starts at 6 and
    // adds 8 per "-" separator and the font size plus 8 per item.
    float width = 60, height = 6;
    std::vector<std::string> items;
    for (const std::string& it : desc.items) {
        items.push_back(utf8_of(it));
        if (it == "-") {
            height += 8;
        } else {
            width = std::max(
                width, f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, items.back().c_str()).x + 40);
            height += f->FontSize + 8;
        }
    }
    SDL_SetWindowSize(w.sdl(), static_cast<int>(width), static_cast<int>(height));
    int chosen = -1, hot = -1;
    bool done = false;
    auto step = [&](int dir) {
        // Moves the highlight by dir with wrap-around, skipping separators; with nothing
        // highlighted Down goes to the first item and Up to the last, and at most n steps are
        // tried, so a menu of only separators stops.
        const int n = static_cast<int>(items.size());
        for (int i = 0; i < n; ++i) {
            hot = ((hot < 0 && dir < 0 ? 0 : hot) + dir + n) % n;
            if (items[static_cast<size_t>(hot)] != "-") return;
        }
    };
    w.m_draw = [&] {
        UiWindow::begin_full("##menu", ImVec4(0.96f, 0.96f, 0.96f, 1));
        ImGui::PushFont(f);
        ImGui::SetCursorPos(ImVec2(4, 3));
        for (size_t i = 0; i < items.size(); ++i) {
            ImGui::SetCursorPosX(4);
            if (items[i] == "-") {
                ImGui::Separator();
                continue;
            }
            std::string label = items[i];
            if (desc.access_keys[i]) label += "  (" + std::string(1, desc.access_keys[i]) + ")";
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(items[i].c_str(), hot == static_cast<int>(i), 0,
                                  ImVec2(width - 8, 0))) {
                chosen = static_cast<int>(i);
                done = true;
            }
            // Hovering moves the highlight, so arrow keys continue from where the mouse was.
            if (ImGui::IsItemHovered()) hot = static_cast<int>(i);
            ImGui::PopID();
        }
        ImGui::PopFont();
        ImGui::End();
        // Keys use virtual-key codes: Escape (27) closes with no choice, Down (40) and Up (38)
        // move the highlight, Enter (13) picks it, and an item's access key picks that item;
        // access_keys must have an entry for every item.
        for (const KeyPress& k : w.m_keys) {
            if (k.vk == 27) done = true;
            if (k.vk == 40) step(1);
            if (k.vk == 38) step(-1);
            if (k.vk == 13 && hot >= 0) {
                chosen = hot;
                done = true;
            }
            for (size_t i = 0; i < items.size(); ++i)
                if (desc.access_keys[i] && k.vk == desc.access_keys[i]) {
                    chosen = static_cast<int>(i);
                    done = true;
                }
        }
        // Losing focus or closing the menu ends it, returning -1 unless an item was picked.
        if (w.m_focus_lost || w.m_close) done = true;
    };
    run_modal(w, done);
    return chosen;
}

std::optional<uint32_t> ImGuiDialogWindows::choose_colour(uint32_t start) {
    UiWindow w(m_host, "Color", centred_box(300, 330), {true, true, false});
    if (!w.ok()) return std::nullopt;
    // The starting colour is unpacked from game order into 0–1 floats for the picker.
    float rgb[3] = {static_cast<float>(start & 0xFF) / 255,
                    static_cast<float>((start >> 8) & 0xFF) / 255,
                    static_cast<float>((start >> 16) & 0xFF) / 255};
    bool done = false, ok = false;
    w.m_draw = [&] {
        UiWindow::begin_full("##colour", ImVec4(0.94f, 0.94f, 0.94f, 1));
        ImGui::SetCursorPos(ImVec2(10, 10));
        ImGui::PushItemWidth(280);
        ImGui::ColorPicker3("##pick", rgb, ImGuiColorEditFlags_DisplayRGB);
        ImGui::PopItemWidth();
        ImGui::SetCursorPos(ImVec2(120, 300));
        if (ImGui::Button("OK", ImVec2(80, 0))) ok = done = true;
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(80, 0))) done = true;
        ImGui::End();
        // Enter confirms like OK; Escape or closing the window cancels.
        if (pressed(w, 13)) ok = done = true;
        if (pressed(w, 27) || w.m_close) done = true;
    };
    run_modal(w, done);
    if (!ok) return std::nullopt;
    auto byte = [](float v) {
        // Each channel is clamped and rounded to a byte; 0.5 becomes 128.
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    return byte(rgb[0]) | byte(rgb[1]) << 8 | byte(rgb[2]) << 16;
}

// A file name matches one of the patterns ("*.txt;*.ini"), case ignored.
bool matches(const std::string& name, const std::string& patterns) {
    // Recursive matcher: "*" matches any run of characters including none, "?" any one character,
    // and other characters must match ignoring case.
    auto match = [](const char* p, const char* s, auto& self) -> bool {
        if (!*p) return !*s;
        if (*p == '*') return self(p + 1, s, self) || (*s && self(p, s + 1, self));
        if (!*s) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                             std::tolower(static_cast<unsigned char>(*s)))
            return false;
        return self(p + 1, s + 1, self);
    };
    size_t start = 0;
    for (;;) {
        const size_t semi = patterns.find(';', start);
        // Each pattern between semicolons is tried with leading blanks removed; for example
        // "*.txt; *.ini" matches "README.INI". An empty pattern or "*.*" matches any name, with or
        // without a dot.
        std::string p = patterns.substr(start, semi == std::string::npos ? semi : semi - start);
        while (!p.empty() && p.front() == ' ') p.erase(p.begin());
        if (p.empty() || p == "*.*" || match(p.c_str(), name.c_str(), match)) return true;
        if (semi == std::string::npos) return false;
        start = semi + 1;
    }
}

std::optional<std::string> ImGuiDialogWindows::chooser(bool save, bool folders,
                                                       const std::string& caption,
                                                       std::string filter, std::string name,
                                                       std::string folder) {
    echo(caption);
    std::vector<std::pair<std::string, std::string>> filters;
    {
        // The filter is read as description|pattern pairs; "Text|*.txt|All|*.*" gives two filters,
        // an unpaired last piece is dropped, and with no pairs "All Files" is used.
        std::vector<std::string> parts;
        size_t s = 0;
        for (;;) {
            const size_t bar = filter.find('|', s);
            parts.push_back(filter.substr(s, bar == std::string::npos ? bar : bar - s));
            if (bar == std::string::npos) break;
            s = bar + 1;
        }
        for (size_t i = 0; i + 1 < parts.size(); i += 2)
            filters.emplace_back(parts[i], parts[i + 1]);
        if (filters.empty()) filters.emplace_back("All Files", "*.*");
    }
    std::error_code ec;
    // The listing starts in the given folder, or the current directory when none is given or it is
    // not a directory.
    fs::path dir = folder.empty() ? fs::current_path(ec) : fs::path(folder);
    if (!fs::is_directory(dir, ec)) dir = fs::current_path(ec);
    UiWindow w(m_host, caption, centred_box(560, 420), {true, true, true});
    if (!w.ok()) return std::nullopt;
    std::vector<char> name_buf(1024, 0);
    // Only the file name part of the given name goes into the name field.
    std::strncpy(name_buf.data(), utf8_of(fs::path(name).filename().string()).c_str(), 1023);
    int filter_index = 0;
    bool done = false, ok = false;
    std::vector<std::pair<std::string, bool>> entries;
    fs::path listed;
    int listed_filter = -1;
    w.m_draw = [&] {
        // The listing is rebuilt only when the folder or filter changes; directory errors are held
        // in ec and leave the listing short or empty.
        if (listed != dir || listed_filter != filter_index) {
            entries.clear();
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                const bool is_dir = e.is_directory(ec);
                const std::string n = e.path().filename().string();
                // Folders are always listed; files only when choosing a file and matching the
                // current filter's patterns.
                if (is_dir ||
                    (!folders && matches(n, filters[static_cast<size_t>(filter_index)].second)))
                    entries.emplace_back(n, is_dir);
            }
            // Folders come before files, each group sorted by name in byte order.
            std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second : a.first < b.first;
            });
            listed = dir;
            listed_filter = filter_index;
        }
        UiWindow::begin_full("##chooser", ImVec4(0.94f, 0.94f, 0.94f, 1));
        ImGui::SetCursorPos(ImVec2(8, 8));
        ImGui::TextUnformatted(dir.string().c_str());
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::SetCursorPosX(8);
        // The list leaves room below for the name and type rows, or only for the buttons when
        // choosing a folder.
        ImGui::BeginChild("##list", ImVec2(size.x - 16, size.y - (folders ? 80 : 110)), true);
        // ".." is offered except at the root, and a double click on it goes to the parent folder.
        if (dir.has_parent_path() && dir != dir.root_path() &&
            ImGui::Selectable("..", false, ImGuiSelectableFlags_AllowDoubleClick) &&
            ImGui::IsMouseDoubleClicked(0))
            dir = dir.parent_path();
        for (const auto& [n, is_dir] : entries) {
            const std::string label = (is_dir ? "[" + n + "]" : n);
            if (ImGui::Selectable(label.c_str(), !is_dir && n == name_buf.data(),
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
                // A double click on a folder enters it, and the listing is rebuilt on the next
                // frame; a click on a file copies its name to the field, and a double click also
                // confirms.
                if (is_dir && ImGui::IsMouseDoubleClicked(0)) {
                    dir /= n;
                } else if (!is_dir) {
                    std::strncpy(name_buf.data(), n.c_str(), name_buf.size() - 1);
                    if (ImGui::IsMouseDoubleClicked(0)) ok = done = true;
                }
            }
        }
        ImGui::EndChild();
        ImGui::SetCursorPosX(8);
        if (!folders) {
            ImGui::PushItemWidth(size.x - 200);
            ImGui::InputText("File name", name_buf.data(), name_buf.size());
            ImGui::PopItemWidth();
            ImGui::SetCursorPosX(8);
            ImGui::PushItemWidth(size.x - 200);
            if (ImGui::BeginCombo("Type",
                                  filters[static_cast<size_t>(filter_index)].first.c_str())) {
                for (size_t i = 0; i < filters.size(); ++i)
                    if (ImGui::Selectable(utf8_of(filters[i].first).c_str(),
                                          static_cast<int>(i) == filter_index))
                        filter_index = static_cast<int>(i);
                ImGui::EndCombo();
            }
            ImGui::PopItemWidth();
        }
        ImGui::SetCursorPos(ImVec2(size.x - 180, size.y - 32));
        if (ImGui::Button(save ? "Save" : "OK", ImVec2(80, 0))) ok = done = true;
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(80, 0))) done = true;
        ImGui::End();
        if (pressed(w, 13)) ok = done = true;
        if (pressed(w, 27) || w.m_close) done = true;
        // Confirming a file choice with an empty name is undone, so the dialog stays open.
        if (ok && !folders && name_buf[0] == 0) ok = done = false;
    };
    run_modal(w, done);
    if (!ok) return std::nullopt;
    // Choosing a folder returns the folder being shown, not a selected entry.
    if (folders) return dir.string();
    // A typed absolute path is used as it is; a relative name is joined to the folder being shown.
    const fs::path chosen = fs::path(western_of(name_buf.data()));
    return (chosen.is_absolute() ? chosen : dir / chosen).string();
}

std::optional<std::string> ImGuiDialogWindows::choose_file(const FileChooserSpec& desc) {
    return chooser(desc.save, false, desc.save ? "Save As" : "Open", desc.filter, desc.name,
                   desc.folder);
}

std::optional<std::string> ImGuiDialogWindows::choose_folder(const std::string& caption,
                                                             const std::string& start) {
    return chooser(false, true, caption.empty() ? "Select Directory" : caption, "", "", start);
}

std::optional<std::string> ImGuiDialogWindows::ask(const std::string& caption,
                                                   const std::string& prompt,
                                                   const std::string& start) {
    echo(caption + "\n" + prompt);
    UiWindow w(m_host, caption, centred_box(360, 110), {true, true, false});
    if (!w.ok()) return std::nullopt;
    std::vector<char> buf(4096, 0);
    // The answer field is a fixed 4096-byte buffer starting with the UTF-8 start text.
    std::strncpy(buf.data(), utf8_of(start).c_str(), buf.size() - 1);
    bool done = false, ok = false, first = true;
    w.m_draw = [&] {
        UiWindow::begin_full("##ask", ImVec4(0.94f, 0.94f, 0.94f, 1));
        ImGui::SetCursorPos(ImVec2(10, 10));
        ImGui::TextUnformatted(utf8_of(prompt).c_str());
        ImGui::SetCursorPosX(10);
        ImGui::PushItemWidth(340);
        if (first) ImGui::SetKeyboardFocusHere();
        first = false;
        ImGui::InputText("##answer", buf.data(), buf.size(), ImGuiInputTextFlags_AutoSelectAll);
        ImGui::PopItemWidth();
        ImGui::SetCursorPos(ImVec2(180, 76));
        if (ImGui::Button("OK", ImVec2(80, 0))) ok = done = true;
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(80, 0))) done = true;
        ImGui::End();
        // Enter confirms like OK; Escape or closing cancels and gives no value.
        if (pressed(w, 13)) ok = done = true;
        if (pressed(w, 27) || w.m_close) done = true;
    };
    run_modal(w, done);
    if (!ok) return std::nullopt;
    return western_of(buf.data());
}

void ImGuiDialogWindows::splash(const SplashSpec& desc) {
    std::unique_ptr<VideoPlayer> video;
    Box rect = desc.window;
    Box pic = desc.picture_box;
    if (desc.kind == SplashSpec::Kind::Video) {
        std::string why;
        // A video that cannot be opened is reported on the console and no window is shown.
        video = open_video(desc.video_file, m_audio, &why);
        if (!video) {
            echo("cannot play the video " + desc.video_file + ": " + why);
            return;
        }
        const int vw = std::max(video->width(), 1), vh = std::max(video->height(), 1);
        if (desc.full) {
            // Full mode scales the video to fit the window keeping its aspect and centres it; a
            // 320×240 video in an 800×600 window gets f = 2.5 and fills it exactly at 0,0.
            const double f =
                std::min(static_cast<double>(rect.h) / vh, static_cast<double>(rect.w) / vw);
            pic = {static_cast<int>((rect.w - vw * f) / 2), static_cast<int>((rect.h - vh * f) / 2),
                   static_cast<int>(vw * f), static_cast<int>(vh * f)};
        } else {
            // Otherwise the window shrinks to the video's own size, centred on the given
            // rectangle.
            rect = {rect.x + (rect.w - vw) / 2, rect.y + (rect.h - vh) / 2, vw, vh};
            pic = {0, 0, vw, vh};
        }
    }
    UiWindow w(m_host, "Splash", rect, {false, true, false});
    if (!w.ok()) return;
    std::unique_ptr<RichView> view;
    // The text view must be made before build_fonts, since its constructor requests the fonts.
    if (desc.kind == SplashSpec::Kind::Text) view = std::make_unique<RichView>(w, desc.text);
    w.build_fonts();
    const ImTextureID tex =
        desc.kind == SplashSpec::Kind::Picture ? w.texture(desc.picture) : nullptr;
    // The cursor's visibility is saved here and restored when the splash ends.
    const int cursor = SDL_ShowCursor(SDL_QUERY);
    SDL_ShowCursor(desc.show_cursor ? SDL_ENABLE : SDL_DISABLE);
    const Uint32 start = SDL_GetTicks();
    bool done = false;
    if (video) video->play();
    Uint32 last_check = start;
    w.m_draw = [&] {
        const ImVec4 bg =
            desc.kind == SplashSpec::Kind::Text ? colour4(desc.background) : ImVec4(0, 0, 0, 1);
        UiWindow::begin_full("##splash", bg);
        const ImVec2 o = ImGui::GetWindowPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (tex)
            dl->AddImage(tex, ImVec2(o.x + pic.x, o.y + pic.y),
                         ImVec2(o.x + pic.x + pic.w, o.y + pic.y + pic.h));
        if (video) {
            // The video frame is drawn only when the player gives pixels this frame, through the
            // window's one streaming texture.
            if (const uint8_t* rgb = video->frame_now())
                dl->AddImage(w.stream_texture(video->width(), video->height(), rgb),
                             ImVec2(o.x + pic.x, o.y + pic.y),
                             ImVec2(o.x + pic.x + pic.w, o.y + pic.y + pic.h));
            // Every 100 ms: a stopped video plays again or closes the window.
            if (SDL_GetTicks() - last_check >= 100) {
                last_check = SDL_GetTicks();
                if (video->finished()) {
                    if (desc.loop)
                        video->play();
                    else
                        done = true;
                }
            }
        }
        if (view) {
            const ImVec2 size = ImGui::GetIO().DisplaySize;
            ImGui::SetCursorPos(ImVec2(20, 20));
            ImGui::BeginChild("##page", ImVec2(size.x - 40, size.y - 40), false);
            // The page is laid out 20 px narrower than its child window.
            view->draw(w, size.x - 60, IM_COL32(0, 0, 0, 255));
            ImGui::EndChild();
        }
        ImGui::End();
        // Any key, click or closing ends the splash; a positive delay also ends it once that many
        // milliseconds have passed, while 0 waits for input or the video's end.
        if (!w.m_keys.empty() || w.m_clicked || w.m_close) done = true;
        if (desc.delay_ms > 0 && SDL_GetTicks() - start >= static_cast<Uint32>(desc.delay_ms))
            done = true;
    };
    run_modal(w, done);
    if (video) video->stop();
    SDL_ShowCursor(cursor);
}

std::string ImGuiDialogWindows::score_window(const ScoreWindowSpec& desc) {
    std::string table = desc.caption;
    // The whole table is echoed to the console before the window opens.
    for (const ScoreRow& r : desc.rows) table += "\n" + r.rank + " " + r.name + " " + r.value;
    echo(table);
    UiWindow w(m_host, desc.caption, centred_box(360, 400), {desc.border, true, false});
    if (!w.ok()) return {};
    ImFont* f = w.font(desc.font);
    ImFont* hint = w.font({desc.font.name, 9, 0, false, false});
    w.build_fonts();
    const ImTextureID back = w.texture(desc.background);
    std::string name;
    bool done = false;
    w.m_draw = [&] {
        UiWindow::begin_full("##scores", colour4(desc.window_colour));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 o = ImGui::GetWindowPos();
        if (back) dl->AddImage(back, o, ImVec2(o.x + 360, o.y + 400));
        const float fs = f->FontSize;
        // Exactly ten rows are read, so desc.rows must hold at least ten.
        for (size_t n = 0; n < 10; ++n) {
            const ScoreRow& r = desc.rows[n];
            // Rows are 32 px apart from y = 48, with text centred in a 25-px cell; a 16-px font
            // puts the text 4.5 px down. Rank ends at x = 41, the name is clipped to 209 px from x
            // = 48, and the value ends at x = 337.
            const float top = o.y + 48 + 32 * static_cast<float>(n) + (25 - fs) / 2;
            const ImU32 col = colour_of(r.is_new ? desc.new_colour : desc.other_colour);
            const std::string rank = utf8_of(r.rank), value = utf8_of(r.value);
            // The new entry shows the name being typed with "|" as its caret.
            const std::string shown = utf8_of(r.is_new ? name + "|" : r.name);
            const float rw = f->CalcTextSizeA(fs, FLT_MAX, 0, rank.c_str()).x;
            dl->AddText(f, fs, ImVec2(o.x + 8 + 33 - rw, top), col, rank.c_str());
            dl->PushClipRect(ImVec2(o.x + 48, top - 4), ImVec2(o.x + 48 + 209, top + fs + 4), true);
            dl->AddText(f, fs, ImVec2(o.x + 48, top), col, shown.c_str());
            dl->PopClipRect();
            const float vw = f->CalcTextSizeA(fs, FLT_MAX, 0, value.c_str()).x;
            dl->AddText(f, fs, ImVec2(o.x + 264 + 73 - vw, top), col, value.c_str());
        }
        const std::string h = utf8_of(desc.close_hint);
        dl->AddText(hint, hint->FontSize, ImVec2(o.x + 112, o.y + 376),
                    colour_of(desc.other_colour), h.c_str());
        ImGui::End();
        for (const KeyPress& k : w.m_keys) {
            // Escape or Enter closes; Backspace (8) is passed to edit_name as character 8 while
            // there is a new rank to name.
            if (k.vk == 27 || k.vk == 13) done = true;
            if (k.vk == 8 && desc.new_rank > 0 && desc.edit_name) desc.edit_name(name, 8);
        }
        // Each typed game-code-page byte goes to edit_name, which updates the name.
        if (desc.new_rank > 0 && desc.edit_name)
            for (unsigned char c : w.m_typed) desc.edit_name(name, c);
        if (w.m_close) done = true;
    };
    run_modal(w, done);
    return name;
}

void ImGuiDialogWindows::info_window(const InfoWindowSpec& desc) {
    echo(desc.caption);
    // Any earlier info window is destroyed before the spec is replaced, since its view references
    // the old spec's text.
    m_info.reset();
    m_info_view.reset();
    m_info_spec = desc;
    m_info = std::make_unique<UiWindow>(
        m_host, desc.caption, desc.rect,
        UiWindow::Style{desc.border, desc.stay_on_top, desc.border && desc.sizeable});
    if (!m_info->ok()) {
        m_info.reset();
        return;
    }
    m_info_view = std::make_unique<RichView>(*m_info, m_info_spec.text);
    m_info->build_fonts();
    bool done = false;
    UiWindow* w = m_info.get();
    // The modal draw function captures this call's local done flag.
    w->m_draw = [this, w, &done] {
        UiWindow::begin_full("##info", colour4(m_info_spec.background));
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::SetCursorPos(ImVec2(4, 4));
        ImGui::BeginChild("##page", ImVec2(size.x - 8, size.y - 8), false,
                          ImGuiWindowFlags_HorizontalScrollbar);
        m_info_view->draw(*w, std::max(size.x - 28, 40.0f), IM_COL32(0, 0, 0, 255));
        ImGui::EndChild();
        ImGui::End();
        if (pressed(*w, 27) || w->m_close) {
            done = true;
            // Closing is hiding; the next show makes the window again.
            SDL_HideWindow(w->sdl());
            w->m_hidden = true;
        }
    };
    if (desc.modal) {
        // A modal info window runs until closed and is then destroyed.
        run_modal(*w, done);
        m_info.reset();
        m_info_view.reset();
    } else {
        // A non-modal window is shown and kept; the draw function is replaced before its first
        // frame, which only comes from render_all.
        w->show();
        // The draw's flag lives only for this call: a window that stays open
        // keeps no reference to it.
        w->m_draw = [this, w] {
            UiWindow::begin_full("##info", colour4(m_info_spec.background));
            const ImVec2 size = ImGui::GetIO().DisplaySize;
            ImGui::SetCursorPos(ImVec2(4, 4));
            ImGui::BeginChild("##page", ImVec2(size.x - 8, size.y - 8), false,
                              ImGuiWindowFlags_HorizontalScrollbar);
            m_info_view->draw(*w, std::max(size.x - 28, 40.0f), IM_COL32(0, 0, 0, 255));
            ImGui::EndChild();
            ImGui::End();
            if (pressed(*w, 27) || w->m_close) {
                SDL_HideWindow(w->sdl());
                w->m_hidden = true;
            }
        };
    }
}

// --- the debug window ---------------------------------------------------

class ImGuiDebugWindow : public IDebugWindow {
public:
    // The debug window is built in the initialiser list at 10,10, 380×320, resizable and on top,
    // and is shown at once.
    explicit ImGuiDebugWindow(ImGuiDialogWindows& d)
        : m_d(d), m_window(d.host(), "Debug Information", {10, 10, 380, 320}, {true, true, true}) {
        m_font = m_window.font({"Arial", 9, 0, false, false});
        m_window.build_fonts();
        m_window.m_draw = [this] { draw(); };
        m_window.show();
    }
    void show(const DebugView& view) override {
        // The view is copied so the window can draw it on later frames; aux windows absent from
        // view.aux are left as they are.
        m_view = view;
        // Auxiliary windows come and go with the view.
        for (const DebugAuxView& a : view.aux) {
            auto it = m_aux.find(a.id);
            if (!a.visible) {
                if (it != m_aux.end()) m_aux.erase(it);
                continue;
            }
            if (it == m_aux.end()) {
                // A new aux window is cascaded 30 px per aux window already open; the third one
                // opens at 460,70.
                const int n = static_cast<int>(m_aux.size());
                auto w = std::make_unique<UiWindow>(m_d.host(), a.caption,
                                                    Box{400 + 30 * n, 10 + 30 * n, 296, 518},
                                                    UiWindow::Style{true, true, true});
                // Courier New is the only font added to the aux window, so ImGui uses it for the
                // memo text.
                w->font({"Courier New", 9, 0, false, false});
                w->build_fonts();
                UiWindow* raw = w.get();
                const int id = a.id;
                w->m_draw = [this, raw, id] { draw_aux(*raw, id); };
                w->show();
                it = m_aux.emplace(a.id, std::move(w)).first;
            }
            // The title is refreshed on every call.
            SDL_SetWindowTitle(it->second->sdl(), utf8_of(a.caption).c_str());
        }
    }
    // Returns the commands queued since the last call and empties the queue.
    std::vector<DebugCommand> take_commands() override { return std::exchange(m_commands, {}); }

private:
    // Row -1 means the command refers to no row.
    void push(DebugCommand::Kind k, int row = -1) { m_commands.push_back({k, row}); }

    void draw() {
        using K = DebugCommand::Kind;
        UiWindow::begin_full("##debug", ImVec4(0.94f, 0.94f, 0.94f, 1));
        ImGui::PushFont(m_font);
        const int rows = static_cast<int>(m_view.watches.size());
        // The selection is taken at the start of the frame, so buttons and keys in this frame act
        // on that row.
        const int sel = m_selected;
        {
            ImGui::SetCursorPos(ImVec2(4, 4));
            if (ImGui::Button("Run")) push(K::Run);
            ImGui::SameLine();
            if (ImGui::Button("Pause")) push(K::Pause);
            ImGui::SameLine();
            if (ImGui::Button("Step")) push(K::Step);
            ImGui::SameLine();
            if (ImGui::Button("Restart")) push(K::Restart);
            ImGui::SameLine();
            if (ImGui::Button("Stop")) push(K::Stop);
            ImGui::SameLine();
            ImGui::TextUnformatted("|");
            ImGui::SameLine();
            if (ImGui::Button("Add")) push(K::WatchAdd);
            ImGui::SameLine();
            if (ImGui::Button("Change")) push(K::WatchChange, sel);
            ImGui::SameLine();
            if (ImGui::Button("Delete")) push(K::WatchDelete, sel);
            ImGui::SameLine();
            if (ImGui::Button("Clear")) push(K::WatchClear);
            ImGui::SetCursorPosX(4);
            if (ImGui::Button("Load ...")) push(K::WatchLoad);
            ImGui::SameLine();
            if (ImGui::Button("Save ...")) push(K::WatchSave);
            ImGui::SameLine();
            if (ImGui::Button("Execute Code ...")) push(K::Execute);
            ImGui::SameLine();
            if (ImGui::Button("Set Speed ...")) push(K::Speed);
            ImGui::SetCursorPosX(4);
            if (ImGui::Button("Global")) push(K::ShowGlobal);
            ImGui::SameLine();
            if (ImGui::Button("Local")) push(K::ShowLocal);
            ImGui::SameLine();
            if (ImGui::Button("Instances")) push(K::ShowInstances);
            ImGui::SameLine();
            if (ImGui::Button("Messages")) push(K::ShowMessages);
        }
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::SetCursorPosX(4);
        ImGui::BeginChild("##watches", ImVec2(size.x - 8, size.y - ImGui::GetCursorPosY() - 26),
                          true);
        ImGui::Columns(2, "##cols");
        ImGui::SetColumnWidth(0, 136);
        ImGui::TextUnformatted("Expression");
        ImGui::NextColumn();
        ImGui::TextUnformatted("Value");
        ImGui::NextColumn();
        ImGui::Separator();
        // One blank row follows the watches; selecting it gives index rows, and a double click on
        // any row asks to change that row.
        for (int i = 0; i <= rows; ++i) {
            const bool empty_row = i == rows;
            const std::string e =
                empty_row ? "" : utf8_of(m_view.watches[static_cast<size_t>(i)].first);
            const std::string v =
                empty_row ? "" : utf8_of(m_view.watches[static_cast<size_t>(i)].second);
            ImGui::PushID(i);
            if (ImGui::Selectable(
                    (e + "##row").c_str(), m_selected == i,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick,
                    ImVec2(0, 16))) {
                m_selected = i;
                if (ImGui::IsMouseDoubleClicked(0)) push(K::WatchChange, i);
            }
            ImGui::NextColumn();
            ImGui::TextUnformatted(v.c_str());
            ImGui::NextColumn();
            ImGui::PopID();
        }
        ImGui::Columns(1);
        ImGui::EndChild();
        ImGui::SetCursorPosX(4);
        // status must hold at least three entries.
        ImGui::Text("%-12s %-12s %s", m_view.status[0].c_str(), m_view.status[1].c_str(),
                    m_view.status[2].c_str());
        ImGui::PopFont();
        ImGui::End();
        // Modifiers are read now, not from each KeyPress; Ctrl+Alt+S steps while Ctrl+S saves,
        // Alt+F4 (115) stops, Delete (46) deletes the selected watch.
        const SDL_Keymod mod = SDL_GetModState();
        const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
        for (const KeyPress& k : m_window.m_keys) {
            if (ctrl && alt && k.vk == 'R') push(K::Run);
            if (ctrl && alt && k.vk == 'P') push(K::Pause);
            if (ctrl && alt && k.vk == 'S') push(K::Step);
            if (ctrl && alt && k.vk == 'N') push(K::Restart);
            if (alt && k.vk == 115) push(K::Stop);
            if (ctrl && !alt && k.vk == 'A') push(K::WatchAdd);
            if (ctrl && !alt && k.vk == 'H') push(K::WatchChange, sel);
            if (!ctrl && !alt && k.vk == 46) push(K::WatchDelete, sel);
            if (ctrl && !alt && k.vk == 'C') push(K::WatchClear);
            if (ctrl && !alt && k.vk == 'L') push(K::WatchLoad);
            if (ctrl && !alt && k.vk == 'S') push(K::WatchSave);
            if (ctrl && !alt && k.vk == 'E') push(K::Execute);
            // Up (38) and Down (40) move the selection within 0 to rows, the blank row included.
            if (k.vk == 38 && m_selected > 0) --m_selected;
            if (k.vk == 40 && m_selected < rows) ++m_selected;
        }
        // Closing the debug window stops the game.
        if (m_window.m_close) {
            // The flag is cleared so Stop is queued once per close, and the window stays open.
            m_window.m_close = false;
            push(K::Stop);
        }
    }

    void draw_aux(UiWindow& w, int id) {
        // The aux text is looked up by id in the current view; without a match only the white
        // background is drawn.
        const DebugAuxView* a = nullptr;
        for (const DebugAuxView& v : m_view.aux)
            if (v.id == id) a = &v;
        UiWindow::begin_full("##aux", ImVec4(1, 1, 1, 1));
        if (a) {
            const ImVec2 size = ImGui::GetIO().DisplaySize;
            ImGui::SetCursorPos(ImVec2(4, 4));
            ImGui::BeginChild("##memo", ImVec2(size.x - 8, size.y - 8), false);
            ImGui::TextUnformatted(utf8_of(a->text).c_str());
            ImGui::EndChild();
        }
        ImGui::End();
        // Closing queues CloseAux with the id; the window stays until a later show() marks it not
        // visible.
        if (w.m_close) {
            w.m_close = false;
            push(DebugCommand::Kind::CloseAux, id);
        }
    }

    ImGuiDialogWindows& m_d;
    UiWindow m_window;
    ImFont* m_font = nullptr;
    DebugView m_view;
    std::map<int, std::unique_ptr<UiWindow>> m_aux;
    std::vector<DebugCommand> m_commands;
    int m_selected = 0;
};

std::unique_ptr<IDebugWindow> ImGuiDialogWindows::create_debug_window() {
    // The debug window borrows this object to reach the host, so it must not outlive it.
    return std::make_unique<ImGuiDebugWindow>(*this);
}

}  // namespace

std::unique_ptr<IDialogWindows> create_imgui_dialog_windows(UiHost& host, IConsole& console,
                                                            std::string prefix, IAudio* audio) {
    // Gives the ImGui-based dialogs, which register their windows with host and echo their texts
    // to console with prefix.
    return std::make_unique<ImGuiDialogWindows>(host, console, std::move(prefix), audio);
}

}  // namespace kx
