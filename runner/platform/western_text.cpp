/*
 * Converts text between the 8-bit Western code page and UTF-8, taking each byte's code point from
 * western_to_unicode. One direction maps every byte to its code point and encodes it. The other
 * decodes UTF-8 and looks each code point up, searching the table only for the bytes 0x80 to 0x9F.
 */
#include "platform/western_text.h"

#include <cstdint>

#include "platform/system_font.h"

namespace kx {

namespace {

// Handles code points up to 0xFFFF in one to three bytes; U+00E9 gives C3 A9 and U+20AC gives E2
// 82 AC.
void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code page's byte for a code point, or '?'.
char western_byte(uint32_t cp) {
    // Code points below 0x80 and from 0xA0 to 0xFF become the byte of the same value without the
    // table, so only the 0x80 to 0x9F block is searched.
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) return static_cast<char>(cp);
    for (int b = 0x80; b < 0xA0; ++b)
        if (western_to_unicode(static_cast<uint8_t>(b)) == cp) return static_cast<char>(b);
    return '?';
}

}  // namespace

std::string utf8_from_western(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each input byte becomes one code point, so the output is never shorter than the input.
    for (unsigned char c : text) put_utf8(out, western_to_unicode(c));
    return out;
}

std::string western_from_utf8(std::string_view text) {
    std::string out;
    // The input size is an upper bound, since each UTF-8 sequence yields at most one byte.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        int extra;
        uint32_t cp;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            // Four-byte sequences are decoded too and go through western_byte like the rest.
            extra = 3, cp = lead & 0x07;
        } else {
            continue;  // a stray continuation byte or an invalid lead
        }
        // A sequence cut short by a byte that isn't a continuation is dropped, and that byte is
        // read next as a new lead: C3 41 yields just 'A'.
        int got = 0;
        while (got < extra && p < end && (*p & 0xC0) == 0x80) cp = (cp << 6) | (*p++ & 0x3F), ++got;
        if (got < extra) continue;
        out += western_byte(cp);
    }
    return out;
}

}  // namespace kx
