// The registry store on SQLite: one connection per process, guarded by a (recursive) mutex, with
// cached statements; WAL mode and a busy time-out let several processes share the database.
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL {

namespace {

constexpr uint32_t OS_ERROR_REGISTRY_IO_FAILED = 1016;
constexpr int BUSY_TIMEOUT_MS = 10000;
constexpr int64_t NO_KEY = 0;

// Row ids of the hive roots in the keys table.
int64_t hiveRowId(RegKey key) {
    if (key == HKEY_CLASSES_ROOT)
        return 1;
    if (key == HKEY_CURRENT_USER)
        return 2;
    if (key == HKEY_LOCAL_MACHINE)
        return 3;
    return NO_KEY;
}

bool isHive(RegKey key) {
    return hiveRowId(key) != NO_KEY;
}

std::string defaultDatabasePath() {
    if (const char* path = std::getenv("BRONTHEIM_REGISTRY"); path && *path)
        return path;
    const std::string root = getDataRootPath();
    return root.empty() ? root : root + "registry.db"; // empty: no home folder known, no store
}

void createParentDirectories(const std::string& file) {
    for (size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1))
        ::mkdir(file.substr(0, pos).c_str(), 0755);
}

// The database holds every value, credentials included: it is readable by its owner only. A new
// database is created so before SQLite opens it, and SQLite gives its -wal, -shm and -journal
// files the main file's permissions. Files an earlier version left readable to all are tightened.
void restrictDatabaseFiles(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd); // a new inode: no lock of this process's connections is on it
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = path + suffix;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
            ::chmod(file.c_str(), st.st_mode & 07700);
    }
}

uint32_t errorFromSqlite(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return OS_ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return OS_ERROR_TIMEOUT;
    case SQLITE_FULL:
        return OS_ERROR_HANDLE_DISK_FULL;
    case SQLITE_NOMEM:
        return OS_ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return OS_ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return OS_ERROR_BADKEY;
    default:
        return OS_ERROR_REGISTRY_IO_FAILED;
    }
}

std::string foldedUtf8(std::wstring_view name) {
    return narrow(foldCase(name));
}

// Splits a subkey path into components; an empty path has none. One trailing '\' is allowed;
// a leading one or an empty component in between is a bad path.
bool splitKeyPath(std::wstring_view path, std::vector<std::wstring_view>& parts) {
    parts.clear();
    if (path.empty())
        return true;
    if (path.back() == L'\\')
        path.remove_suffix(1);
    size_t start = 0;
    while (true) {
        const size_t end = path.find(L'\\', start);
        std::wstring_view part = path.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (part.empty())
            return false;
        parts.push_back(part);
        if (end == std::wstring_view::npos)
            return true;
        start = end + 1;
    }
}

enum Stmt {
    S_BEGIN,
    S_COMMIT,
    S_ROLLBACK,
    S_BEGIN_READ,
    S_FIND_CHILD,
    S_KEY_EXISTS,
    S_INSERT_KEY,
    S_CHILD_COUNT,
    S_QUERY_VALUE,
    S_QUERY_SIZE,
    S_SET_VALUE,
    S_DELETE_VALUE,
    S_DELETE_KEY_VALUES,
    S_DELETE_KEY,
    S_DELETE_TREE_VALUES,
    S_DELETE_TREE_KEYS,
    S_DELETE_SUBTREE_VALUES,
    S_DELETE_SUBTREE_KEYS,
    S_ENUM_VALUE,
    S_ENUM_KEY,
    S_INFO_VALUES,
    S_INFO_KEYS,
    S_COUNT
};

const char* const STATEMENT_TEXT[S_COUNT] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "BEGIN",
    "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2",
    "SELECT 1 FROM keys WHERE id = ?1",
    "INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3)",
    "SELECT count(*) FROM keys WHERE parent = ?1",
    // No row when the key is gone; a null type when it lacks the value.
    "SELECT v.type, v.data FROM keys k LEFT JOIN reg_values v ON v.key_id = k.id AND v.folded = ?2 "
    "WHERE k.id = ?1",
    "SELECT v.type, length(v.data) FROM keys k LEFT JOIN reg_values v ON v.key_id = k.id AND "
    "v.folded = ?2 WHERE k.id = ?1",
    "INSERT INTO reg_values(key_id, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key_id, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM reg_values WHERE key_id = ?1 AND folded = ?2",
    "DELETE FROM reg_values WHERE key_id = ?1",
    "DELETE FROM keys WHERE id = ?1",
    // The whole tree rooted at ?1, the root included.
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN tree t ON "
    "k.parent = t.id) DELETE FROM reg_values WHERE key_id IN (SELECT id FROM tree)",
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN tree t ON "
    "k.parent = t.id) DELETE FROM keys WHERE id IN (SELECT id FROM tree)",
    // Everything below ?1, the root kept.
    "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE parent = ?1 UNION ALL SELECT k.id "
    "FROM keys k JOIN tree t ON k.parent = t.id) DELETE FROM reg_values WHERE key_id IN "
    "(SELECT id FROM tree) OR key_id = ?1",
    "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE parent = ?1 UNION ALL SELECT k.id "
    "FROM keys k JOIN tree t ON k.parent = t.id) DELETE FROM keys WHERE id IN "
    "(SELECT id FROM tree)",
    "SELECT name, type, data FROM reg_values WHERE key_id = ?1 ORDER BY seq LIMIT 1 OFFSET ?2",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2",
    "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) "
    "FROM reg_values WHERE key_id = ?1",
    "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?1",
};

// Schema version, kept in the database's user_version. Version 1: key ids are never reused
// (AUTOINCREMENT), so an open handle of a deleted key never names a key created later.
constexpr int SCHEMA_VERSION = 1;

const char* const SCHEMA = "CREATE TABLE IF NOT EXISTS keys("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " parent INTEGER NOT NULL,"
                           " name TEXT NOT NULL,"
                           " folded TEXT NOT NULL,"
                           " UNIQUE(parent, folded));"
                           "CREATE TABLE IF NOT EXISTS reg_values("
                           " seq INTEGER PRIMARY KEY,"
                           " key_id INTEGER NOT NULL,"
                           " name TEXT NOT NULL,"
                           " folded TEXT NOT NULL,"
                           " type INTEGER NOT NULL,"
                           " data BLOB NOT NULL,"
                           " UNIQUE(key_id, folded));"
                           "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES"
                           " (1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),"
                           " (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
                           " (3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');";

// A keys table of a version-0 database, whose ids could be reused, becomes one of version 1 with
// the same rows; the sequence starts above the largest id.
const char* const MIGRATE_KEYS_FROM_0 = "CREATE TABLE keys_v1("
                                        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                        " parent INTEGER NOT NULL,"
                                        " name TEXT NOT NULL,"
                                        " folded TEXT NOT NULL,"
                                        " UNIQUE(parent, folded));"
                                        "INSERT INTO keys_v1(id, parent, name, folded)"
                                        " SELECT id, parent, name, folded FROM keys;"
                                        "DROP TABLE keys;"
                                        "ALTER TABLE keys_v1 RENAME TO keys;";

struct OpenKey {
    int64_t rowId;
    uint32_t access;
};

// A statement borrowed from the cache; reset and unbound when the borrow ends.
class Borrowed {
public:
    explicit Borrowed(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~Borrowed() {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    Borrowed& bind(int index, int64_t v) {
        sqlite3_bind_int64(m_stmt, index, v);
        return *this;
    }
    Borrowed& bind(int index, const std::string& text) {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Borrowed& bindBlob(int index, const void* data, uint32_t size) {
        sqlite3_bind_blob(m_stmt, index, size ? data : "", static_cast<int>(size), SQLITE_STATIC);
        return *this;
    }
    int step() { return sqlite3_step(m_stmt); }
    int64_t integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    bool isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    std::string text(int col) const {
        const auto* p = sqlite3_column_text(m_stmt, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)))
                 : std::string();
    }
    // Pointer and size of a blob column, valid until the next step or reset.
    const void* blob(int col, uint32_t& size) const {
        const void* p = sqlite3_column_blob(m_stmt, col);
        size = static_cast<uint32_t>(sqlite3_column_bytes(m_stmt, col));
        return p;
    }

private:
    sqlite3_stmt* m_stmt;
};

class Store {
public:
    static Store& instance() {
        static Store* store = new Store; // never destroyed: handles may be used during exit
        return *store;
    }

    // Recursive: a read scope holds it across the calls of its thread.
    std::recursive_mutex mutex;
    // Set while a RegReadScope holds its transaction open on this connection.
    bool readScope = false;

    // Opens the database when needed (also again in a forked child). Caller holds the mutex.
    uint32_t ensureOpen() {
        if (m_db && m_pid == ::getpid())
            return OS_ERROR_SUCCESS;
        if (m_db) {
            // The parent's connection must not be used, nor closed, in a forked child.
            m_db = nullptr;
            for (auto& s : m_statements)
                s = nullptr;
            readScope = false;
        }
        if (m_path.empty())
            m_path = defaultDatabasePath();
        if (m_path.empty())
            return OS_ERROR_PATH_NOT_FOUND;
        createParentDirectories(m_path);
        restrictDatabaseFiles(m_path);
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(m_path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close(db);
            return OS_ERROR_BADKEY;
        }
        sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
        // Switching a new database to WAL needs an exclusive lock, and SQLite answers a
        // concurrent first open with SQLITE_BUSY at once instead of waiting: retry for a while.
        const uint64_t deadline = getTickCount64() + BUSY_TIMEOUT_MS;
        do {
            rc = setUp(db);
            if ((rc & 0xFF) != SQLITE_BUSY)
                break;
            sleep(2);
        } while (getTickCount64() < deadline);
        if (rc != SQLITE_OK) {
            sqlite3_close(db);
            return errorFromSqlite(rc);
        }
        m_db = db;
        m_pid = ::getpid();
        return OS_ERROR_SUCCESS;
    }

    // The first column of a one-row query, 0 when there is no row.
    static int queryInteger(sqlite3* db, const char* sql, int64_t& value) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            return rc;
        rc = sqlite3_step(stmt);
        value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
        sqlite3_finalize(stmt);
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Creates or upgrades the schema, inside the caller's write transaction; a database of a
    // later version is refused (SQLITE_NOTADB).
    static int upgradeSchema(sqlite3* db) {
        int64_t version = 0;
        int rc = queryInteger(db, "PRAGMA user_version", version);
        if (rc != SQLITE_OK || version == SCHEMA_VERSION)
            return rc;
        if (version > SCHEMA_VERSION)
            return SQLITE_NOTADB;
        int64_t hasKeys = 0;
        rc = queryInteger(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'keys'",
                          hasKeys);
        if (rc == SQLITE_OK && hasKeys)
            rc = sqlite3_exec(db, MIGRATE_KEYS_FROM_0, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, SCHEMA, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            const std::string setVersion = "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
            rc = sqlite3_exec(db, setVersion.c_str(), nullptr, nullptr, nullptr);
        }
        return rc;
    }

    static int setUp(sqlite3* db) {
        int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
        // Commits survive a crash of any process; after a power loss the last ones may be rolled
        // back, never torn (the OS registry flushes lazily too). Saves an fsync per write.
        rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
        rc = upgradeSchema(db);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }

    void useDatabase(const std::string& path) {
        closeConnection();
        m_handles.clear();
        m_path = path;
    }

    std::string path() {
        if (m_path.empty())
            m_path = defaultDatabasePath();
        return m_path;
    }

    Borrowed statement(Stmt which) {
        sqlite3_stmt*& stmt = m_statements[which];
        if (!stmt && sqlite3_prepare_v3(m_db, STATEMENT_TEXT[which], -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                                        nullptr) != SQLITE_OK) {
            stmt = nullptr;
        }
        return Borrowed(stmt);
    }

    // Runs a statement without parameters that returns no rows.
    uint32_t execute(Stmt which) {
        Borrowed s = statement(which);
        const int rc = s ? s.step() : SQLITE_ERROR;
        return rc == SQLITE_DONE ? OS_ERROR_SUCCESS : errorFromSqlite(rc);
    }

    // Runs a statement that returns no rows.
    uint32_t run(Stmt which, int64_t a, const std::string* b = nullptr) {
        Borrowed s = statement(which);
        if (!s)
            return OS_ERROR_REGISTRY_IO_FAILED;
        s.bind(1, a);
        if (b)
            s.bind(2, *b);
        const int rc = s.step();
        return rc == SQLITE_DONE ? OS_ERROR_SUCCESS : errorFromSqlite(rc);
    }

    int changes() const { return sqlite3_changes(m_db); }
    bool inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }
    int64_t lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

    // Resolves a handle to its row id and access rights.
    uint32_t resolve(RegKey key, OpenKey& out) const {
        if (const int64_t hive = hiveRowId(key)) {
            out = {hive, KEY_ALL_ACCESS};
            return OS_ERROR_SUCCESS;
        }
        const auto it = m_handles.find(key.value());
        if (it == m_handles.end())
            return OS_ERROR_INVALID_HANDLE;
        out = it->second;
        return OS_ERROR_SUCCESS;
    }

    RegKey addHandle(int64_t rowId, uint32_t access) {
        uint64_t value = ++m_nextHandle;
        m_handles.emplace(value, OpenKey{rowId, access});
        return RegKey(value);
    }

    bool removeHandle(RegKey key) { return m_handles.erase(key.value()) != 0; }

    // Looks up one child; 0 when absent.
    uint32_t findChild(int64_t parent, std::wstring_view name, int64_t& child) {
        Borrowed s = statement(S_FIND_CHILD);
        if (!s)
            return OS_ERROR_REGISTRY_IO_FAILED;
        s.bind(1, parent).bind(2, foldedUtf8(name));
        const int rc = s.step();
        if (rc == SQLITE_ROW) {
            child = s.integer(0);
            return OS_ERROR_SUCCESS;
        }
        child = NO_KEY;
        return rc == SQLITE_DONE ? OS_ERROR_SUCCESS : errorFromSqlite(rc);
    }

    uint32_t keyExists(int64_t rowId, bool& exists) {
        if (rowId >= 1 && rowId <= 3) {
            exists = true;
            return OS_ERROR_SUCCESS;
        }
        Borrowed s = statement(S_KEY_EXISTS);
        if (!s)
            return OS_ERROR_REGISTRY_IO_FAILED;
        s.bind(1, rowId);
        const int rc = s.step();
        exists = rc == SQLITE_ROW;
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? OS_ERROR_SUCCESS : errorFromSqlite(rc);
    }

    // Follows a path of existing keys from start.
    uint32_t walk(int64_t start, std::wstring_view path, int64_t& rowId) {
        std::vector<std::wstring_view> parts;
        if (!splitKeyPath(path, parts))
            return OS_ERROR_BAD_PATHNAME;
        int64_t current = start;
        if (parts.empty()) {
            if (uint32_t err = requireKey(current))
                return err;
        }
        for (const auto& part : parts) {
            int64_t child = NO_KEY;
            if (uint32_t err = findChild(current, part, child))
                return err;
            if (child == NO_KEY) {
                if (current == start) {
                    if (uint32_t err = requireKey(start))
                        return err;
                }
                return OS_ERROR_FILE_NOT_FOUND;
            }
            current = child;
        }
        rowId = current;
        return OS_ERROR_SUCCESS;
    }

    // OS_ERROR_KEY_DELETED when the key is gone.
    uint32_t requireKey(int64_t rowId) {
        bool exists = false;
        if (uint32_t err = keyExists(rowId, exists))
            return err;
        return exists ? OS_ERROR_SUCCESS : OS_ERROR_KEY_DELETED;
    }

    // After a miss on a key's content: the key itself may be gone.
    uint32_t missOn(int64_t rowId, uint32_t missCode) {
        if (uint32_t err = requireKey(rowId))
            return err;
        return missCode;
    }

    // Steps an enumeration of a key's children or values to the row at index.
    uint32_t stepToIndex(Borrowed& s, int64_t rowId, uint32_t index) {
        if (!s)
            return OS_ERROR_REGISTRY_IO_FAILED;
        s.bind(1, rowId).bind(2, static_cast<int64_t>(index));
        const int rc = s.step();
        if (rc == SQLITE_DONE)
            return missOn(rowId, OS_ERROR_NO_MORE_ITEMS);
        if (rc != SQLITE_ROW)
            return errorFromSqlite(rc);
        return OS_ERROR_SUCCESS;
    }

private:
    Store() = default;

    void closeConnection() {
        if (!m_db)
            return;
        if (m_pid == ::getpid()) {
            for (auto& s : m_statements)
                sqlite3_finalize(s);
            sqlite3_close(m_db);
        }
        for (auto& s : m_statements)
            s = nullptr;
        m_db = nullptr;
        readScope = false; // the connection's transaction is gone with it
    }

    sqlite3* m_db = nullptr;
    pid_t m_pid = 0;
    std::string m_path;
    sqlite3_stmt* m_statements[S_COUNT] = {};
    std::unordered_map<uint64_t, OpenKey> m_handles;
    uint64_t m_nextHandle = 0;
};

// Holds the store's mutex and an open connection for one call.
class Session {
public:
    Session() : m_store(Store::instance()), m_lock(m_store.mutex), m_error(m_store.ensureOpen()) {}
    Store* operator->() { return &m_store; }
    Store& store() { return m_store; }
    uint32_t error() const { return m_error; }

    // Resolves a handle for the call: the session's error, the handle's, or
    // OS_ERROR_ACCESS_DENIED when the key was not opened with the needed right.
    uint32_t resolveKey(RegKey key, OpenKey& out, uint32_t needed = 0) {
        if (m_error)
            return m_error;
        if (uint32_t err = m_store.resolve(key, out))
            return err;
        if (needed && !(out.access & needed))
            return OS_ERROR_ACCESS_DENIED;
        return OS_ERROR_SUCCESS;
    }

private:
    Store& m_store;
    std::lock_guard<std::recursive_mutex> m_lock;
    uint32_t m_error;
};

// One write transaction; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Store& store) : m_store(store) {
        if (m_store.readScope) {
            m_error = OS_ERROR_ACCESS_DENIED;
            return;
        }
        m_error = m_store.execute(S_BEGIN);
        m_active = m_error == OS_ERROR_SUCCESS;
    }
    ~Transaction() {
        if (m_active)
            m_store.execute(S_ROLLBACK);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    uint32_t error() const { return m_error; }
    uint32_t commit() {
        Borrowed s = m_store.statement(S_COMMIT);
        const int rc = s ? s.step() : SQLITE_ERROR;
        if (rc != SQLITE_DONE)
            return errorFromSqlite(rc); // the destructor rolls back
        m_active = false;
        return OS_ERROR_SUCCESS;
    }

private:
    Store& m_store;
    uint32_t m_error;
    bool m_active = false;
};

// Ends a read transaction: commit, or roll back when that fails.
void endRead(Store& store) {
    Borrowed commit = store.statement(S_COMMIT);
    if (commit && commit.step() == SQLITE_DONE)
        return;
    Borrowed rollback = store.statement(S_ROLLBACK);
    if (rollback)
        rollback.step();
}

// One read transaction for the statements of one call: they see one committed state and take
// the file locks once. Nothing to do inside a write transaction.
class ReadTransaction {
public:
    explicit ReadTransaction(Store& store) : m_store(store) {
        if (m_store.inTransaction())
            return;
        m_error = m_store.execute(S_BEGIN_READ);
        m_active = m_error == OS_ERROR_SUCCESS;
    }
    ~ReadTransaction() {
        if (m_active)
            endRead(m_store);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    uint32_t error() const { return m_error; }

private:
    Store& m_store;
    uint32_t m_error = OS_ERROR_SUCCESS;
    bool m_active = false;
};

bool nameTooLong(std::wstring_view name) {
    return name.size() > REG_MAX_VALUE_NAME;
}

// Steps a value query of a key to the value's row, whose column 0 is the type.
uint32_t findValue(Borrowed& s, int64_t rowId, std::wstring_view name) {
    if (!s)
        return OS_ERROR_REGISTRY_IO_FAILED;
    s.bind(1, rowId).bind(2, foldedUtf8(name));
    const int rc = s.step();
    if (rc == SQLITE_DONE)
        return OS_ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW)
        return errorFromSqlite(rc);
    if (s.isNull(0))
        return OS_ERROR_FILE_NOT_FOUND;
    return OS_ERROR_SUCCESS;
}

} // namespace

uint32_t regCreateKey(RegKey key, std::wstring_view subKey, RegKey& result, uint32_t* disposition,
                      uint32_t access) {
    result = RegKey();
    std::vector<std::wstring_view> parts;
    if (!splitKeyPath(subKey, parts))
        return OS_ERROR_BAD_PATHNAME;
    for (const auto& part : parts)
        if (part.size() > REG_MAX_KEY_NAME)
            return OS_ERROR_INVALID_PARAMETER;

    Session session;
    OpenKey parent{};
    if (uint32_t err = session.resolveKey(key, parent))
        return err;

    // An existing key opens without taking the write lock.
    {
        ReadTransaction read(session.store());
        if (read.error())
            return read.error();
        int64_t existing = NO_KEY;
        if (session->walk(parent.rowId, subKey, existing) == OS_ERROR_SUCCESS) {
            if (disposition)
                *disposition = REG_OPENED_EXISTING_KEY;
            result = session->addHandle(existing, access);
            return OS_ERROR_SUCCESS;
        }
    }

    Transaction tx(session.store());
    if (tx.error())
        return tx.error();
    if (uint32_t err = session->requireKey(parent.rowId))
        return err;

    int64_t current = parent.rowId;
    bool created = false;
    for (const auto& part : parts) {
        int64_t child = NO_KEY;
        if (uint32_t err = session->findChild(current, part, child))
            return err;
        created = child == NO_KEY;
        if (created) {
            Borrowed s = session->statement(S_INSERT_KEY);
            if (!s)
                return OS_ERROR_REGISTRY_IO_FAILED;
            s.bind(1, current).bind(2, narrow(std::wstring(part))).bind(3, foldedUtf8(part));
            const int rc = s.step();
            if (rc != SQLITE_DONE)
                return errorFromSqlite(rc);
            child = session->lastInsertId();
        }
        current = child;
    }
    if (uint32_t err = tx.commit())
        return err;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    result = session->addHandle(current, access);
    return OS_ERROR_SUCCESS;
}

uint32_t regOpenKey(RegKey key, std::wstring_view subKey, RegKey& result, uint32_t access) {
    result = RegKey();
    Session session;
    OpenKey parent{};
    if (uint32_t err = session.resolveKey(key, parent))
        return err;
    ReadTransaction read(session.store());
    if (read.error())
        return read.error();
    int64_t rowId = NO_KEY;
    if (uint32_t err = session->walk(parent.rowId, subKey, rowId))
        return err;
    result = session->addHandle(rowId, access);
    return OS_ERROR_SUCCESS;
}

uint32_t regCloseKey(RegKey key) {
    if (isHive(key))
        return OS_ERROR_SUCCESS;
    Store& store = Store::instance();
    std::lock_guard<std::recursive_mutex> lock(store.mutex);
    return store.removeHandle(key) ? OS_ERROR_SUCCESS : OS_ERROR_INVALID_HANDLE;
}

uint32_t regQueryValue(RegKey key, std::wstring_view name, uint32_t* type, void* data, uint32_t* dataSize) {
    if (data && !dataSize)
        return OS_ERROR_INVALID_PARAMETER;
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_QUERY_VALUE))
        return err;
    if (nameTooLong(name))
        return OS_ERROR_FILE_NOT_FOUND;

    Borrowed s = session->statement(data ? S_QUERY_VALUE : S_QUERY_SIZE);
    if (uint32_t err = findValue(s, open.rowId, name))
        return err;

    if (type)
        *type = static_cast<uint32_t>(s.integer(0));
    if (!data) {
        if (dataSize)
            *dataSize = static_cast<uint32_t>(s.integer(1));
        return OS_ERROR_SUCCESS;
    }
    uint32_t size = 0;
    const void* stored = s.blob(1, size);
    const uint32_t capacity = *dataSize;
    *dataSize = size;
    if (size > capacity)
        return OS_ERROR_MORE_DATA;
    if (size)
        std::memcpy(data, stored, size);
    return OS_ERROR_SUCCESS;
}

uint32_t regQueryValue(RegKey key, std::wstring_view name, RegValue& value) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_QUERY_VALUE))
        return err;
    if (nameTooLong(name))
        return OS_ERROR_FILE_NOT_FOUND;

    // Type and bytes from one statement, so from one committed state.
    Borrowed s = session->statement(S_QUERY_VALUE);
    if (uint32_t err = findValue(s, open.rowId, name))
        return err;
    uint32_t size = 0;
    const void* stored = s.blob(1, size);
    value.name.assign(name);
    value.type = static_cast<uint32_t>(s.integer(0));
    value.data.assign(size ? static_cast<const char*>(stored) : "", size);
    return OS_ERROR_SUCCESS;
}

uint32_t regSetValue(RegKey key, std::wstring_view name, uint32_t type, const void* data, uint32_t dataSize) {
    if (!data && dataSize)
        return OS_ERROR_INVALID_PARAMETER; // Windows: no-access fault
    if (nameTooLong(name))
        return OS_ERROR_INVALID_PARAMETER;
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_SET_VALUE))
        return err;

    Transaction tx(session.store());
    if (tx.error())
        return tx.error();
    if (uint32_t err = session->requireKey(open.rowId))
        return err;
    {
        Borrowed s = session->statement(S_SET_VALUE);
        if (!s)
            return OS_ERROR_REGISTRY_IO_FAILED;
        s.bind(1, open.rowId)
            .bind(2, narrow(std::wstring(name)))
            .bind(3, foldedUtf8(name))
            .bind(4, static_cast<int64_t>(type))
            .bindBlob(5, data, dataSize);
        const int rc = s.step();
        if (rc != SQLITE_DONE)
            return errorFromSqlite(rc);
    }
    return tx.commit();
}

uint32_t regDeleteValue(RegKey key, std::wstring_view name) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_SET_VALUE))
        return err;
    if (session->readScope)
        return OS_ERROR_ACCESS_DENIED;
    if (nameTooLong(name))
        return OS_ERROR_FILE_NOT_FOUND;
    const std::string folded = foldedUtf8(name);
    if (uint32_t err = session->run(S_DELETE_VALUE, open.rowId, &folded))
        return err;
    if (session->changes() == 0)
        return session->missOn(open.rowId, OS_ERROR_FILE_NOT_FOUND);
    return OS_ERROR_SUCCESS;
}

uint32_t regDeleteKey(RegKey key, std::wstring_view subKey) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open))
        return err;

    Transaction tx(session.store());
    if (tx.error())
        return tx.error();
    int64_t rowId = NO_KEY;
    if (uint32_t err = session->walk(open.rowId, subKey, rowId))
        return err;
    if (rowId >= 1 && rowId <= 3)
        return OS_ERROR_ACCESS_DENIED; // a hive root stays
    {
        Borrowed s = session->statement(S_CHILD_COUNT);
        if (!s)
            return OS_ERROR_REGISTRY_IO_FAILED;
        s.bind(1, rowId);
        const int rc = s.step();
        if (rc != SQLITE_ROW)
            return errorFromSqlite(rc);
        if (s.integer(0) > 0)
            return OS_ERROR_ACCESS_DENIED;
    }
    if (uint32_t err = session->run(S_DELETE_KEY_VALUES, rowId))
        return err;
    if (uint32_t err = session->run(S_DELETE_KEY, rowId))
        return err;
    return tx.commit();
}

uint32_t regDeleteTree(RegKey key, std::wstring_view subKey) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open))
        return err;

    Transaction tx(session.store());
    if (tx.error())
        return tx.error();
    int64_t rowId = NO_KEY;
    if (uint32_t err = session->walk(open.rowId, subKey, rowId))
        return err;
    const bool keepRoot = subKey.empty() || (rowId >= 1 && rowId <= 3);
    if (keepRoot) {
        if (uint32_t err = session->run(S_DELETE_SUBTREE_VALUES, rowId))
            return err;
        if (uint32_t err = session->run(S_DELETE_SUBTREE_KEYS, rowId))
            return err;
    } else {
        if (uint32_t err = session->run(S_DELETE_TREE_VALUES, rowId))
            return err;
        if (uint32_t err = session->run(S_DELETE_TREE_KEYS, rowId))
            return err;
    }
    return tx.commit();
}

uint32_t regEnumValue(RegKey key, uint32_t index, RegValue& value) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_QUERY_VALUE))
        return err;
    Borrowed s = session->statement(S_ENUM_VALUE);
    if (uint32_t err = session->stepToIndex(s, open.rowId, index))
        return err;
    value.name = widen(s.text(0));
    value.type = static_cast<uint32_t>(s.integer(1));
    uint32_t size = 0;
    const void* p = s.blob(2, size);
    value.data.assign(size ? static_cast<const char*>(p) : "", size);
    return OS_ERROR_SUCCESS;
}

uint32_t regEnumValue(RegKey key, uint32_t index, wchar_t* name, uint32_t* nameChars, uint32_t* type,
                      void* data, uint32_t* dataSize) {
    if (!name || !nameChars || (data && !dataSize))
        return OS_ERROR_INVALID_PARAMETER;
    RegValue value;
    if (uint32_t err = regEnumValue(key, index, value))
        return err;
    const auto length = static_cast<uint32_t>(value.name.size());
    const auto size = static_cast<uint32_t>(value.data.size());
    const uint32_t nameCapacity = *nameChars;
    uint32_t result = OS_ERROR_SUCCESS;
    if (length >= nameCapacity) {
        result = OS_ERROR_MORE_DATA;
    } else {
        std::memcpy(name, value.name.c_str(), (length + 1) * sizeof(wchar_t));
        *nameChars = length;
    }
    if (type)
        *type = value.type;
    if (dataSize) {
        if (data && size > *dataSize)
            result = OS_ERROR_MORE_DATA;
        else if (data && size)
            std::memcpy(data, value.data.data(), size);
        *dataSize = size;
    }
    return result;
}

uint32_t regEnumKey(RegKey key, uint32_t index, std::wstring& name) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_ENUMERATE_SUB_KEYS))
        return err;
    Borrowed s = session->statement(S_ENUM_KEY);
    if (uint32_t err = session->stepToIndex(s, open.rowId, index))
        return err;
    name = widen(s.text(0));
    return OS_ERROR_SUCCESS;
}

uint32_t regEnumKey(RegKey key, uint32_t index, wchar_t* name, uint32_t* nameChars) {
    if (!name || !nameChars)
        return OS_ERROR_INVALID_PARAMETER;
    std::wstring text;
    if (uint32_t err = regEnumKey(key, index, text))
        return err;
    const auto length = static_cast<uint32_t>(text.size());
    if (length >= *nameChars)
        return OS_ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), (length + 1) * sizeof(wchar_t));
    *nameChars = length;
    return OS_ERROR_SUCCESS;
}

uint32_t regQueryInfoKey(RegKey key, RegKeyInfo& info) {
    Session session;
    OpenKey open{};
    if (uint32_t err = session.resolveKey(key, open, KEY_QUERY_VALUE))
        return err;
    ReadTransaction read(session.store());
    if (read.error())
        return read.error();
    if (uint32_t err = session->requireKey(open.rowId))
        return err;
    {
        // length() of TEXT counts characters, of a BLOB bytes.
        Borrowed s = session->statement(S_INFO_VALUES);
        if (!s)
            return OS_ERROR_REGISTRY_IO_FAILED;
        s.bind(1, open.rowId);
        const int rc = s.step();
        if (rc != SQLITE_ROW)
            return errorFromSqlite(rc);
        info.valueCount = static_cast<uint32_t>(s.integer(0));
        info.maxValueNameLength = static_cast<uint32_t>(s.integer(1));
        info.maxValueDataLength = static_cast<uint32_t>(s.integer(2));
    }
    Borrowed s = session->statement(S_INFO_KEYS);
    if (!s)
        return OS_ERROR_REGISTRY_IO_FAILED;
    s.bind(1, open.rowId);
    const int rc = s.step();
    if (rc != SQLITE_ROW)
        return errorFromSqlite(rc);
    info.subKeyCount = static_cast<uint32_t>(s.integer(0));
    info.maxSubKeyNameLength = static_cast<uint32_t>(s.integer(1));
    return OS_ERROR_SUCCESS;
}

uint32_t regSetString(RegKey key, std::wstring_view name, std::wstring_view text, bool withTerminator,
                      uint32_t type) {
    std::string bytes = toUtf16LEBytes(text);
    if (withTerminator)
        bytes.append(2, '\0');
    return regSetValue(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint32_t regSetDword(RegKey key, std::wstring_view name, uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
    return regSetValue(key, name, REG_DWORD, bytes, 4);
}

uint32_t regSetMultiString(RegKey key, std::wstring_view name, const std::wstring* strings, size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes += toUtf16LEBytes(strings[i]);
        bytes.append(2, '\0');
    }
    bytes.append(2, '\0');
    return regSetValue(key, name, REG_MULTI_SZ, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::wstring regRootName(RegKey root) {
    if (root == HKEY_CLASSES_ROOT)
        return L"HKEY_CLASSES_ROOT";
    if (root == HKEY_CURRENT_USER)
        return L"HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE)
        return L"HKEY_LOCAL_MACHINE";
    return {};
}

RegReadScope::RegReadScope() {
    Store& store = Store::instance();
    store.mutex.lock();
    if (store.readScope || store.ensureOpen() != OS_ERROR_SUCCESS || store.inTransaction())
        return; // nested, or no database: the calls report that themselves
    m_active = store.execute(S_BEGIN_READ) == OS_ERROR_SUCCESS;
    store.readScope = m_active;
}

RegReadScope::~RegReadScope() {
    Store& store = Store::instance();
    if (m_active && store.readScope) {
        store.readScope = false;
        endRead(store);
    }
    store.mutex.unlock();
}

std::string regDatabasePath() {
    Store& store = Store::instance();
    std::lock_guard<std::recursive_mutex> lock(store.mutex);
    return store.path();
}

void regUseDatabase(const std::string& path) {
    Store& store = Store::instance();
    std::lock_guard<std::recursive_mutex> lock(store.mutex);
    store.useDatabase(path);
}

} // namespace DidaruzuDovodoro::OSIL
