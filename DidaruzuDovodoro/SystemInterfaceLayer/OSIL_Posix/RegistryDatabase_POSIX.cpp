// The registry's SQLite database: schema and its upgrade, statements, the connection.
#include "DidaruzuDovodoro/SystemInterfaceLayer/OSIL_Posix/RegistryDatabase_POSIX.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DidaruzuDovodoro::OSIL::regdb {

namespace {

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
    "SELECT name, type, data FROM reg_values WHERE key_id = ?1 ORDER BY seq",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2",
    "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) "
    "FROM reg_values WHERE key_id = ?1",
    "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?1",
    "PRAGMA data_version",
    // One registry call inside a write scope's transaction.
    "SAVEPOINT reg_call",
    "RELEASE reg_call",
    "ROLLBACK TO reg_call",
    "SELECT coalesce(max(id), 0) FROM keys",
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

// Values are enumerated in the order they were added: without this index every step of an
// enumeration sorts the key's values again. Created on every open, so databases made before it
// get it too; it changes nothing that older code reads.
const char* const INDEXES = "CREATE INDEX IF NOT EXISTS reg_values_in_order ON reg_values(key_id, seq);";
const char* const INDEX_PRESENT =
    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'reg_values_in_order'";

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

} // namespace

uint32_t errorFromSqlite(int rc) {
    Store::instance().keepOsReason(rc);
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

namespace {
// Counts the forks this process came out of, so a connection made before a fork is known as the
// parent's without a getpid() call per registry call.
std::atomic<unsigned> g_forkGeneration{0};
void countFork() {
    g_forkGeneration.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

Store& Store::instance() {
    static Store* store = [] {
        ::pthread_atfork(nullptr, nullptr, &countFork);
        return new Store; // never destroyed: handles may be used during exit
    }();
    return *store;
}

bool Store::ownsConnection() const {
    return m_db && m_forkGeneration == g_forkGeneration.load(std::memory_order_relaxed);
}

namespace {
void checkpointAtExit() {
    Store& store = Store::instance();
    // A thread still inside a registry call keeps its transaction; the next opener recovers it.
    std::unique_lock<std::recursive_mutex> lock(store.mutex, std::try_to_lock);
    if (lock.owns_lock())
        store.checkpointForExit();
}
} // namespace

void Store::checkpointForExit() {
    if (!ownsConnection() || readScope || inTransaction())
        return;
    // A short log costs the next opener little.
    struct stat log {};
    if (::stat((m_path + "-wal").c_str(), &log) != 0 ||
        log.st_size < static_cast<off_t>(EXIT_CHECKPOINT_LOG_SIZE))
        return;
    sqlite3_busy_timeout(m_db, 0);
    int logFrames = -1;
    if (sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, nullptr) ==
            SQLITE_OK &&
        logFrames == 0) {
        // Starts the emptied log with one frame: its header is synced now, not by the next
        // process's first write.
        const std::string restart = "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
        sqlite3_exec(m_db, restart.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
}

uint32_t Store::ensureOpen() {
    if (ownsConnection())
        return OS_ERROR_SUCCESS;
    if (m_db) {
        // The parent's connection must not be used, nor closed, in a forked child.
        m_db = nullptr;
        for (auto& s : m_statements)
            s = nullptr;
        readScope = false;
        writeScope = false;
        forgetChildLookups();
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
        keepOsReason(rc, db);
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
        keepOsReason(rc, db);
        const uint32_t code = errorFromSqlite(rc);
        sqlite3_close(db);
        return code;
    }
    m_db = db;
    m_forkGeneration = g_forkGeneration.load(std::memory_order_relaxed);
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(&checkpointAtExit); });
    return OS_ERROR_SUCCESS;
}

int Store::queryInteger(sqlite3* db, const char* sql, int64_t& value) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(stmt);
    value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int Store::upgradeSchema(sqlite3* db) {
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

int Store::setUp(sqlite3* db) {
    int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // Commits survive a crash of any process; after a power loss the last ones may be rolled
    // back, never torn (the OS registry flushes lazily too). Saves an fsync per write.
    rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // A database that is already current is only read: no process waits for another's open.
    int64_t version = 0;
    int64_t indexed = 0;
    rc = queryInteger(db, "PRAGMA user_version", version);
    if (rc == SQLITE_OK)
        rc = queryInteger(db, INDEX_PRESENT, indexed);
    if (rc != SQLITE_OK)
        return rc;
    if (version == SCHEMA_VERSION && indexed)
        return SQLITE_OK;
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    rc = upgradeSchema(db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, INDEXES, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
}

void Store::useDatabase(const std::string& path) {
    closeConnection();
    m_handles.clear();
    m_path = path;
}

std::string Store::path() {
    if (m_path.empty())
        m_path = defaultDatabasePath();
    return m_path;
}

void Store::keepOsReason(int rc, sqlite3* db) const {
    switch (rc & 0xFF) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
        break;
    default:
        return;
    }
    int err = db != nullptr ? sqlite3_system_errno(db) : 0;
    // SQLite clears the errno of a write that found no space ("not a system error"): SQLITE_FULL
    // is that write's ENOSPC.
    if (err == 0 && (rc & 0xFF) == SQLITE_FULL)
        err = ENOSPC;
    if (err != 0)
        osErrorFromErrno(err, m_path);
}

Borrowed Store::statement(Stmt which) {
    sqlite3_stmt*& stmt = m_statements[which];
    if (!stmt && sqlite3_prepare_v3(m_db, STATEMENT_TEXT[which], -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr) != SQLITE_OK) {
        stmt = nullptr;
    }
    return Borrowed(stmt);
}

uint32_t Store::execute(Stmt which) {
    Borrowed s = statement(which);
    const int rc = s ? s.step() : SQLITE_ERROR;
    return rc == SQLITE_DONE ? OS_ERROR_SUCCESS : errorFromSqlite(rc);
}

uint32_t Store::run(Stmt which, int64_t a, const std::string* b) {
    Borrowed s = statement(which);
    if (!s)
        return OS_ERROR_REGISTRY_IO_FAILED;
    s.bind(1, a);
    if (b)
        s.bind(2, *b);
    const int rc = s.step();
    return rc == SQLITE_DONE ? OS_ERROR_SUCCESS : errorFromSqlite(rc);
}

uint32_t Store::resolve(RegKey key, OpenKey& out) const {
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

RegKey Store::addHandle(int64_t rowId, uint32_t access) {
    uint64_t value = ++m_nextHandle;
    m_handles.emplace(value, OpenKey{rowId, access});
    return RegKey(value);
}

uint32_t Store::findChild(int64_t parent, std::wstring_view name, int64_t& child) {
    std::wstring cacheKey;
    if (m_cacheUsable) {
        // The parent id's two 32-bit halves, then the name.
        const auto id = static_cast<uint64_t>(parent);
        cacheKey.reserve(name.size() + 2);
        cacheKey.append(1, static_cast<wchar_t>(id >> 32)).append(1, static_cast<wchar_t>(id & 0xFFFFFFFFu));
        cacheKey.append(name);
        if (const auto found = m_childCache.find(cacheKey); found != m_childCache.end()) {
            child = found->second;
            return OS_ERROR_SUCCESS;
        }
    }
    Borrowed s = statement(S_FIND_CHILD);
    if (!s)
        return OS_ERROR_REGISTRY_IO_FAILED;
    s.bind(1, parent).bind(2, foldedUtf8(name));
    const int rc = s.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        child = NO_KEY;
        return errorFromSqlite(rc);
    }
    child = rc == SQLITE_ROW ? s.integer(0) : NO_KEY;
    if (m_cacheUsable)
        m_childCache.emplace(std::move(cacheKey), child);
    return OS_ERROR_SUCCESS;
}

uint32_t Store::keyExists(int64_t rowId, bool& exists) {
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

uint32_t Store::walk(int64_t start, std::wstring_view path, int64_t& rowId) {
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

uint32_t Store::requireKey(int64_t rowId) {
    bool exists = false;
    if (uint32_t err = keyExists(rowId, exists))
        return err;
    return exists ? OS_ERROR_SUCCESS : OS_ERROR_KEY_DELETED;
}

uint32_t Store::missOn(int64_t rowId, uint32_t missCode) {
    if (uint32_t err = requireKey(rowId))
        return err;
    return missCode;
}

uint32_t Store::stepToIndex(Borrowed& s, int64_t rowId, uint32_t index) {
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

void Store::closeConnection() {
    forgetChildLookups();
    if (!m_db)
        return;
    if (ownsConnection()) {
        for (auto& s : m_statements)
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    for (auto& s : m_statements)
        s = nullptr;
    m_db = nullptr;
    readScope = false; // the connection's transaction is gone with it
    writeScope = false;
}

uint32_t Store::beginRead() {
    m_cacheUsable = false;
    if (uint32_t err = execute(S_BEGIN_READ))
        return err;
    // Inside the transaction the pragma takes the read snapshot, so the version is the one the
    // lookups of this transaction see.
    Borrowed s = statement(S_DATA_VERSION);
    if (!s || s.step() != SQLITE_ROW)
        return OS_ERROR_SUCCESS; // served without the cache
    const int64_t version = s.integer(0);
    if (version != m_cacheDataVersion) {
        m_childCache.clear();
        m_cacheDataVersion = version;
    }
    m_cacheUsable = true;
    return OS_ERROR_SUCCESS;
}

uint32_t Store::beginWriteScope() {
    forgetChildLookups();
    if (uint32_t err = execute(S_BEGIN))
        return err;
    int rc = SQLITE_ERROR;
    {
        Borrowed s = statement(S_MAX_KEY_ID);
        rc = s ? s.step() : SQLITE_ERROR;
        if (rc == SQLITE_ROW)
            m_scopeKeyMark = s.integer(0);
    }
    if (rc != SQLITE_ROW) {
        execute(S_ROLLBACK);
        return errorFromSqlite(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    }
    writeScope = true;
    return OS_ERROR_SUCCESS;
}

uint32_t Store::endWriteScope(bool commit) {
    writeScope = false;
    forgetChildLookups();
    uint32_t result = OS_ERROR_SUCCESS;
    if (!inTransaction()) {
        result = OS_ERROR_REGISTRY_IO_FAILED; // rolled back by SQLite after a failed statement
    } else if (commit && (result = execute(S_COMMIT)) == OS_ERROR_SUCCESS) {
        return OS_ERROR_SUCCESS;
    } else {
        execute(S_ROLLBACK);
    }
    for (auto it = m_handles.begin(); it != m_handles.end();) {
        if (it->second.rowId > m_scopeKeyMark)
            it = m_handles.erase(it);
        else
            ++it;
    }
    return commit ? result : OS_ERROR_SUCCESS;
}

void Store::forgetChildLookups() {
    m_cacheUsable = false;
    m_childCache.clear();
}

void endRead(Store& store) {
    store.endCachedReads();
    Borrowed commit = store.statement(S_COMMIT);
    if (commit && commit.step() == SQLITE_DONE)
        return;
    Borrowed rollback = store.statement(S_ROLLBACK);
    if (rollback)
        rollback.step();
}

} // namespace DidaruzuDovodoro::OSIL::regdb
