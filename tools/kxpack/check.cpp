/*
 * Checks a built game without running it: the game's bytes are loaded into a fresh headless
 * runtime, and every problem found becomes one "file, place: detail" string. Checker::run loads
 * the container and game data, runs the constants load steps, compiles each script, then walks
 * objects, timelines and rooms, checking their index references and compiling every action and
 * creation code. Runtime messages reach CollectDialogs instead of a screen; the Checker turns the
 * collected texts into problems and clears them after each step, so a message is blamed on one
 * place only. line_and_column turns a script error position into the line and column shown.
 */
#include "kxpack/check.h"

#include "app/subsystems.h"
#include "core/runtime.h"
#include "gamedata/game_data.h"
#include "gamedata/gamedata_state.h"
#include "platform/platform.h"
#include "script/code_error.h"
#include "script/code_main.h"
#include "script/script_state.h"
#include "world/object_class.h"
#include "world/object_main.h"
#include "world/world_state.h"

namespace kx::pack {

namespace {

// Keeps what the runner would show; questions answer No, boxes their last button.
class CollectDialogs : public IDialogs {
public:
    // Every text shown, in order; the Checker reads it and clears it between steps.
    std::vector<std::string> texts;
    void message(std::string_view, std::string_view t) override { texts.emplace_back(t); }
    bool question(std::string_view, std::string_view t) override {
        texts.emplace_back(t);
        return false;
    }
    int buttons(std::string_view, std::string_view t, const std::vector<std::string>& c) override {
        texts.emplace_back(t);
        // With choices it returns the last index, and 0 when there are none.
        return c.empty() ? 0 : static_cast<int>(c.size()) - 1;
    }
};

// A runner message as one line: its line breaks become "; ".
std::string one_line(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A run of CR and LF characters becomes one separator, and a break at the end adds none:
        // "a\r\n\r\nb\n" gives "a; b".
        if (c == '\r' || c == '\n') {
            while (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n')) ++i;
            if (!out.empty() && i + 1 < s.size()) out += "; ";
        } else {
            out += c;
        }
    }
    return out;
}

std::string at(const std::string& text, int position) {
    int line = 0, column = 0;
    line_and_column(text, position, line, column);
    return "line " + std::to_string(line) + ", position " + std::to_string(column);
}

// The text an action compiles as a program, as compile_action makes it.
std::string action_program(const CAction& a) {
    // A missing argument reads as an empty string.
    auto arg = [&](size_t i) { return i < a.args.size() ? a.args[i] : std::string(); };
    // Arguments "x" and "3" give "x += 3" when the action is relative, "x = 3" otherwise.
    if (a.kind == act::Variable) return arg(0) + (a.relative ? " += " : " = ") + arg(1);
    if (a.kind == act::Code) return arg(0);
    // Other actions have program text only when they execute code.
    return a.exec_type == act::ExecCode ? a.code : std::string();
}

class Checker {
public:
    // The collecting dialogs are installed before start_kxrun, and m_dialogs stays valid because
    // the platform owns them.
    Checker(const GameSource& g) : m_g(g) {
        m_platform = create_headless_platform();
        auto d = std::make_unique<CollectDialogs>();
        m_dialogs = d.get();
        m_platform->m_dialogs = std::move(d);
        m_rt.platform = m_platform.get();
        start_kxrun(m_rt);
    }

    // Stops early if loading fails or any constants step fails; otherwise every check runs and all
    // problems are returned together.
    std::vector<std::string> run(const std::vector<uint8_t>& bytes) {
        RuntimeScope scope(m_rt);
        if (!load(bytes)) return m_problems;
        ScriptState& st = m_rt.get<ScriptState>();
        for (const Subsystem* sub : m_rt.subsystems())
            for (const LoadStep& step : sub->load_steps)
                if (step.stage == LoadStage::Constants && !step.run(m_rt)) {
                    collected("game.json constants");
                    return m_problems;
                }
        // Messages left from the constants steps are dropped so they are not blamed on a script.
        m_dialogs->texts.clear();
        for (const auto& s : m_g.scripts) {
            if (!s) continue;
            CCode code(s->code, false);
            if (!code.compile(st)) code_problem("scripts/" + s->name + ".kxs", s->code);
        }
        WorldState& w = m_rt.get<WorldState>();
        for (size_t i = 0; i < w.objects.size(); ++i) {
            if (!w.objects[i]) continue;
            CObject& o = *w.objects[i];
            const std::string file = "objects/" + o.name + ".json";
            references(file, o);
            for (int32_t type = 0; type < kEventTypeCount; ++type)
                for (auto& [n, e] : o.events[static_cast<size_t>(type)]) {
                    // Collision events are keyed by the other object's index, which is named in
                    // the label, or "<undefined>" if that slot is empty.
                    const std::string other =
                        type == ev::Collision ? object_name(n) : std::string();
                    std::string name = event_name(type, n, other);
                    name.erase(0, name.find_first_not_of(' '));
                    actions(file + ", " + name, e, static_cast<int32_t>(i), type, n);
                }
        }
        for (size_t t = 0; t < w.timelines.size(); ++t) {
            if (!w.timelines[t]) continue;
            CTimeLine& tl = *w.timelines[t];
            for (size_t m = 0; m < tl.moments.size(); ++m)
                actions("timelines/" + tl.name + ".json, moment " + std::to_string(tl.times[m]),
                        tl.moments[m], static_cast<int32_t>(t), kTimeLineEventType, tl.times[m]);
        }
        for (const auto& r : m_g.rooms.rooms) {
            if (!r) continue;
            const std::string file = "rooms/" + r->name + ".json";
            room_references(file, *r);
            compile_program(file + ", creation code", r->code);
            for (size_t k = 0; k < r->instances.size(); ++k)
                compile_program(file + ", instance " + std::to_string(k) + " creation code",
                                r->instances[k].code);
        }
        return m_problems;
    }

private:
    // Container files are not written out. Any exception while reading becomes the corrupted-data
    // message; on success, texts shown while loading are dropped.
    bool load(const std::vector<uint8_t>& bytes) {
        CStream file(bytes);
        ContainerOptions opts;
        opts.write_files = false;
        ContainerInfo info;
        bool ok = false;
        GameDataHandlers h = section_readers(m_rt);
        try {
            ok = read_container(file, opts, *m_dialogs, info) &&
                 read_game_data(info.game_data, h, *m_dialogs, m_rt.get<GameDataState>().header);
        } catch (const std::exception&) {
            m_dialogs->texts.emplace_back(msg::kCorrupted);
        }
        // A missing action function is named again, with its file, below.
        if (ok) {
            m_dialogs->texts.clear();
            return true;
        }
        collected("game.json: the built game does not load");
        return false;
    }

    // Each collected text becomes one problem under the given place; if none was shown, the
    // failure is still reported as "refused".
    void collected(const std::string& where) {
        for (const auto& t : m_dialogs->texts) m_problems.push_back(where + ": " + one_line(t));
        if (m_dialogs->texts.empty()) m_problems.push_back(where + ": refused");
        m_dialogs->texts.clear();
    }

    // After reporting, the pending error and any shown texts are cleared so the next compile
    // starts clean.
    void code_problem(const std::string& where, const std::string& text) {
        ScriptState& st = m_rt.get<ScriptState>();
        m_problems.push_back(where + ": " + at(text, st.errors.recorded_position) + ": " +
                             st.errors.recorded_detail);
        clear_pending_error(st);
        m_dialogs->texts.clear();
    }

    void compile_program(const std::string& where, const std::string& text) {
        if (text.empty()) return;
        CCode code(text, false);
        if (!code.compile(m_rt.get<ScriptState>())) code_problem(where, text);
    }

    // Actions are numbered from 1 in the labels; each one is checked for its function, its target
    // object and whether it compiles.
    void actions(const std::string& where, CEvent& e, int32_t owner, int32_t type, int32_t number) {
        ScriptState& st = m_rt.get<ScriptState>();
        for (size_t k = 0; k < e.actions.size(); ++k) {
            CAction& a = e.actions[k];
            const std::string w = where + ", action " + std::to_string(k + 1);
            // An unresolved action function is reported and the action is not compiled.
            if (a.exec_type == act::ExecFunction && a.function_index < 0) {
                m_problems.push_back(w + ": no action function named " + a.function_name);
                continue;
            }
            if (a.exec_type == act::ExecFunction) {
                // The runner would pass what the action holds and zeros for the rest.
                const int want = st.functions.argument_count(a.function_index);
                // kAnyArgs takes any count; a function wanting 2 when the action holds 1 gives "f
                // takes 2 arguments, the action gives 1".
                if (want != kAnyArgs && want != a.arg_count)
                    m_problems.push_back(w + ": " + a.function_name + " takes " +
                                         std::to_string(want) + " argument" +
                                         (want == 1 ? "" : "s") + ", the action gives " +
                                         std::to_string(a.arg_count));
            }
            if (a.applies_to >= 0 && !object_slot(a.applies_to))
                m_problems.push_back(w + ": applies to object " + std::to_string(a.applies_to) +
                                     ", which does not exist");
            const std::string program = action_program(a);
            // The event context is set before compile_action so that compile sees the owner, event
            // type, number and action index.
            st.event = EventContext{owner, type, number, static_cast<int32_t>(k), a.relative};
            if (compile_action(m_rt, a)) continue;
            // When the action's own program failed to compile, the error is located in that text;
            // otherwise the last shown text, or "refused", is reported.
            if (!program.empty() && a.compiled && !a.compiled->compiled())
                m_problems.push_back(w + ": " + at(program, st.errors.recorded_position) + ": " +
                                     st.errors.recorded_detail);
            else
                m_problems.push_back(w + ": " +
                                     one_line(m_dialogs->texts.empty() ? std::string("refused")
                                                                       : m_dialogs->texts.back()));
            m_dialogs->texts.clear();
            // A failed compile ends the game: let the next one be reported too.
            st.errors.ending = false;
            st.transition = {};
        }
    }

    // True only for an index inside the list whose slot holds an object.
    bool object_slot(int32_t i) const {
        const WorldState& w = m_rt.get<WorldState>();
        return i >= 0 && static_cast<size_t>(i) < w.objects.size() &&
               w.objects[static_cast<size_t>(i)];
    }
    std::string object_name(int32_t i) const {
        return object_slot(i) ? m_rt.get<WorldState>().objects[static_cast<size_t>(i)]->name
                              : "<undefined>";
    }
    // Same test for any list of pointers, such as sprites or backgrounds.
    template <class List>
    static bool slot(const List& l, int32_t i) {
        return i >= 0 && static_cast<size_t>(i) < l.size() && l[static_cast<size_t>(i)];
    }
    void need(const std::string& where, const char* kind, bool exists, int32_t i) {
        // A negative index means no reference and is never reported.
        if (i < 0 || exists) return;
        m_problems.push_back(where + ": " + kind + " " + std::to_string(i) + " does not exist");
    }

    void references(const std::string& file, const CObject& o) {
        need(file, "sprite", slot(m_g.sprites, o.sprite), o.sprite);
        need(file + ", mask", "sprite", slot(m_g.sprites, o.mask), o.mask);
        need(file + ", parent", "object", object_slot(o.parent), o.parent);
        for (const auto& [n, e] : o.events[ev::Collision]) {
            (void)e;
            need(file + ", collision event", "object", object_slot(n), n);
        }
    }

    void room_references(const std::string& file, const RoomRecord& r) {
        for (size_t k = 0; k < r.layers.size(); ++k)
            if (r.layers[k].visible || r.layers[k].index >= 0)
                need(file + ", background layer " + std::to_string(k), "background",
                     slot(m_g.backgrounds, r.layers[k].index), r.layers[k].index);
        for (size_t k = 0; k < r.views.size(); ++k)
            need(file + ", view " + std::to_string(k), "object", object_slot(r.views[k].object),
                 r.views[k].object);
        for (size_t k = 0; k < r.instances.size(); ++k) {
            const int32_t obj = r.instances[k].object;
            // Instances are checked with object_slot directly, so a negative object index is
            // reported here too, unlike references checked through need.
            if (!object_slot(obj))
                m_problems.push_back(file + ", instance " + std::to_string(k) + ": object " +
                                     std::to_string(obj) + " does not exist");
        }
        for (size_t k = 0; k < r.tiles.size(); ++k)
            need(file + ", tile " + std::to_string(k), "background",
                 slot(m_g.backgrounds, r.tiles[k].background), r.tiles[k].background);
    }

    const GameSource& m_g;
    std::unique_ptr<Platform> m_platform;  // outlives the runtime that uses it
    Runtime m_rt;
    CollectDialogs* m_dialogs = nullptr;
    std::vector<std::string> m_problems;
};

}  // namespace

void line_and_column(const std::string& text, int position, int& line, int& column) {
    const int len = static_cast<int>(text.size());
    int p = std::min(std::max(position, 1), std::max(len, 1));
    line = 1;
    int start = 0;  // index of the first character of the current line
    for (int i = 0; i < p - 1 && i < len; ++i) {
        const char c = text[static_cast<size_t>(i)];
        if (c == '\n' ||
            (c == '\r' && (i + 1 >= len || text[static_cast<size_t>(i) + 1] != '\n'))) {
            ++line;
            start = i + 1;
        }
    }
    column = p - start;
}

// A new Checker for each call, so no runtime state carries from one game to the next.
std::vector<std::string> check_game(const GameSource& g, const std::vector<uint8_t>& bytes) {
    Checker c(g);
    return c.run(bytes);
}

}  // namespace kx::pack
