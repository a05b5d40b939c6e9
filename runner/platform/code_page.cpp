/*
 * Builds a byte-to-code-point table for a Windows code page and writes code points as UTF-8.
 * code_page_table asks iconv for page "CP" plus the number. It falls back to the table
 * western_to_unicode gives. The tables are used together with append_utf8 to turn rich text into
 * UTF-8.
 */
#include "platform/code_page.h"

#include <iconv.h>

#include <array>

#include "platform/system_font.h"

namespace kx {

namespace {

// One page converted once, all 256 bytes; empty when iconv lacks the page.
std::array<uint32_t, 256> convert_page(int code_page, bool& ok) {
    std::array<uint32_t, 256> table{};
    const std::string name = "CP" + std::to_string(code_page);
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    // iconv_open reports failure as (iconv_t)-1, so an unknown page name leaves ok false and the
    // table all zero.
    ok = cd != reinterpret_cast<iconv_t>(-1);
    if (!ok) return table;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        size_t il = 1, ol = sizeof out;
        // The conversion state is reset before each byte, so no byte's conversion carries over
        // into the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Exactly four output bytes means one UTF-32LE code point came out; an error or any other
        // count marks the byte 0xFFFD.
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 4)
            table[static_cast<size_t>(b)] = 0xFFFD;
        else
            table[static_cast<size_t>(b)] = uint32_t(out[0]) | uint32_t(out[1]) << 8 |
                                            uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
    }
    iconv_close(cd);
    return table;
}

}  // namespace

std::array<uint32_t, 256> code_page_table(int code_page) {
    bool ok = false;
    // Page 1252, zero and negative pages never reach iconv and take the Western table directly; so
    // does a page iconv cannot open.
    if (code_page != 1252 && code_page > 0) {
        std::array<uint32_t, 256> t = convert_page(code_page, ok);
        if (ok) return t;
    }
    std::array<uint32_t, 256> western{};
    for (int b = 0; b < 256; ++b)
        western[static_cast<size_t>(b)] = western_to_unicode(static_cast<uint8_t>(b));
    return western;
}

// The number of bytes follows the size of the code point: 0xE9 gives C3 A9, and 0x20AC gives E2 82
// AC. A value of 0x110000 or above appends nothing.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace kx
