// The built-in functions of external code: defining, calling and freeing
// the functions of shared libraries; code built or read at run time;
// variables reached by name; the clipboard, the process priority, the window
// handle; dates and times.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/game_paths.h"
#include "core/runtime.h"
#include "external/date_calendar.h"
#include "external/external_main.h"
#include "external/misc_state.h"
#include "gamedata/game_settings.h"
#include "platform/clipboard.h"
#include "platform/local_time.h"
#include "platform/platform.h"
#include "platform/process_priority.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"
#include "script/code_main.h"
#include "script/script_state.h"
#include "script/variable_main.h"

namespace kx {

namespace {

constexpr const char* kSecure = "In secure mode you cannot use DLLs";
constexpr const char* kDefineFailed = "Error defining an external function.";

// The ExternalState that the external subsystem's create made; the runtime must already hold it
// when any handler here runs.
ExternalState& state() {
    return rt().get<ExternalState>();
}

void report(const char* message) {
    report_with_context(rt(), message, false);
}

// True (after the message) when secure mode forbids libraries.
bool refused() {
    if (!rt().options.secure_mode) return false;
    report(kSecure);
    return true;
}

// The library name (args[0]) and function name (args[1]) go to define_external with the convention
// and kinds. The game gets the returned id as it is, so a negative id is both reported and
// returned.
void define(RValue& result, const RValue* args, int64_t convention, ExternalKind kind,
            std::vector<ExternalKind> kinds) {
    const int32_t id = define_external(state(), arg_text(args[0]), arg_text(args[1]), convention,
                                       kind, std::move(kinds));
    if (id < 0) report(kDefineFailed);
    result.set_real(id);
}

// external_define(dll, name, calltype, restype, argnumb, arg1type, ...)
KX_HANDLER(f_external_define) {
    // In secure mode nothing is defined and the result keeps whatever it held on entry.
    if (refused()) return;
    // args[4] gives how many argument kinds follow, and it is read only when it exists. Example:
    // external_define with dll, name, 0, 1, 2, 0, 1 has argc 7 and n 2, so 2 + 5 == 7 passes.
    const int64_t n = argc >= 5 ? arg_int(args[4]) : -1;
    if (argc < 5 || n + 5 != argc) {
        report("Wrong number of arguments to external_define()");
        return;
    }
    // The count is checked before any kind is read, so an over-long list is refused as a whole and
    // nothing is defined.
    if (n > kMaxExternalArgs) {
        report("DLL functions can have at most 12 arguments");
        return;
    }
    std::vector<ExternalKind> kinds;
    for (int i = 5; i < argc; ++i) {
        // Once n exceeds kMaxTextArgs, every kind must be 0. The first nonzero one stops the
        // definition with a report, and kinds read before it are dropped.
        if (n > kMaxTextArgs && arg_int(args[i]) != 0) {
            report("DLL functions with more than 4 arguments cannot have string arguments");
            return;
        }
        kinds.push_back(external_kind(arg_int(args[i])));
    }
    // args[2] is the calling convention and args[3] the result kind, in the order the signature
    // comment lists.
    define(result, args, arg_int(args[2]), external_kind(arg_int(args[3])), std::move(kinds));
}

// external_define0 .. external_define4: (dll, name, arg kinds..., restype), cdecl.
template <int N>
KX_HANDLER(f_external_define_n) {
    if (refused()) return;
    std::vector<ExternalKind> kinds;
    // For external_define2 the kinds are args[2] and args[3] and the result kind is args[4]; the
    // convention is always 0 in these forms.
    for (int i = 0; i < N; ++i) kinds.push_back(external_kind(arg_int(args[2 + i])));
    define(result, args, 0, external_kind(arg_int(args[2 + N])), std::move(kinds));
}

// external_define5 .. external_define8: (dll, name, restype), cdecl, all reals.
template <int N>
KX_HANDLER(f_external_define_reals) {
    if (refused()) return;
    // Each of the N arguments is ExternalKind::Real; only the result kind comes from the game, at
    // args[2].
    define(result, args, 0, external_kind(arg_int(args[2])),
           std::vector<ExternalKind>(N, ExternalKind::Real));
}

// external_call(id, values...) and external_call0 .. external_call8.
KX_HANDLER(f_external_call) {
    // Without an id there is nothing to call, and result is left as it was. The values after the
    // id reach call_external as a span over the caller's own argument array.
    if (refused() || argc < 1) return;
    result = call_external(state(), arg_int(args[0]),
                           std::span<const RValue>(args + 1, static_cast<size_t>(argc - 1)));
}

KX_HANDLER(f_external_free) {
    if (refused()) return;
    // A library is freed by its name text (args[0]), not by a defined function's id.
    free_external(state(), arg_text(args[0]));
}

// Fixed counts follow the argument layout. external_defineN for N up to 4 takes dll, name, N kinds
// and the result kind, so N + 3. external_define5..8 take dll, name and result kind only.
// external_callN takes the id plus N values.
constexpr BuiltinDef kFunctions[] = {
    {"external_call", f_external_call, kAnyArgs},
    {"external_define", f_external_define, kAnyArgs},
    {"external_free", f_external_free, 1},
    {"external_define0", f_external_define_n<0>, 3},
    {"external_define1", f_external_define_n<1>, 4},
    {"external_define2", f_external_define_n<2>, 5},
    {"external_define3", f_external_define_n<3>, 6},
    {"external_define4", f_external_define_n<4>, 7},
    {"external_define5", f_external_define_reals<5>, 3},
    {"external_define6", f_external_define_reals<6>, 3},
    {"external_define7", f_external_define_reals<7>, 3},
    {"external_define8", f_external_define_reals<8>, 3},
    {"external_call0", f_external_call, 1},
    {"external_call1", f_external_call, 2},
    {"external_call2", f_external_call, 3},
    {"external_call3", f_external_call, 4},
    {"external_call4", f_external_call, 5},
    {"external_call5", f_external_call, 6},
    {"external_call6", f_external_call, 7},
    {"external_call7", f_external_call, 8},
    {"external_call8", f_external_call, 9},
};

}  // namespace

void register_function_external(FunctionTable& table) {
    // Adds every kFunctions entry to the table; the external subsystem's register_builtins calls
    // it together with register_function_misc.
    table.add(kFunctions);
}

// ------------------------------------------------------------ dynamic code

namespace {

// Code files larger than this are refused: no game's code comes near it, and
// a wrong file name must not make the runner read gigabytes.
constexpr std::uintmax_t kMaxCodeFile = 16u << 20;

// Compiles text as a program and runs it with the caller's self and other,
// its result the function's; a compile failure is reported under frame.
void run_dynamic(CInstance* self, CInstance* other, std::string text, std::string_view frame,
                 RValue& result) {
    Runtime& r = rt();
    ScriptState& st = r.get<ScriptState>();
    CCode code(std::move(text), false);
    // On a failed compile, the pending message is read and then cleared so it does not carry over
    // into later code. The report joins frame and message with a CR, and result stays untouched.
    if (!code.compile(st)) {
        const std::string m = pending_message(st);
        clear_pending_error(st);
        kx::report(r, std::string(frame) + "\r" + m, false);
        return;
    }
    // execute_reporting runs the compiled code with the caller's self and other and leaves its
    // value in result.
    execute_reporting(r, self, other, code, result);
}

KX_HANDLER(f_execute_string) {
    // run_dynamic takes the text by value, so the argument's view is copied into a std::string
    // here.
    run_dynamic(self, other, std::string(arg_text(args[0])),
                "COMPILATION ERROR in string to be executed", result);
}

// Every line of the file followed by one CR, whatever ended it (CR LF, LF or CR).
std::string code_lines(std::istream& in) {
    std::string out;
    char c;
    bool open = false;  // a line has started and not ended
    while (in.get(c)) {
        if (c == '\r' || c == '\n') {
            // A CR directly followed by LF is one line end. Example: "a\r\nb\n" becomes "a\rb\r".
            if (c == '\r' && in.peek() == '\n') in.get(c);
            out += '\r';
            open = false;
        } else {
            out += c;
            open = true;
        }
    }
    // A last line without an ending still gets its CR; an empty file gives an empty string.
    if (open) out += '\r';
    return out;
}

KX_HANDLER(f_execute_file) {
    Runtime& r = rt();
    namespace fs = std::filesystem;
    const std::string_view name = arg_text(args[0]);
    // The name is resolved through game_read_path against the run's options before anything is
    // tested.
    const std::string path = game_read_path(r.options, name);
    std::error_code ec;
    // An empty name is refused before the file system is asked, and so is a folder or any other
    // entry that is not a regular file.
    if (name.empty() || !fs::is_regular_file(path, ec)) {
        report_with_context(r, "Trying to execute non-existing file.", false);
        return;
    }
    // The error code is tested first, so a size that cannot be read is reported as unreadable, not
    // as too large.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxCodeFile) {
        report_with_context(
            r,
            ec ? "Cannot read the file to be executed." : "The file to be executed is too large.",
            false);
        return;
    }
    // Binary mode keeps every CR and LF as stored, so code_lines sees the raw line ends and
    // normalizes them itself.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        report_with_context(r, "Cannot read the file to be executed.", false);
        return;
    }
    run_dynamic(self, other, code_lines(f), "COMPILATION ERROR in file to be executed", result);
}

// ------------------------------------------------------- variables by name

ScriptState& script() {
    return rt().get<ScriptState>();
}

// True only when settings exist and set UninitializedAsZero; with no settings it is false.
bool uninitialized_as_zero(const ScriptState& st) {
    return st.settings && st.settings->UninitializedAsZero;
}

// The variable a name reads: the built-in's index, the user variable's, or
// -1 for a name never seen (nothing can hold it, so it is not interned).
int32_t read_index(const ScriptState& st, std::string_view name) {
    // Built-in names are looked up first. The user names are consulted only when the built-in
    // lookup returns a negative value.
    const int b = st.builtins.find(name);
    return b >= 0 ? b : st.user_names.find(name);
}

// The combined index of the index arguments. None after reporting an index
// of 32000 or more; -1 for a negative one (a missing cell, never written).
std::optional<int32_t> combined_index(const RValue* idx, int n) {
    // v holds two cells, so n must be 0, 1 or 2. Every index is range-checked before any sign
    // test, so an index of 32000 or more is reported even when the other index is negative.
    int64_t v[2] = {0, 0};
    for (int k = 0; k < n; ++k) {
        v[k] = arg_int(idx[k]);
        if (v[k] >= kArrayDim) {
            report_with_context(rt(), "Array index >= 32000", false);
            return std::nullopt;
        }
    }
    for (int k = 0; k < n; ++k)
        if (v[k] < 0) return -1;
    // Two indices combine row-major: [3][5] gives 3 * kArrayDim + 5. With n = 0 both cells stay 0,
    // so a plain variable reads cell 0.
    return static_cast<int32_t>(n == 2 ? v[0] * kArrayDim + v[1] : v[0]);
}

bool read_global(ScriptState& st, std::string_view name, int32_t c, RValue& out) {
    const int32_t var = read_index(st, name);
    // An unknown name or a negative index reads as missing without asking the globals at all.
    const RValue* v = var >= 0 && c >= 0 ? st.globals.get(var, c) : nullptr;
    // out is written only when the cell exists, so a failed read leaves the caller's value alone.
    if (v) out = *v;
    return v != nullptr;
}

bool read_local(ScriptState& st, CInstance* self, std::string_view name, int32_t c, RValue& out) {
    const int32_t var = read_index(st, name);
    // Without self, with an unknown name or with a negative index, the read fails before
    // get_on_instance is called.
    return self && var >= 0 && c >= 0 && get_on_instance(st, self, var, c, out);
}

// The Ni index arguments after the name; the value read, or 0.
template <bool Global, int Ni>
KX_HANDLER(f_variable_get) {
    // After an over-large index has been reported, result keeps the value it came in with.
    const std::optional<int32_t> c = combined_index(args + 1, Ni);
    if (!c) return;
    ScriptState& st = script();
    RValue v;
    // The template's Global picks one of the two lookups; the condition is a compile-time
    // constant.
    const bool found = Global ? read_global(st, arg_text(args[0]), *c, v)
                              : read_local(st, self, arg_text(args[0]), *c, v);
    // A missing variable or cell leaves result as it came in.
    if (found) result = std::move(v);
}

template <bool Global>
KX_HANDLER(f_variable_exists) {
    ScriptState& st = script();
    RValue v;
    // Existence is checked only at cell 0 of the name.
    const bool found = Global ? read_global(st, arg_text(args[0]), 0, v)
                              : read_local(st, self, arg_text(args[0]), 0, v);
    // With UninitializedAsZero set, every name reports 1, whether found or not.
    result.set_real(found || uninitialized_as_zero(st) ? 1 : 0);
}

// The value is the argument after the Ni indices. A built-in variable that
// cannot be written, and a negative index, store nothing.
template <bool Global, int Ni>
KX_HANDLER(f_variable_set) {
    const std::optional<int32_t> c = combined_index(args + 1, Ni);
    // A negative combined index stores nothing, just as an over-large one does after its report.
    if (!c || *c < 0) return;
    ScriptState& st = script();
    // The setter resolves the name through variable_index, not read_index, so it does not depend
    // on the name having been seen before.
    const int32_t var = variable_index(st, arg_text(args[0]));
    // The value follows the name and the Ni indices: args[1] for a plain set, args[2] for one
    // index, args[3] for two.
    const RValue& value = args[1 + Ni];
    // A global set always stores; a local set without self does nothing.
    if (Global)
        st.globals.set(var, *c, value);
    else if (self)
        set_on_instance(st, self, var, *c, value);
}

// ---------------------------------------------------------------- services

Platform* platform() {
    return rt().platform;
}

KX_HANDLER(f_window_handle) {
    const Platform* p = platform();
    const IWindowSystem* w = p ? p->windows() : nullptr;
    // Without a platform or a window system the handle is 0; otherwise it reaches the game as a
    // real.
    result.set_real(w ? double(w->game_window_handle()) : 0.0);
}

KX_HANDLER(f_set_program_priority) {
    const int64_t p = arg_int(args[0]);
    // Levels outside -3..3 fall back to 0. The nice value recorded when the external subsystem was
    // created goes along with the level.
    const int level = p >= -3 && p <= 3 ? static_cast<int>(p) : 0;
    set_process_priority(level, rt().get<MiscState>().start_nice);
}

IClipboard* clipboard() {
    const Platform* p = platform();
    return p ? p->clipboard() : nullptr;
}

KX_HANDLER(f_clipboard_has_text) {
    IClipboard* c = clipboard();
    // No clipboard counts as no text.
    result.set_real(c && c->has_text() ? 1 : 0);
}

KX_HANDLER(f_clipboard_get_text) {
    IClipboard* c = clipboard();
    // No clipboard gives the empty string.
    result.set_string(KxString(c ? c->text() : std::string()));
}

KX_HANDLER(f_clipboard_set_text) {
    // Clipboard text ends at its first NUL, on every desktop.
    std::string_view t = arg_text(args[0]);
    // With no NUL, find returns npos and substr keeps the whole text.
    t = t.substr(0, t.find('\0'));
    // Without a clipboard the text is dropped silently.
    if (IClipboard* c = clipboard()) c->set_text(t);
}

// --------------------------------------------------------- dates and times

constexpr int64_t kMsPerHour = 3600000, kMsPerMinute = 60000, kMsPerSecond = 1000;

std::optional<int64_t> moment(const RValue& v) {
    // Converts the game's real date-time to milliseconds. An empty optional marks a value that
    // datetime_to_ms rejects, and every caller then leaves result as it is.
    return datetime_to_ms(arg_real(v));
}

int64_t time_ms(int64_t hour, int64_t minute, int64_t second) {
    // Example: 1, 2, 3 gives 3600000 + 120000 + 3000 = 3723000 ms.
    return hour * kMsPerHour + minute * kMsPerMinute + second * kMsPerSecond;
}

int64_t now_ms() {
    // Local wall-clock time is put on the same day count as days_from_date, so current moments and
    // created ones can be compared and subtracted.
    const CalendarFields n = local_now();
    return days_from_date(n.year, n.month, n.day) * kMsPerDay +
           time_ms(n.hour, n.minute, n.second) + n.millisecond;
}

KX_HANDLER(f_date_current_datetime) {
    result.set_real(ms_to_datetime(now_ms()));
}
KX_HANDLER(f_date_current_date) {
    // Only the whole day number, as a real.
    result.set_real(double(day_of_ms(now_ms())));
}
KX_HANDLER(f_date_current_time) {
    const int64_t ms = now_ms();
    // The time is the elapsed part of the day as a fraction of kMsPerDay. At 18:00 that part is
    // three quarters of a day, so 0.75.
    result.set_real(double(ms - day_of_ms(ms) * kMsPerDay) / double(kMsPerDay));
}

bool valid_date_args(const RValue* a) {
    // Year, month and day, in that order, go to valid_date as arg_int gives them.
    return valid_date(arg_int(a[0]), arg_int(a[1]), arg_int(a[2]));
}
bool valid_time_args(const RValue* a) {
    return valid_time(arg_int(a[0]), arg_int(a[1]), arg_int(a[2]));
}
int64_t date_args_days(const RValue* a) {
    return days_from_date(arg_int(a[0]), static_cast<int>(arg_int(a[1])),
                          static_cast<int>(arg_int(a[2])));
}
int64_t time_args_ms(const RValue* a) {
    return time_ms(arg_int(a[0]), arg_int(a[1]), arg_int(a[2]));
}

KX_HANDLER(f_date_create_datetime) {
    // args[0..2] are the date and args[3..5] the time. Both are validated before anything is
    // computed, and invalid input leaves result untouched.
    if (valid_date_args(args) && valid_time_args(args + 3))
        result.set_real(ms_to_datetime(date_args_days(args) * kMsPerDay + time_args_ms(args + 3)));
}
KX_HANDLER(f_date_create_date) {
    if (valid_date_args(args)) result.set_real(double(date_args_days(args)));
}
KX_HANDLER(f_date_create_time) {
    // A time alone is its fraction of a day. Example: 6, 0, 0 gives 0.25.
    if (valid_time_args(args)) result.set_real(double(time_args_ms(args)) / double(kMsPerDay));
}
KX_HANDLER(f_date_valid_datetime) {
    result.set_real(valid_date_args(args) && valid_time_args(args + 3) ? 1 : 0);
}
KX_HANDLER(f_date_valid_date) {
    result.set_real(valid_date_args(args) ? 1 : 0);
}
KX_HANDLER(f_date_valid_time) {
    result.set_real(valid_time_args(args) ? 1 : 0);
}

// date_inc_*: a date moved by a whole number of units; 0 when that leaves the range.
template <int64_t UnitMs>
KX_HANDLER(f_date_inc_units) {
    const std::optional<int64_t> ms = moment(args[0]);
    if (!ms) return;
    // add_units gives no value when the move leaves the range, and result then stays as it came
    // in.
    if (const std::optional<int64_t> out = add_units(*ms, arg_int(args[1]), UnitMs))
        result.set_real(ms_to_datetime(*out));
}
template <int64_t Months>
KX_HANDLER(f_date_inc_months) {
    const std::optional<int64_t> ms = moment(args[0]);
    int64_t n;
    // The count times Months is checked for overflow, so a huge year count returns nothing instead
    // of wrapping. Example: date_inc_year by 3 becomes add_months by 36.
    if (!ms || __builtin_mul_overflow(arg_int(args[1]), Months, &n)) return;
    if (const std::optional<int64_t> out = add_months(*ms, n))
        result.set_real(ms_to_datetime(*out));
}

// date_get_*: one figure of a date-time; 0 for a value out of range.
using PartOf = double (*)(int64_t ms);
// F is fixed per table entry at compile time; a value that moment rejects leaves result as it is.
template <PartOf F>
KX_HANDLER(f_date_get) {
    if (const std::optional<int64_t> ms = moment(args[0])) result.set_real(F(*ms));
}
double year_of(int64_t ms) {
    return double(decode_ms(ms).year);
}
double month_of(int64_t ms) {
    return decode_ms(ms).month;
}
double day_of(int64_t ms) {
    return decode_ms(ms).day;
}
double hour_of(int64_t ms) {
    return decode_ms(ms).hour;
}
double minute_of(int64_t ms) {
    return decode_ms(ms).minute;
}
double second_of(int64_t ms) {
    return decode_ms(ms).second;
}
double week_of(int64_t ms) {
    // The week and the two values below come from the day count, not from the decoded parts.
    return iso_week_of_day(day_of_ms(ms));
}
double weekday_of(int64_t ms) {
    return weekday_of_day(day_of_ms(ms));
}
double day_of_year_of(int64_t ms) {
    return day_of_year(day_of_ms(ms));
}
double hour_of_year(int64_t ms) {
    // Day of year is counted from 1, hence the minus one. Example: 2 February at 10:00 is day 33,
    // so (33 - 1) * 24 + 10 = 778.
    return (day_of_year_of(ms) - 1) * 24 + hour_of(ms);
}
double minute_of_year(int64_t ms) {
    return hour_of_year(ms) * 60 + minute_of(ms);
}
double second_of_year(int64_t ms) {
    return minute_of_year(ms) * 60 + second_of(ms);
}
double days_in_month_of(int64_t ms) {
    const DateParts p = decode_ms(ms);
    return days_in_month(p.year, p.month);
}
double days_in_year_of(int64_t ms) {
    return leap_year(decode_ms(ms).year) ? 366 : 365;
}
double leap_year_of(int64_t ms) {
    return leap_year(decode_ms(ms).year) ? 1 : 0;
}
double is_today(int64_t ms) {
    // Compares day numbers with the current local moment, so the time of day plays no part.
    return day_of_ms(ms) == day_of_ms(now_ms()) ? 1 : 0;
}

// date_*_span: the distance of two date-times in units of this many
// milliseconds (a year is 365.25 days, a month 30.4375).
template <int64_t UnitMs>
KX_HANDLER(f_date_span) {
    const std::optional<int64_t> a = moment(args[0]), b = moment(args[1]);
    if (!a || !b) return;
    // The distance is absolute, so argument order does not matter. The result keeps its fraction:
    // 36 hours is 1.5 in days.
    const int64_t d = *a > *b ? *a - *b : *b - *a;
    result.set_real(double(d) / double(UnitMs));
}
// Years and months use average lengths: kMsPerDay times 365.25 and times 30.4375. The
// multiplication comes before the division so the integer arithmetic keeps the fraction.
constexpr int64_t kMsPerYear = kMsPerDay * 36525 / 100, kMsPerMonth = kMsPerDay * 304375 / 10000;

// -1, 0 or 1; values less than a millisecond apart are equal.
double compare_ms(double a, double b) {
    const double d = a - b;
    // d is in days, so multiplying by kMsPerDay gives milliseconds. A non-finite difference, such
    // as one from infinities or NaN, counts as equal.
    if (!std::isfinite(d) || std::fabs(d) * double(kMsPerDay) < 1) return 0;
    return d < 0 ? -1 : 1;
}
KX_HANDLER(f_date_compare_datetime) {
    // Both values go through continuous_days first, and compare_ms then compares them in days.
    result.set_real(
        compare_ms(continuous_days(arg_real(args[0])), continuous_days(arg_real(args[1]))));
}
KX_HANDLER(f_date_compare_date) {
    // Only the whole-day parts count, truncated toward zero, with no millisecond tolerance.
    const double a = std::trunc(arg_real(args[0])), b = std::trunc(arg_real(args[1]));
    result.set_real(a < b ? -1 : a > b ? 1 : 0);
}
KX_HANDLER(f_date_compare_time) {
    // Only the time-of-day parts are compared, so the same moment of the day on different dates
    // compares equal.
    result.set_real(compare_ms(time_fraction(arg_real(args[0])), time_fraction(arg_real(args[1]))));
}

KX_HANDLER(f_date_date_of) {
    const double v = arg_real(args[0]);
    // Example: trunc(-0.5) is -0.0, and adding 0.0 gives +0.0.
    if (std::isfinite(v)) result.set_real(std::trunc(v) + 0.0);  // no negative zero
}
KX_HANDLER(f_date_time_of) {
    const double v = arg_real(args[0]);
    // Non-finite input leaves result as it came in, here and in date_date_of.
    if (std::isfinite(v)) result.set_real(time_fraction(v));
}

CalendarFields calendar_fields(int64_t ms) {
    const DateParts p = decode_ms(ms);
    const int64_t day = day_of_ms(ms);
    CalendarFields f;
    f.year = p.year;
    f.month = p.month;
    f.day = p.day;
    f.hour = p.hour;
    f.minute = p.minute;
    f.second = p.second;
    f.millisecond = p.millisecond;
    // weekday_of_day and day_of_year are shifted down by one, so the CalendarFields given to the
    // formatter count both from 0.
    f.weekday = weekday_of_day(day) - 1;
    f.year_day = day_of_year(day) - 1;
    return f;
}

const RegionalFormats& formats() {
    MiscState& m = rt().get<MiscState>();
    // Built on the first date text and kept in MiscState, so later calls reuse it.
    if (!m.formats) m.formats = std::make_unique<RegionalFormats>();
    return *m.formats;
}

enum class DateText { DateTime, Date, Time };
template <DateText K>
KX_HANDLER(f_date_string) {
    const std::optional<int64_t> ms = moment(args[0]);
    if (!ms) return;
    const CalendarFields f = calendar_fields(*ms);
    const RegionalFormats& r = formats();
    // The full form joins the date text and the time text with one space.
    std::string text = K == DateText::Time   ? r.time(f)
                       : K == DateText::Date ? r.date(f)
                                             : r.date(f) + " " + r.time(f);
    result.set_string(KxString(std::move(text)));
}

// date_inc_year reuses the month step with 12 months per unit, and the week step is seven times
// kMsPerDay.
constexpr BuiltinDef kMiscFunctions[] = {
    {"execute_string", f_execute_string, 1},
    {"execute_file", f_execute_file, 1},

    {"variable_global_exists", f_variable_exists<true>, 1},
    {"variable_local_exists", f_variable_exists<false>, 1},
    {"variable_global_get", f_variable_get<true, 0>, 1},
    {"variable_local_get", f_variable_get<false, 0>, 1},
    {"variable_global_array_get", f_variable_get<true, 1>, 2},
    {"variable_local_array_get", f_variable_get<false, 1>, 2},
    {"variable_global_array2_get", f_variable_get<true, 2>, 3},
    {"variable_local_array2_get", f_variable_get<false, 2>, 3},
    {"variable_global_set", f_variable_set<true, 0>, 2},
    {"variable_local_set", f_variable_set<false, 0>, 2},
    {"variable_global_array_set", f_variable_set<true, 1>, 3},
    {"variable_local_array_set", f_variable_set<false, 1>, 3},
    {"variable_global_array2_set", f_variable_set<true, 2>, 4},
    {"variable_local_array2_set", f_variable_set<false, 2>, 4},

    {"window_handle", f_window_handle, 0},
    {"set_program_priority", f_set_program_priority, 1},
    {"clipboard_has_text", f_clipboard_has_text, 0},
    {"clipboard_get_text", f_clipboard_get_text, 0},
    {"clipboard_set_text", f_clipboard_set_text, 1},

    {"date_current_datetime", f_date_current_datetime, 0},
    {"date_current_date", f_date_current_date, 0},
    {"date_current_time", f_date_current_time, 0},
    {"date_create_datetime", f_date_create_datetime, 6},
    {"date_create_date", f_date_create_date, 3},
    {"date_create_time", f_date_create_time, 3},
    {"date_valid_datetime", f_date_valid_datetime, 6},
    {"date_valid_date", f_date_valid_date, 3},
    {"date_valid_time", f_date_valid_time, 3},
    {"date_inc_year", f_date_inc_months<12>, 2},
    {"date_inc_month", f_date_inc_months<1>, 2},
    {"date_inc_week", f_date_inc_units<7 * kMsPerDay>, 2},
    {"date_inc_day", f_date_inc_units<kMsPerDay>, 2},
    {"date_inc_hour", f_date_inc_units<kMsPerHour>, 2},
    {"date_inc_minute", f_date_inc_units<kMsPerMinute>, 2},
    {"date_inc_second", f_date_inc_units<kMsPerSecond>, 2},
    {"date_get_year", f_date_get<year_of>, 1},
    {"date_get_month", f_date_get<month_of>, 1},
    {"date_get_week", f_date_get<week_of>, 1},
    {"date_get_day", f_date_get<day_of>, 1},
    {"date_get_hour", f_date_get<hour_of>, 1},
    {"date_get_minute", f_date_get<minute_of>, 1},
    {"date_get_second", f_date_get<second_of>, 1},
    {"date_get_weekday", f_date_get<weekday_of>, 1},
    {"date_get_day_of_year", f_date_get<day_of_year_of>, 1},
    {"date_get_hour_of_year", f_date_get<hour_of_year>, 1},
    {"date_get_minute_of_year", f_date_get<minute_of_year>, 1},
    {"date_get_second_of_year", f_date_get<second_of_year>, 1},
    {"date_year_span", f_date_span<kMsPerYear>, 2},
    {"date_month_span", f_date_span<kMsPerMonth>, 2},
    {"date_week_span", f_date_span<7 * kMsPerDay>, 2},
    {"date_day_span", f_date_span<kMsPerDay>, 2},
    {"date_hour_span", f_date_span<kMsPerHour>, 2},
    {"date_minute_span", f_date_span<kMsPerMinute>, 2},
    {"date_second_span", f_date_span<kMsPerSecond>, 2},
    {"date_compare_datetime", f_date_compare_datetime, 2},
    {"date_compare_date", f_date_compare_date, 2},
    {"date_compare_time", f_date_compare_time, 2},
    {"date_date_of", f_date_date_of, 1},
    {"date_time_of", f_date_time_of, 1},
    {"date_datetime_string", f_date_string<DateText::DateTime>, 1},
    {"date_date_string", f_date_string<DateText::Date>, 1},
    {"date_time_string", f_date_string<DateText::Time>, 1},
    {"date_days_in_month", f_date_get<days_in_month_of>, 1},
    {"date_days_in_year", f_date_get<days_in_year_of>, 1},
    {"date_leap_year", f_date_get<leap_year_of>, 1},
    {"date_is_today", f_date_get<is_today>, 1},
};

}  // namespace

void register_function_misc(FunctionTable& table) {
    // Adds every kMiscFunctions entry; the external subsystem's register_builtins calls it right
    // after register_function_external.
    table.add(kMiscFunctions);
}

}  // namespace kx
