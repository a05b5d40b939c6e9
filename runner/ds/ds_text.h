#pragma once
// Containers as text that games keep in INI files, text files and the
// registry: printable ASCII without line breaks, the hexadecimal digits of a
// binary record that holds every value exactly (a real's 64 bits, a
// string's every byte). The record:
//
//   'k' 'x' kind version      kind: 1 stack, 2 queue, 3 list, 4 map,
//                             5 priority queue, 6 grid; version 1
//   stack, queue, list:       count (u32), the values bottom to top, head to
//                             tail, or by position
//   map:                      count (u32), key and value of each pair in key
//                             order, real keys before string keys
//   priority queue:           count (u32), value and priority of each entry
//                             in the queue's order
//   grid:                     width, height (i64), the cells column by
//                             column (x outer, y inner)
//   value:                    0, the real (8 bytes) | 1, length (u32), bytes
//
// Integers and reals are little-endian. Writing gives upper-case digits;
// reading takes either case.
#include <string>
#include <string_view>

#include "ds/support_data_structures.h"

namespace kx {

std::string ds_write(const CDS_Stack& c);
std::string ds_write(const CDS_Queue& c);
std::string ds_write(const CDS_List& c);
std::string ds_write(const CDS_Map& c);
std::string ds_write(const CDS_Priority& c);
std::string ds_write(const CDS_Grid& c);

// Replaces the container's content with the text's. Answers the empty
// string when it did, else why not ("the text is cut short"), and then the
// container is as it was. Nothing is allocated beyond what the text holds.
std::string ds_read(std::string_view text, CDS_Stack& c);
std::string ds_read(std::string_view text, CDS_Queue& c);
std::string ds_read(std::string_view text, CDS_List& c);
std::string ds_read(std::string_view text, CDS_Map& c, double precision);
std::string ds_read(std::string_view text, CDS_Priority& c);
std::string ds_read(std::string_view text, CDS_Grid& c);

}  // namespace kx
