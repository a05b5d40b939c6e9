#pragma once
// Games hold 8-bit text in the Windows Western code page; the desktop (the
// clipboard, the C library's UTF-8 locales) speaks UTF-8.
#include <string>
#include <string_view>

namespace kx {

std::string utf8_from_western(std::string_view text);
// Characters the code page lacks become '?'; malformed bytes are skipped.
std::string western_from_utf8(std::string_view text);

}  // namespace kx
