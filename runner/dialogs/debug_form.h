#pragma once
// The debug window (TDebugForm) of a game run in debug mode: watched
// expressions, run controls, the status bar, and the auxiliary windows
// (TDebugInfoForm) of global variables, instances, one instance's local
// variables and debug messages.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog_windows.h"
#include "script/rvalue.h"

namespace kx {

struct Runtime;
class CCode;

// One auxiliary window (RInfoRec for the local-variables ones).
struct DebugInfoWindow {
    DebugInfoWindow() = default;
    explicit DebugInfoWindow(int id_, std::string caption_ = "Debug Information")
        : id(id_), caption(std::move(caption_)) {}
    int id = 0;
    std::string caption = "Debug Information";
    std::string text;
    bool visible = false;
    int32_t instance_id = -1;                // -1: chosen by object name
    std::string object_name = "##########";  // when chosen by id
};

struct DebugWatch {
    DebugWatch() = default;
    explicit DebugWatch(std::string t) : text(std::move(t)) {}
    std::string text;
    std::shared_ptr<CCode> code;  // compiled once; null when it does not compile
    bool tried = false;
};

struct DebugState {
    std::unique_ptr<IDebugWindow> window;
    std::vector<DebugWatch> watches;
    std::vector<std::string> values;
    std::string last_code;
    DebugInfoWindow globals{1, "Global Variables"}, instances{2, "All Instances"},
        messages{3, "Messages"};
    std::vector<DebugInfoWindow> locals;  // ids from 100
    int64_t last_refresh_us = 0;
};

constexpr int kMaxLocalWindows = 100;

// A value as every debug listing writes it.
std::string debug_value_text(const RValue& v);
// "name:" padded to 20 characters, the value text, a line end.
std::string debug_listing_line(std::string_view name, const RValue& v);

std::string global_listing(Runtime& r);
std::string local_listing(Runtime& r, const DebugInfoWindow& w);
std::string instances_listing(Runtime& r);
// The value text of an expression, or "COMPILE ERROR".
std::string watch_value(Runtime& r, DebugWatch& w);

// The window of a debug-mode game (after the game is prepared).
void open_debug_window(Runtime& r);
// The status bar, the watches and the open auxiliary windows.
void debug_update(Runtime& r);
void debug_command(Runtime& r, const DebugCommand& c);
// show_debug_message's text goes to the messages window.
void add_debug_message(Runtime& r, std::string_view text);
// True while a debug-mode game must keep the program alive: the window is
// there and the game still runs (paused).
bool debug_keeps_running(Runtime& r);

}  // namespace kx
