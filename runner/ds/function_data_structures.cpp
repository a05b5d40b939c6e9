// The ds_ functions of scripts. The first argument names a container of the
// function's kind; a number that names none is reported and answers 0.
#include <cmath>
#include <string>
#include <type_traits>

#include "core/runtime.h"
#include "ds/ds_main.h"
#include "ds/ds_text.h"
#include "script/builtin_args.h"
#include "script/code_error.h"
#include "script/code_function.h"

namespace kx {
namespace {

// The one message for an id that names no container of the kind; find_in and fn_destroy both
// report it without stopping the script.
constexpr const char* kNoStructure = "Data structure with index does not exist.";

// Looked up anew on each call, so handlers that need both a container and the precision fetch it
// once into a reference and use that for both.
DSState& ds() {
    return rt().get<DSState>();
}

// A number, position or coordinate: the nearest integer, ties to even.
// Whole numbers, by far the most common, skip the general rounding.
int64_t index_of(const RValue& v) {
    // Fast path: a value inside the int32 range that converts back to itself exactly is already
    // whole, e.g. 7.0 answers 7. Anything else, such as 2.5, -2147483648.0 (excluded by the strict
    // bound) or NaN (which fails both tests), goes to arg_int for the general rounding.
    const double d = arg_real(v);
    if (d > -2147483648.0 && d < 2147483648.0) {
        const auto i = static_cast<int32_t>(d);
        if (static_cast<double>(i) == d) return i;
    }
    return arg_int(v);
}

template <class T>
T* find_in(const DSTable<T>& table, const RValue& id) {
    // On a miss this reports and answers null, and every caller then returns without touching
    // result, so result stays as the handler received it.
    T* c = table.get(index_of(id));
    if (!c) report_with_context(rt(), kNoStructure, false);
    return c;
}

// These five read the id from args[0]; maps have no such helper because their handlers also need
// the precision from the same DSState.
CDS_Stack* stack(const RValue* args) {
    return find_in(ds().stacks, args[0]);
}
CDS_Queue* queue(const RValue* args) {
    return find_in(ds().queues, args[0]);
}
CDS_List* list(const RValue* args) {
    return find_in(ds().lists, args[0]);
}
CDS_Priority* priority(const RValue* args) {
    return find_in(ds().priorities, args[0]);
}
CDS_Grid* grid(const RValue* args) {
    return find_in(ds().grids, args[0]);
}

// Null means nothing was found, and then result keeps what it had rather than being overwritten.
void put(RValue& result, const RValue* v) {
    if (v) result = *v;
}

// ------------------------------------------------------------ every kind

template <class T, DSTable<T> DSState::*Table>
KX_HANDLER(fn_create) {
    // The answer is the slot taken, the lowest free one: with 0, 1 and 2 made and 1 destroyed, the
    // next create answers 1, and the one after that 3.
    result.set_real((ds().*Table).create());
}
template <class T, DSTable<T> DSState::*Table>
KX_HANDLER(fn_destroy) {
    // The id goes through index_of, so 1 and 1.0 name the same slot; a missing container is
    // reported the same way find_in reports it.
    if (!(ds().*Table).destroy(index_of(args[0]))) report_with_context(rt(), kNoStructure, false);
}
template <class T, DSTable<T> DSState::*Table>
KX_HANDLER(fn_clear) {
    if (T* c = find_in(ds().*Table, args[0])) c->clear();
}
template <class T, DSTable<T> DSState::*Table>
KX_HANDLER(fn_size) {
    if (T* c = find_in(ds().*Table, args[0])) result.set_real(static_cast<double>(c->size()));
}
template <class T, DSTable<T> DSState::*Table>
KX_HANDLER(fn_empty) {
    // Answers 1 when the container holds nothing and 0 otherwise, derived from size rather than a
    // separate test.
    if (T* c = find_in(ds().*Table, args[0])) result.set_real(c->size() == 0 ? 1 : 0);
}

// One name per kind, chosen by the pointer's static type, so fn_read's message can name the kind
// without a per-kind handler.
const char* kind_name(const CDS_Stack*) {
    return "stack";
}
const char* kind_name(const CDS_Queue*) {
    return "queue";
}
const char* kind_name(const CDS_List*) {
    return "list";
}
const char* kind_name(const CDS_Map*) {
    return "map";
}
const char* kind_name(const CDS_Priority*) {
    return "priority queue";
}
const char* kind_name(const CDS_Grid*) {
    return "grid";
}

// The container as text.
template <class T, DSTable<T> DSState::*Table>
KX_HANDLER(fn_write) {
    // The result is the hexadecimal text of ds_write, which ds_read of the same kind takes back.
    if (T* c = find_in(ds().*Table, args[0])) result.set_string(KxString(ds_write(*c)));
}
// Replaces the container's content with the text's: 1 when it did; 0 and a
// message when the text is not one the kind's _write gives, and then the
// container keeps what it had.
template <class T, DSTable<T> DSState::*Table>
KX_HANDLER(fn_read) {
    // The reference keeps the same DSState for the lookup and for the precision given to a map.
    DSState& d = ds();
    T* c = find_in(d.*Table, args[0]);
    if (!c) return;
    std::string why;
    // Only maps take the precision, so the branch is chosen at compile time and the other kinds
    // never name the three-argument overload.
    if constexpr (std::is_same_v<T, CDS_Map>)
        why = ds_read(arg_text(args[1]), *c, d.precision);
    else
        why = ds_read(arg_text(args[1]), *c);
    // A failure leaves result unset and reports, e.g. "Cannot read the list: the text is cut
    // short.", with ds_read's reason inside.
    if (why.empty())
        result.set_real(1);
    else
        report_with_context(rt(), std::string("Cannot read the ") + kind_name(c) + ": " + why + ".",
                            false);
}

KX_HANDLER(fn_ds_set_precision) {
    // The sign is dropped, so -0.01 is kept as 0.01; every later comparison that passes
    // ds().precision uses the new value.
    ds().precision = std::fabs(arg_real(args[0]));
}

// ------------------------------------------------------------ stacks, queues

KX_HANDLER(fn_ds_stack_push) {
    if (CDS_Stack* s = stack(args)) s->push(args[1]);
}
KX_HANDLER(fn_ds_stack_pop) {
    // Whatever pop answers is copied into result as it is.
    if (CDS_Stack* s = stack(args)) result = s->pop();
}
KX_HANDLER(fn_ds_stack_top) {
    if (CDS_Stack* s = stack(args)) result = s->top();
}

KX_HANDLER(fn_ds_queue_enqueue) {
    if (CDS_Queue* q = queue(args)) q->enqueue(args[1]);
}
KX_HANDLER(fn_ds_queue_dequeue) {
    if (CDS_Queue* q = queue(args)) result = q->dequeue();
}
KX_HANDLER(fn_ds_queue_head) {
    if (CDS_Queue* q = queue(args)) result = q->head();
}
KX_HANDLER(fn_ds_queue_tail) {
    if (CDS_Queue* q = queue(args)) result = q->tail();
}

// ------------------------------------------------------------ lists

KX_HANDLER(fn_ds_list_add) {
    if (CDS_List* l = list(args)) l->add(args[1]);
}
KX_HANDLER(fn_ds_list_insert) {
    // Positions pass through index_of, so 2.4 means position 2.
    if (CDS_List* l = list(args)) l->insert(index_of(args[1]), args[2]);
}
KX_HANDLER(fn_ds_list_replace) {
    if (CDS_List* l = list(args)) l->replace(index_of(args[1]), args[2]);
}
KX_HANDLER(fn_ds_list_delete) {
    if (CDS_List* l = list(args)) l->remove(index_of(args[1]));
}
KX_HANDLER(fn_ds_list_find_index) {
    // The position that find_index answers is handed to the script as a real, with matching
    // decided by the current precision.
    if (CDS_List* l = list(args))
        result.set_real(static_cast<double>(l->find_index(args[1], ds().precision)));
}
KX_HANDLER(fn_ds_list_find_value) {
    if (CDS_List* l = list(args)) result = l->at(index_of(args[1]));
}
KX_HANDLER(fn_ds_list_sort) {
    // The second argument is read as a truth value and passed to sort together with the current
    // precision.
    if (CDS_List* l = list(args)) l->sort(arg_bool(args[1]), ds().precision);
}

// ------------------------------------------------------------ maps

KX_HANDLER(fn_ds_map_add) {
    // Every map operation that compares keys takes d.precision, so keys added at one precision and
    // sought at another may not match.
    DSState& d = ds();
    if (CDS_Map* m = find_in(d.maps, args[0])) m->add(args[1], args[2], d.precision);
}
KX_HANDLER(fn_ds_map_replace) {
    DSState& d = ds();
    if (CDS_Map* m = find_in(d.maps, args[0])) m->replace(args[1], args[2], d.precision);
}
KX_HANDLER(fn_ds_map_delete) {
    DSState& d = ds();
    if (CDS_Map* m = find_in(d.maps, args[0])) m->remove(args[1], d.precision);
}
KX_HANDLER(fn_ds_map_exists) {
    DSState& d = ds();
    if (CDS_Map* m = find_in(d.maps, args[0]))
        result.set_real(m->exists(args[1], d.precision) ? 1 : 0);
}
KX_HANDLER(fn_ds_map_find_value) {
    DSState& d = ds();
    // A key the map lacks gives a null from find, and put then leaves result untouched.
    if (CDS_Map* m = find_in(d.maps, args[0])) put(result, m->find(args[1], d.precision));
}
KX_HANDLER(fn_ds_map_find_previous) {
    DSState& d = ds();
    if (CDS_Map* m = find_in(d.maps, args[0])) put(result, m->find_previous(args[1], d.precision));
}
KX_HANDLER(fn_ds_map_find_next) {
    DSState& d = ds();
    if (CDS_Map* m = find_in(d.maps, args[0])) put(result, m->find_next(args[1], d.precision));
}
KX_HANDLER(fn_ds_map_find_first) {
    // First and last keys need no comparison, so these two pass no precision.
    DSState& d = ds();
    if (CDS_Map* m = find_in(d.maps, args[0])) put(result, m->first());
}
KX_HANDLER(fn_ds_map_find_last) {
    DSState& d = ds();
    if (CDS_Map* m = find_in(d.maps, args[0])) put(result, m->last());
}

// ------------------------------------------------------------ priority queues

KX_HANDLER(fn_ds_priority_add) {
    if (CDS_Priority* p = priority(args)) p->add(args[1], args[2]);
}
KX_HANDLER(fn_ds_priority_change_priority) {
    // The value is matched at the current precision before its priority changes.
    if (CDS_Priority* p = priority(args)) p->change_priority(args[1], args[2], ds().precision);
}
KX_HANDLER(fn_ds_priority_find_priority) {
    if (CDS_Priority* p = priority(args)) put(result, p->find_priority(args[1], ds().precision));
}
KX_HANDLER(fn_ds_priority_delete_value) {
    if (CDS_Priority* p = priority(args)) p->delete_value(args[1], ds().precision);
}
KX_HANDLER(fn_ds_priority_find_min) {
    if (CDS_Priority* p = priority(args)) put(result, p->find_min(ds().precision));
}
KX_HANDLER(fn_ds_priority_find_max) {
    if (CDS_Priority* p = priority(args)) put(result, p->find_max(ds().precision));
}
KX_HANDLER(fn_ds_priority_delete_min) {
    // Unlike find_min, the taken value goes straight into result, not through put.
    if (CDS_Priority* p = priority(args)) result = p->take_min(ds().precision);
}
KX_HANDLER(fn_ds_priority_delete_max) {
    if (CDS_Priority* p = priority(args)) result = p->take_max(ds().precision);
}

// ------------------------------------------------------------ grids

// A size from a script: negative counts as 0. Answers false, reported, when
// the cells would pass the limit.
bool grid_size(const RValue* args, int64_t& w, int64_t& h) {
    // Negative sizes become 0 before the limit check, so a size of (-5, 10) makes a 0 x 10 grid.
    w = std::max<int64_t>(index_of(args[0]), 0);
    h = std::max<int64_t>(index_of(args[1]), 0);
    // Dividing instead of multiplying keeps w * h from overflowing: h may be at most kMaxCells /
    // w, rounded down, and a width of 0 always passes.
    if (w == 0 || h <= CDS_Grid::kMaxCells / w) return true;
    report_with_context(rt(),
                        "Grid size too large: " + std::to_string(w) + " x " + std::to_string(h) +
                            " cells (at most " + std::to_string(CDS_Grid::kMaxCells) + ").",
                        false);
    return false;
}

KX_HANDLER(fn_ds_grid_create) {
    int64_t w, h;
    // A size past the limit answers -1, reported, instead of a slot number.
    result.set_real(grid_size(args, w, h) ? ds().grids.create(w, h) : -1);
}
KX_HANDLER(fn_ds_grid_width) {
    if (CDS_Grid* g = grid(args)) result.set_real(static_cast<double>(g->width()));
}
KX_HANDLER(fn_ds_grid_height) {
    if (CDS_Grid* g = grid(args)) result.set_real(static_cast<double>(g->height()));
}
KX_HANDLER(fn_ds_grid_resize) {
    int64_t w, h;
    // The size is read from args[1] and args[2] by shifting the array by one; nothing changes
    // unless the grid exists and the size passes.
    if (CDS_Grid* g = grid(args); g && grid_size(args + 1, w, h)) g->resize(w, h);
}
KX_HANDLER(fn_ds_grid_clear) {
    // The second argument is given to clear for the whole grid.
    if (CDS_Grid* g = grid(args)) g->clear(args[1]);
}

// One cell: (id, x, y, val).
template <void (*Op)(RValue&, const RValue&)>
KX_HANDLER(fn_grid_cell) {
    CDS_Grid* g = grid(args);
    if (!g) return;
    const int64_t x = index_of(args[1]), y = index_of(args[2]);
    // A cell outside the grid is skipped without any message, and result is left untouched.
    if (g->inside(x, y)) Op(g->cell(x, y), args[3]);
}
// Every cell of a region: (id, x1, y1, x2, y2, val).
template <void (*Op)(RValue&, const RValue&)>
KX_HANDLER(fn_grid_region) {
    CDS_Grid* g = grid(args);
    if (!g) return;
    // The loops run over the inclusive bounds that region answers and use cell without an inside
    // test, so those bounds must already lie within the grid.
    const GridRegion b =
        g->region(index_of(args[1]), index_of(args[2]), index_of(args[3]), index_of(args[4]));
    for (int64_t x = b.x1; x <= b.x2; ++x)
        for (int64_t y = b.y1; y <= b.y2; ++y) Op(g->cell(x, y), args[5]);
}
// Every cell of a disk: (id, xm, ym, r, val).
template <void (*Op)(RValue&, const RValue&)>
KX_HANDLER(fn_grid_disk) {
    CDS_Grid* g = grid(args);
    if (!g) return;
    // The visitor answers true each time so the disk is visited to its end.
    g->visit_disk(arg_real(args[1]), arg_real(args[2]), arg_real(args[3]),
                  [&](int64_t, int64_t, RValue& c) {
                      Op(c, args[4]);
                      return true;
                  });
}
void cell_set(RValue& c, const RValue& v) {
    c = v;
}

KX_HANDLER(fn_ds_grid_get) {
    CDS_Grid* g = grid(args);
    if (!g) return;
    const int64_t x = index_of(args[1]), y = index_of(args[2]);
    if (g->inside(x, y)) result = g->cell(x, y);
}

// Sum, maximum, minimum and mean of the real cells met. With no real cell
// the maximum is -100000000 and the minimum 100000000; with some, they are
// the cells' own, even beyond those marks.
struct CellStats {
    // The starting marks are what max and min answer when no real cell is met; the first ordered
    // cell replaces both whatever its value, so a lone cell of -200000000 gives that as the
    // maximum.
    double sum = 0, max = -100000000, min = 100000000;
    int64_t count = 0;
    bool ordered = false;  // a real cell that is a number (not NaN) was met
    void add(const RValue& c) {
        if (!c.is_real()) return;
        sum += c.real;
        ++count;
        // NaN is counted in sum and count but skipped for max and min: cells 2, NaN and 5 give max
        // 5 and min 2, while sum and mean are NaN.
        if (std::isnan(c.real)) return;
        if (!ordered || c.real > max) max = c.real;
        if (!ordered || c.real < min) min = c.real;
        ordered = true;
    }
    // With no real cell the mean is 0 rather than a division by zero.
    double mean() const { return count ? sum / static_cast<double>(count) : 0; }
};
enum class Stat { Sum, Max, Min, Mean };
double pick(const CellStats& s, Stat which) {
    switch (which) {
        case Stat::Sum:
            return s.sum;
        case Stat::Max:
            return s.max;
        case Stat::Min:
            return s.min;
        case Stat::Mean:
            return s.mean();
    }
    return 0;
}

template <Stat S>
KX_HANDLER(fn_grid_region_stat) {
    CDS_Grid* g = grid(args);
    if (!g) return;
    const GridRegion b =
        g->region(index_of(args[1]), index_of(args[2]), index_of(args[3]), index_of(args[4]));
    CellStats s;
    for (int64_t x = b.x1; x <= b.x2; ++x)
        for (int64_t y = b.y1; y <= b.y2; ++y) s.add(g->cell(x, y));
    result.set_real(pick(s, S));
}
template <Stat S>
KX_HANDLER(fn_grid_disk_stat) {
    // Read only, so the const grid is visited and the visitor takes cells as const.
    const CDS_Grid* g = grid(args);
    if (!g) return;
    CellStats s;
    g->visit_disk(arg_real(args[1]), arg_real(args[2]), arg_real(args[3]),
                  [&](int64_t, int64_t, const RValue& c) {
                      s.add(c);
                      return true;
                  });
    result.set_real(pick(s, S));
}

// What a value search answers: whether it found one, or its x or y (0 when
// none).
enum class Found { Exists, X, Y };
// For X or Y with no match nothing is set, so result keeps what the handler got.
void put_found(RValue& result, Found what, bool found, int64_t x, int64_t y) {
    if (what == Found::Exists)
        result.set_real(found ? 1 : 0);
    else if (found)
        result.set_real(static_cast<double>(what == Found::X ? x : y));
}

// Real cells only: a string is never found in a region.
template <Found What>
KX_HANDLER(fn_grid_region_value) {
    CDS_Grid* g = grid(args);
    if (!g) return;
    const GridRegion b =
        g->region(index_of(args[1]), index_of(args[2]), index_of(args[3]), index_of(args[4]));
    const double precision = ds().precision;
    for (int64_t x = b.x1; x <= b.x2; ++x)
        for (int64_t y = b.y1; y <= b.y2; ++y) {
            const RValue& c = g->cell(x, y);
            // The search is x outer, y inner, so the first match is the lowest x and, within it,
            // the lowest y: matches at (2,5) and (3,0) answer (2,5).
            if (c.is_real() && ds_compare(c, args[5], precision) == 0)
                return put_found(result, What, true, x, y);
        }
    put_found(result, What, false, 0, 0);
}
// Every cell of the disk, strings included.
template <Found What>
KX_HANDLER(fn_grid_disk_value) {
    const CDS_Grid* g = grid(args);
    if (!g) return;
    const double precision = ds().precision;
    bool found = false;
    int64_t fx = 0, fy = 0;
    g->visit_disk(arg_real(args[1]), arg_real(args[2]), arg_real(args[3]),
                  [&](int64_t x, int64_t y, const RValue& c) {
                      // Answering false ends the visit at the first match; which matching cell
                      // comes first is decided by visit_disk's order.
                      if (ds_compare(c, args[4], precision) != 0) return true;
                      found = true;
                      fx = x;
                      fy = y;
                      return false;
                  });
    put_found(result, What, found, fx, fy);
}

// Each macro expands to brace-initialized entries of name, handler and argument count, joined by
// commas into the table; the name is built by string-literal concatenation, e.g. "ds_" "list"
// "_create".
#define KX_DS_COMMON(kind, T, table)                             \
    {"ds_" kind "_create", fn_create<T, &DSState::table>, 0}, {  \
        "ds_" kind "_destroy", fn_destroy<T, &DSState::table>, 1 \
    }

#define KX_DS_TEXT(kind, T, table)                            \
    {"ds_" kind "_write", fn_write<T, &DSState::table>, 1}, { \
        "ds_" kind "_read", fn_read<T, &DSState::table>, 2    \
    }

// Kinds that keep a count of values also get clear, size and empty, each taking just the id.
#define KX_DS_COUNTED(kind, T, table)                           \
    KX_DS_COMMON(kind, T, table), KX_DS_TEXT(kind, T, table),   \
        {"ds_" kind "_clear", fn_clear<T, &DSState::table>, 1}, \
        {"ds_" kind "_size", fn_size<T, &DSState::table>, 1}, { \
        "ds_" kind "_empty", fn_empty<T, &DSState::table>, 1    \
    }

// Grids are listed by hand: their create takes a width and a height through its own handler, and
// they have no size, empty or clear of one argument.
const BuiltinDef kDataStructureFunctions[] = {
    {"ds_set_precision", fn_ds_set_precision, 1},

    KX_DS_COUNTED("stack", CDS_Stack, stacks),
    {"ds_stack_push", fn_ds_stack_push, 2},
    {"ds_stack_pop", fn_ds_stack_pop, 1},
    {"ds_stack_top", fn_ds_stack_top, 1},

    KX_DS_COUNTED("queue", CDS_Queue, queues),
    {"ds_queue_enqueue", fn_ds_queue_enqueue, 2},
    {"ds_queue_dequeue", fn_ds_queue_dequeue, 1},
    {"ds_queue_head", fn_ds_queue_head, 1},
    {"ds_queue_tail", fn_ds_queue_tail, 1},

    KX_DS_COUNTED("list", CDS_List, lists),
    {"ds_list_add", fn_ds_list_add, 2},
    {"ds_list_insert", fn_ds_list_insert, 3},
    {"ds_list_replace", fn_ds_list_replace, 3},
    {"ds_list_delete", fn_ds_list_delete, 2},
    {"ds_list_find_index", fn_ds_list_find_index, 2},
    {"ds_list_find_value", fn_ds_list_find_value, 2},
    {"ds_list_sort", fn_ds_list_sort, 2},

    KX_DS_COUNTED("map", CDS_Map, maps),
    {"ds_map_add", fn_ds_map_add, 3},
    {"ds_map_replace", fn_ds_map_replace, 3},
    {"ds_map_delete", fn_ds_map_delete, 2},
    {"ds_map_exists", fn_ds_map_exists, 2},
    {"ds_map_find_value", fn_ds_map_find_value, 2},
    {"ds_map_find_previous", fn_ds_map_find_previous, 2},
    {"ds_map_find_next", fn_ds_map_find_next, 2},
    {"ds_map_find_first", fn_ds_map_find_first, 1},
    {"ds_map_find_last", fn_ds_map_find_last, 1},

    KX_DS_COUNTED("priority", CDS_Priority, priorities),
    {"ds_priority_add", fn_ds_priority_add, 3},
    {"ds_priority_change_priority", fn_ds_priority_change_priority, 3},
    {"ds_priority_find_priority", fn_ds_priority_find_priority, 2},
    {"ds_priority_delete_value", fn_ds_priority_delete_value, 2},
    {"ds_priority_find_min", fn_ds_priority_find_min, 1},
    {"ds_priority_find_max", fn_ds_priority_find_max, 1},
    {"ds_priority_delete_min", fn_ds_priority_delete_min, 1},
    {"ds_priority_delete_max", fn_ds_priority_delete_max, 1},

    {"ds_grid_create", fn_ds_grid_create, 2},
    {"ds_grid_destroy", fn_destroy<CDS_Grid, &DSState::grids>, 1},
    {"ds_grid_width", fn_ds_grid_width, 1},
    {"ds_grid_height", fn_ds_grid_height, 1},
    KX_DS_TEXT("grid", CDS_Grid, grids),
    {"ds_grid_resize", fn_ds_grid_resize, 3},
    {"ds_grid_clear", fn_ds_grid_clear, 2},
    {"ds_grid_set", fn_grid_cell<cell_set>, 4},
    {"ds_grid_add", fn_grid_cell<grid_cell_add>, 4},
    {"ds_grid_multiply", fn_grid_cell<grid_cell_multiply>, 4},
    {"ds_grid_set_region", fn_grid_region<cell_set>, 6},
    {"ds_grid_add_region", fn_grid_region<grid_cell_add>, 6},
    {"ds_grid_multiply_region", fn_grid_region<grid_cell_multiply>, 6},
    {"ds_grid_set_disk", fn_grid_disk<cell_set>, 5},
    {"ds_grid_add_disk", fn_grid_disk<grid_cell_add>, 5},
    {"ds_grid_multiply_disk", fn_grid_disk<grid_cell_multiply>, 5},
    {"ds_grid_get", fn_ds_grid_get, 3},
    {"ds_grid_get_sum", fn_grid_region_stat<Stat::Sum>, 5},
    {"ds_grid_get_max", fn_grid_region_stat<Stat::Max>, 5},
    {"ds_grid_get_min", fn_grid_region_stat<Stat::Min>, 5},
    {"ds_grid_get_mean", fn_grid_region_stat<Stat::Mean>, 5},
    {"ds_grid_get_disk_sum", fn_grid_disk_stat<Stat::Sum>, 4},
    {"ds_grid_get_disk_max", fn_grid_disk_stat<Stat::Max>, 4},
    {"ds_grid_get_disk_min", fn_grid_disk_stat<Stat::Min>, 4},
    {"ds_grid_get_disk_mean", fn_grid_disk_stat<Stat::Mean>, 4},
    {"ds_grid_value_exists", fn_grid_region_value<Found::Exists>, 6},
    {"ds_grid_value_x", fn_grid_region_value<Found::X>, 6},
    {"ds_grid_value_y", fn_grid_region_value<Found::Y>, 6},
    {"ds_grid_value_disk_exists", fn_grid_disk_value<Found::Exists>, 5},
    {"ds_grid_value_disk_x", fn_grid_disk_value<Found::X>, 5},
    {"ds_grid_value_disk_y", fn_grid_disk_value<Found::Y>, 5},
};

#undef KX_DS_COUNTED
#undef KX_DS_TEXT
#undef KX_DS_COMMON

}  // namespace

void register_function_data_structures(FunctionTable& table) {
    // The whole array is handed to the function table at once.
    table.add(kDataStructureFunctions);
}

}  // namespace kx
