#pragma once
// Characters of the Windows code pages (1250 ... 1258, 874, 932 ...) as
// Unicode, for text that names its code page (rich text).
#include <array>
#include <cstdint>
#include <string>

namespace kx {

// The Unicode code point of every byte of a single-byte code page; the
// Western page (1252) for a page this system cannot convert; 0xFFFD for a
// byte the page leaves undefined.
std::array<uint32_t, 256> code_page_table(int code_page);

// Appends the code point as UTF-8.
void append_utf8(std::string& out, uint32_t cp);

}  // namespace kx
