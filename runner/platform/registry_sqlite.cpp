// The registry store in one SQLite database per user. A key is a row per
// path (every parent has its own row, so a parent exists once a child does);
// a value is a row under its key. Paths and names are matched by their
// ASCII-folded form and keep the spelling first written. Every write is one
// transaction in a rollback journal with full syncs: a process or machine
// stopped mid-write leaves the old value.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/registry_store.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr int kSchemaVersion = 1;

// UNIQUE(root, folded) makes two spellings of one path the same key, and the cascade removes a
// key's values with it once open has turned foreign_keys on.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS reg_keys(
  id     INTEGER PRIMARY KEY,
  root   INTEGER NOT NULL,
  folded TEXT NOT NULL,
  path   TEXT NOT NULL,
  UNIQUE(root, folded));
CREATE TABLE IF NOT EXISTS reg_values(
  key    INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  folded TEXT NOT NULL,
  name   TEXT NOT NULL,
  kind   INTEGER NOT NULL,
  data   BLOB NOT NULL,
  PRIMARY KEY(key, folded));
)";

char fold_char(char c) {
    // Only A to Z fold; bytes of 0x80 and above stay as they are, so non-ASCII letters in another
    // case are different names.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold_char(c);
    return out;
}

// The components of a key path: backslashes separate, empty components
// (leading, trailing or doubled backslashes) are dropped as the registry
// drops them.
std::vector<std::string> components(std::string_view key) {
    std::vector<std::string> out;
    size_t start = 0;
    // "\\Software\\\\Game\\" gives "Software" and "Game"; the loop stops once start passes the
    // end.
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) out.emplace_back(key.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Joins the first count parts; a count of 0 gives the empty path, the root's own row in
// ensure_key.
std::string join(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    return out;
}

// A prepared statement, reset after each use.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(Statement&& o) noexcept : m_stmt(std::exchange(o.m_stmt, nullptr)) {}
    // Swapping hands the old statement to the moved-from object, which finalizes it when it dies,
    // as with "m_read = Statement(...)" or "= {}".
    Statement& operator=(Statement&& o) noexcept {
        std::swap(m_stmt, o.m_stmt);
        return *this;
    }
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    Statement& bind(int i, int64_t v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement& bind(int i, std::string_view v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries like fold(name) may die
        // right after the call.
        sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind_blob(int i, std::string_view v) {
        // A zero-length blob still must not be NULL: the column is NOT NULL.
        sqlite3_bind_blob(m_stmt, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return sqlite3_step(m_stmt); }
    void reset() {
        sqlite3_reset(m_stmt);
        // Clearing the bindings keeps a later use from inheriting this call's values.
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Opens the database lazily on first use; after a failure it warns once and then reads answer as
// missing and writes as failed.
class SqliteRegistryStore : public IRegistryStore {
public:
    SqliteRegistryStore(std::string path, IConsole* warnings, std::function<void()> inside_write)
        : m_path(std::move(path)), m_warnings(warnings), m_inside_write(std::move(inside_write)) {}
    ~SqliteRegistryStore() override { close(); }

    bool key_exists(RegistryRoot root, std::string_view key) override {
        const auto parts = components(key);
        // An empty path such as "" or "\\" names the root itself, answered without touching the
        // file.
        if (parts.empty()) return true;  // a root always exists
        if (!open(false)) return false;
        return find_key(root, parts).has_value();
    }

    bool create_key(RegistryRoot root, std::string_view key) override {
        if (!open(true)) return false;
        return transaction([&] { return ensure_key(root, components(key)).has_value(); });
    }

    std::optional<RegistryValue> read(RegistryRoot root, std::string_view key,
                                      std::string_view name) override {
        if (!open(false)) return std::nullopt;
        const std::optional<int64_t> id = find_key(root, components(key));
        if (!id) return std::nullopt;
        Statement& s = m_read;
        s.bind(1, *id).bind(2, fold(name));
        std::optional<RegistryValue> out;
        const int rc = s.step();
        if (rc == SQLITE_ROW) {
            RegistryValue v;
            const int kind = sqlite3_column_int(s.get(), 0);
            // Column kind 1 reads as Binary, 2 as Number, anything else as Text.
            v.kind = kind == 1   ? RegistryValue::Kind::Binary
                     : kind == 2 ? RegistryValue::Kind::Number
                                 : RegistryValue::Kind::Text;
            const void* data = sqlite3_column_blob(s.get(), 1);
            const int size = sqlite3_column_bytes(s.get(), 1);
            // A NULL or zero-length blob leaves data empty.
            if (data && size > 0) v.data.assign(static_cast<const char*>(data), size);
            out = std::move(v);
        } else if (rc != SQLITE_DONE) {
            // Any error other than "no row" marks the store broken; this call still answers
            // nothing.
            fail("cannot be read");
        }
        s.reset();
        return out;
    }

    bool write(RegistryRoot root, std::string_view key, std::string_view name,
               const RegistryValue& value) override {
        if (!open(true)) return false;
        // The key's missing parents are made in the same transaction, so a failed value write
        // leaves no new keys behind.
        return transaction([&] {
            const std::optional<int64_t> id = ensure_key(root, components(key));
            if (!id) return false;
            Statement& s = m_write;
            // On an existing folded name only kind and data change, so the stored name keeps its
            // first spelling.
            s.bind(1, *id)
                .bind(2, fold(name))
                .bind(3, name)
                .bind(4, static_cast<int64_t>(value.kind))
                .bind_blob(5, value.data);
            const bool ok = s.step() == SQLITE_DONE;
            s.reset();
            return ok;
        });
    }

    bool remove_value(RegistryRoot root, std::string_view key, std::string_view name) override {
        if (!open(true)) return false;
        return transaction([&] {
            const std::optional<int64_t> id = find_key(root, components(key));
            // A missing key, like a missing value, leaves nothing to remove and counts as success.
            if (!id) return true;
            Statement& s = m_remove;
            s.bind(1, *id).bind(2, fold(name));
            const bool ok = s.step() == SQLITE_DONE;
            s.reset();
            return ok;
        });
    }

private:
    // Opens the database; a read of a store that was never written finds
    // nothing without making it. False once the store is unusable.
    bool open(bool for_write) {
        // Already open: reads go ahead; a write to a read-only database warns and fails.
        if (m_db) return m_writable || !for_write ? true : (fail("cannot be written"), false);
        if (m_broken) return false;
        if (m_path.empty()) return fail("has no folder (HOME and XDG_DATA_HOME are unset)");
        std::error_code ec;
        const bool exists = fs::exists(m_path, ec);
        // A read of a file that does not exist answers false without warning or marking the store
        // broken, so a later write can still create it.
        if (!exists && !for_write) return false;
        if (!exists) {
            fs::create_directories(fs::path(m_path).parent_path(), ec);
            if (ec) return fail("cannot be made: " + ec.message());
        }
        if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            close();
            return fail("cannot be opened: " + why);
        }
        m_writable = !sqlite3_db_readonly(m_db, "main");
        // Another process holding the lock is waited for up to 5000 ms before a statement fails as
        // busy.
        sqlite3_busy_timeout(m_db, 5000);
        // A damaged file shows itself at the first statement that reads it.
        if (!exec("PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL;") ||
            !exec("SELECT count(*) FROM sqlite_master;")) {
            return fail_and_close();
        }
        int version = 0;
        {
            Statement v(m_db, "PRAGMA user_version;");
            if (v && v.step() == SQLITE_ROW) version = sqlite3_column_int(v.get(), 0);
        }
        if (version > kSchemaVersion) {
            close();
            return fail("was made by a newer kxrun");
        }
        if (version < kSchemaVersion) {
            if (!m_writable) {
                // Nothing of ours is in it yet: a read-only store of nothing.
                close();
                return fail("cannot be written");
            }
            // Schema and version are set in one transaction; if it is cut short the version stays
            // lower and the IF NOT EXISTS tables are made again next time.
            if (!exec(std::string("BEGIN IMMEDIATE;") + kSchema +
                      "PRAGMA user_version=" + std::to_string(kSchemaVersion) + "; COMMIT;")) {
                exec("ROLLBACK;");
                return fail_and_close();
            }
        }
        // Prepared only after the schema exists, since preparing against missing tables fails.
        m_find_key = Statement(m_db, "SELECT id FROM reg_keys WHERE root=?1 AND folded=?2;");
        m_add_key =
            Statement(m_db, "INSERT OR IGNORE INTO reg_keys(root, folded, path) VALUES(?1,?2,?3);");
        m_read = Statement(m_db, "SELECT kind, data FROM reg_values WHERE key=?1 AND folded=?2;");
        m_write = Statement(m_db,
                            "INSERT INTO reg_values(key, folded, name, kind, data) "
                            "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(key, folded) DO UPDATE "
                            "SET kind=excluded.kind, data=excluded.data;");
        m_remove = Statement(m_db, "DELETE FROM reg_values WHERE key=?1 AND folded=?2;");
        if (!m_find_key || !m_add_key || !m_read || !m_write || !m_remove) return fail_and_close();
        // A read-only file opened for a read still serves reads; only a write is refused here.
        if (!m_writable && for_write) return fail("cannot be written");
        return true;
    }

    // Statements are finalized before sqlite3_close, which does not close a connection that still
    // has unfinalized statements.
    void close() {
        m_find_key = {};
        m_add_key = {};
        m_read = {};
        m_write = {};
        m_remove = {};
        if (m_db) sqlite3_close(m_db);
        m_db = nullptr;
    }

    bool exec(const std::string& sql) {
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // The one warning of the run; afterwards the store answers as empty.
    bool fail(const std::string& why) {
        // m_warned limits the run to one warning; m_broken makes later opens answer false.
        if (!m_warned && m_warnings)
            m_warnings->err_line("kxrun: the registry store " + m_path + " " + why +
                                 "; registry values read as missing and are not kept");
        m_warned = true;
        m_broken = true;
        return false;
    }

    bool fail_and_close() {
        // The message is read before close, which destroys the handle it comes from.
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "unknown error";
        close();
        return fail("cannot be used: " + why);
    }

    template <class Fn>
    bool transaction(Fn&& body) {
        // IMMEDIATE takes the write lock at once, so no other writer comes between the body's
        // reads and writes.
        if (!exec("BEGIN IMMEDIATE;")) {
            fail("cannot be written: " + std::string(sqlite3_errmsg(m_db)));
            return false;
        }
        bool ok = body();
        // Runs after the body succeeded and before COMMIT, while the transaction is still open.
        if (ok && m_inside_write) m_inside_write();
        if (ok) ok = exec("COMMIT;");
        if (!ok) {
            // Read before ROLLBACK, which would replace the message.
            const std::string why = sqlite3_errmsg(m_db);
            exec("ROLLBACK;");
            fail("cannot be written: " + why);
        }
        return ok;
    }

    std::optional<int64_t> find_key(RegistryRoot root, const std::vector<std::string>& parts) {
        Statement& s = m_find_key;
        // Matches on the folded joined path, so "Software\\Game" and "SOFTWARE\\game" find the
        // same row.
        s.bind(1, static_cast<int64_t>(root)).bind(2, fold(join(parts, parts.size())));
        std::optional<int64_t> id;
        const int rc = s.step();
        if (rc == SQLITE_ROW)
            id = sqlite3_column_int64(s.get(), 0);
        else if (rc != SQLITE_DONE)
            fail("cannot be read");
        s.reset();
        return id;
    }

    // Inside a transaction: the key and every missing parent; its id.
    std::optional<int64_t> ensure_key(RegistryRoot root, const std::vector<std::string>& parts) {
        // For parts "A" and "B" this inserts "", "A" and "A\\B"; rows already there are ignored
        // and keep their first spelling.
        for (size_t n = 0; n <= parts.size(); ++n) {
            const std::string path = join(parts, n);
            Statement& s = m_add_key;
            s.bind(1, static_cast<int64_t>(root)).bind(2, fold(path)).bind(3, path);
            const bool ok = s.step() == SQLITE_DONE;
            s.reset();
            if (!ok) return std::nullopt;
        }
        return find_key(root, parts);
    }

    std::string m_path;
    IConsole* m_warnings;
    std::function<void()> m_inside_write;
    sqlite3* m_db = nullptr;
    bool m_writable = false;
    bool m_broken = false;
    bool m_warned = false;
    Statement m_find_key, m_add_key, m_read, m_write, m_remove;
};

}  // namespace

std::string registry_store_path() {
    fs::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored; with HOME=/home/u the result is
    // /home/u/.local/share/kxrun/registry.db, and with neither set the empty path, which open
    // reports.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return (base / "kxrun" / "registry.db").string();
}

// No file is touched here; the database is opened on the first call that needs it.
std::unique_ptr<IRegistryStore> create_registry_store(std::string path, IConsole* warnings,
                                                      std::function<void()> inside_write) {
    return std::make_unique<SqliteRegistryStore>(std::move(path), warnings,
                                                 std::move(inside_write));
}

}  // namespace kx
