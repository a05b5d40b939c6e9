#pragma once
// Our reader of rich text (RTF): paragraphs, fonts and sizes, bold, italic,
// underline and strike-out, colours, alignment, indents, tabs, line breaks,
// escaped characters, \uN characters and the code pages of the document and
// of its fonts. Destinations it does not show (style sheets, pictures,
// document information, ...) and control words it does not know are skipped.
// Text that is not RTF at all is shown as plain lines.
#include <string_view>

#include "platform/rich_text.h"

namespace kx {

RichText read_rtf(std::string_view data);

}  // namespace kx
