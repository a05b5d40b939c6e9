#pragma once
// The desktop's clipboard, as games see it: 8-bit text in the Windows
// Western code page with CR LF line ends. An empty text counts as none, as
// on the desktop. Failures are silent: an unreadable clipboard holds no text.
#include <memory>
#include <string>
#include <string_view>

namespace kx {

class IClipboard {
public:
    virtual ~IClipboard() = default;
    virtual bool has_text() = 0;
    // Empty when the clipboard holds no text.
    virtual std::string text() = 0;
    virtual void set_text(std::string_view text) = 0;
};

// A clipboard of kxrun's own that lives as long as the object (headless
// runs): what is set is what is got, byte for byte.
std::unique_ptr<IClipboard> create_memory_clipboard();
// The desktop's clipboard through SDL (its video part must be started).
std::unique_ptr<IClipboard> create_sdl_clipboard();

// The desktop's text from the game's and back: UTF-8 with LF line ends
// there, the code page with CR LF here.
std::string desktop_text_from_game(std::string_view text);
std::string game_text_from_desktop(std::string_view text);

}  // namespace kx
