#pragma once
// The game's own windows beside the game window: the message window, pop-up
// menus, the colour, file and folder choosers, the splash window, the score
// window, the game information page and the debug window. What they show and
// the rules they follow come from above as data and callbacks; this seam only
// draws them and reads the keyboard and mouse. Headless, each prints its text
// on stderr and takes its answer from the answers file.
//
// Texts are the game's 8-bit Western code page; line breaks are "\n".
// Colours are game colours (0x00BBGGRR).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/rich_text.h"

namespace kx {

struct DialogFont {
    std::string name = "MS Sans Serif";
    int32_t size = 8;  // points
    uint32_t colour = 0xFFFFFF;
    bool bold = false, italic = false;
};

// A picture the window keeps a copy of; rows top to bottom, A R G B.
struct DialogPicture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
};

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where the message window's controls go, from the label's wrapped height and
// the edit's height in their fonts.
struct MessageLayout {
    int client_w = 0, client_h = 0;
    Box label;
    std::array<Box, 3> buttons;
    Box edit;
};

struct MessageWindowSpec {
    std::string text;
    std::array<std::string, 3> captions;  // with their "&"; empty: hidden
    bool edit = false;
    std::string edit_text;                        // shown all selected
    std::optional<std::pair<int, int>> position;  // screen; none: centred
    bool border = false;
    std::string caption;
    int alpha = 255;
    DialogPicture background;                      // stretched over the window
    std::optional<uint32_t> transparent_colour;    // see-through where the picture has it (RGB)
    std::array<DialogPicture, 3> button_pictures;  // normal, mouse over, pressed
    bool button_transparent = false;
    DialogFont text_font, button_font, input_font;
    uint32_t mouse_colour = 0xFFFFFF;  // a caption under the mouse
    uint32_t input_colour = 0x3C3C3C;  // the edit's background
    int label_width = 0;               // the wrap width, known before the layout
    std::function<MessageLayout(int label_h, int edit_h)> layout;
    // The result a key closes the window with, or -1 (virtual key; alt held).
    std::function<int(int vk, bool alt)> key_result;
};

struct MessageResult {
    int button = 0;  // 0 closed without a button
    std::string edit_text;
};

struct MenuSpec {
    std::vector<std::string> items;               // "-": a separator
    std::vector<char> access_keys;                // per item, upper case; 0 none
    std::optional<std::pair<int, int>> position;  // screen; none: at the mouse
};

struct FileChooserSpec {
    bool save = false;
    // Pairs of description and pattern ("Text Files|*.txt|All Files|*.*").
    std::string filter;
    std::string name;    // proposed file name
    std::string folder;  // where it starts
};

struct SplashSpec {
    enum class Kind { Picture, Text, Video } kind = Kind::Picture;
    Box window;  // screen rectangle
    DialogPicture picture;
    Box picture_box;  // inside the window
    RichText text;
    uint32_t background = 0;  // game colour
    std::string video_file;
    bool loop = false;
    bool full = false;
    int delay_ms = 0;  // 0: until a key or a click
    bool show_cursor = true;
};

struct ScoreRow {
    std::string rank, name, value;
    bool is_new = false;
};

struct ScoreWindowSpec {
    std::string caption;
    bool border = true;
    uint32_t window_colour = 0xF0FBFF;
    DialogPicture background;
    uint32_t new_colour = 0x0000FF, other_colour = 0;
    DialogFont font;  // colour unused: rows take the colours above
    std::string close_hint;
    std::array<ScoreRow, 10> rows;
    int new_rank = -1;  // 1..10, or -1
    // Applies a typed character (8-bit code; 8 is Backspace) to the typed name.
    std::function<void(std::string& name, int code)> edit_name;
};

struct InfoWindowSpec {
    std::string caption;
    Box rect;  // screen
    bool border = true, sizeable = true, stay_on_top = false;
    bool modal = true;
    uint32_t background = 0xFFFFFF;
    RichText text;
};

// What the debug window shows; rebuilt by the caller whenever it changes.
struct DebugAuxView {
    int id = 0;
    std::string caption, text;
    bool visible = false;
};
struct DebugView {
    std::vector<std::pair<std::string, std::string>> watches;  // expression, value
    std::array<std::string, 3> status;
    bool can_run = false, can_pause = false, can_step = false, can_restart = false,
         can_stop = false;
    std::vector<DebugAuxView> aux;
};

struct DebugCommand {
    enum class Kind {
        Run,
        Pause,
        Step,
        Restart,
        Stop,
        WatchAdd,
        WatchChange,
        WatchDelete,
        WatchClear,
        WatchLoad,
        WatchSave,
        Execute,
        Speed,
        ShowGlobal,
        ShowLocal,
        ShowInstances,
        ShowMessages,
        CloseAux,
    } kind;
    int row = -1;  // the selected watch row, or the aux window's id
};

class IDebugWindow {
public:
    virtual ~IDebugWindow() = default;
    virtual void show(const DebugView& view) = 0;
    // What the user asked for since the last call.
    virtual std::vector<DebugCommand> take_commands() = 0;
};

class IDialogWindows {
public:
    virtual ~IDialogWindows() = default;
    virtual MessageResult message_window(const MessageWindowSpec& desc) = 0;
    // The chosen item's position in items, or -1.
    virtual int menu(const MenuSpec& desc) = 0;
    virtual std::optional<uint32_t> choose_colour(uint32_t start) = 0;
    virtual std::optional<std::string> choose_file(const FileChooserSpec& desc) = 0;
    virtual std::optional<std::string> choose_folder(const std::string& caption,
                                                     const std::string& start) = 0;
    // A caption, a prompt and a one-line answer; none when cancelled.
    virtual std::optional<std::string> ask(const std::string& caption, const std::string& prompt,
                                           const std::string& start) = 0;
    // Returns when the window closed (its timer, a key, a click).
    virtual void splash(const SplashSpec& desc) = 0;
    // The typed name (the new rank's), once the window closed.
    virtual std::string score_window(const ScoreWindowSpec& desc) = 0;
    // Modal: returns when closed; otherwise at once, the page staying open.
    virtual void info_window(const InfoWindowSpec& desc) = 0;
    // Null where there is no screen.
    virtual std::unique_ptr<IDebugWindow> create_debug_window() = 0;
};

}  // namespace kx
