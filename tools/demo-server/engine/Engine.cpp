#include "Engine.h"

#include "Ast.h"
#include "Catalog.h"
#include "SessionImpl.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace demo {

namespace {

class NullSink : public ResultSink
{
public:
    void columns(const std::vector<ColumnMeta> &) override {}
    bool row(const std::vector<Value> &) override { return true; }
    void done(uint64_t, bool, bool) override {}
    void message(const Message &) override {}
    void databaseChanged(const std::string &, const std::string &) override {}
};

class EngineImpl : public Engine
{
public:
    explicit EngineImpl(const EngineOptions &options)
    {
        namespace fs = std::filesystem;
        fs::path dir;
        if (options.dataDir.empty()) {
            // Data lives in a private temporary folder, removed with the engine.
            std::string tmpl = (fs::temp_directory_path() / "demo-server-XXXXXX").string();
            if (!mkdtemp(tmpl.data()))
                throw std::runtime_error("cannot create a temporary folder");
            dir = tmpl;
            m_tempDir = dir;
        } else {
            dir = options.dataDir;
            fs::create_directories(dir);
        }
        m_state.path = (dir / "demo.sqlite").string();
        m_admin = openConnection(m_state.path);
        initCatalog(m_admin);
    }

    ~EngineImpl() override
    {
        m_admin.close(); // before its folder goes
        if (!m_tempDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_tempDir, ec);
        }
    }

    bool databaseExists(const std::string &name) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Stmt st(m_admin, "SELECT 1 FROM meta_db WHERE name = ?1 COLLATE TSQL");
        st.bindText(1, name);
        return st.step();
    }

    std::unique_ptr<Session> openSession(const std::string &, const std::string &database) override
    {
        std::string want = database.empty() ? "master" : database;
        int dbid = 0;
        std::string name;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Stmt st(m_admin, "SELECT dbid, name FROM meta_db WHERE name = ?1 COLLATE TSQL");
            st.bindText(1, want);
            if (!st.step())
                throw std::runtime_error("Cannot open database \"" + want +
                                         "\" requested by the login. The login failed.");
            dbid = int(st.intAt(0));
            name = st.textAt(1);
        }
        return std::make_unique<SessionImpl>(m_state, dbid, name);
    }

    void loadScript(const std::string &sql, ResultSink &sink) override
    {
        SessionImpl session(m_state, 1, "master");
        for (const auto &batch : splitGo(sql))
            session.executeBatch(batch, sink);
    }

    void generateLargeTable(const std::string &database, const std::string &qualified,
                            uint64_t rows) override
    {
        // "schema.table", or a table of dbo.
        const size_t dot = qualified.find('.');
        const std::string schema = dot == std::string::npos ? "dbo" : qualified.substr(0, dot);
        const std::string table = dot == std::string::npos ? qualified : qualified.substr(dot + 1);
        std::string script =
            "CREATE TABLE " + quoteName(schema) + "." + quoteName(table) +
            " (id int NOT NULL PRIMARY KEY, code varchar(20) NOT NULL, name nvarchar(50) "
            "NULL, price decimal(12,2) NULL, qty int NOT NULL, added datetime NULL, "
            "active bit NOT NULL, ratio float NULL, note varchar(100) NULL, "
            "guid uniqueidentifier NOT NULL, small smallint NOT NULL)";
        {
            // A generated table that is already there (a kept --data folder) is resized.
            std::lock_guard<std::mutex> lock(m_mutex);
            Stmt q(m_admin, "UPDATE meta_obj SET genrows = ?1 WHERE genrows IS NOT NULL AND "
                            "type = 'U' AND name = ?2 COLLATE TSQL AND dbid = (SELECT dbid FROM "
                            "meta_db WHERE name = ?3 COLLATE TSQL) AND schema_id = (SELECT "
                            "s.schema_id FROM meta_schema s JOIN meta_db d ON d.dbid = s.dbid "
                            "WHERE d.name = ?3 COLLATE TSQL AND s.name = ?4 COLLATE TSQL)");
            q.bindInt(1, int64_t(rows));
            q.bindText(2, table);
            q.bindText(3, database);
            q.bindText(4, schema);
            q.step();
            if (sqlite3_changes(m_admin) > 0)
                return;
        }
        SessionImpl session(m_state, 1, "master");
        struct Capture : NullSink
        {
            std::string error;
            void message(const Message &m) override
            {
                if (m.severity > 10)
                    error = m.text;
            }
        } capture;
        // The database and the schema are made when they are missing.
        bool haveDatabase = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Stmt q(m_admin, "SELECT 1 FROM meta_db WHERE name = ?1 COLLATE TSQL");
            q.bindText(1, database);
            haveDatabase = q.step();
        }
        if (!haveDatabase)
            session.executeBatch("CREATE DATABASE " + quoteName(database), capture);
        if (!capture.error.empty())
            throw std::runtime_error(capture.error);
        session.executeBatch("USE " + quoteName(database), capture);
        if (!capture.error.empty())
            throw std::runtime_error(capture.error);
        bool haveSchema = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Stmt q(m_admin, "SELECT 1 FROM meta_schema s JOIN meta_db d ON d.dbid = s.dbid "
                            "WHERE d.name = ?1 COLLATE TSQL AND s.name = ?2 COLLATE TSQL");
            q.bindText(1, database);
            q.bindText(2, schema);
            haveSchema = q.step();
        }
        if (!haveSchema)
            session.executeBatch("CREATE SCHEMA " + quoteName(schema), capture);
        if (!capture.error.empty())
            throw std::runtime_error(capture.error);
        session.executeBatch(script, capture);
        if (!capture.error.empty())
            throw std::runtime_error(capture.error);
        // The stored table is replaced by rows computed from the row number.
        std::lock_guard<std::mutex> lock(m_mutex);
        int64_t id = 0;
        {
            Stmt q(m_admin, "SELECT o.object_id FROM meta_obj o JOIN meta_db d ON "
                            "d.dbid = o.dbid JOIN meta_schema s ON s.dbid = o.dbid AND "
                            "s.schema_id = o.schema_id WHERE d.name = ?1 COLLATE TSQL AND "
                            "o.name = ?2 COLLATE TSQL AND o.type = 'U' AND s.name = ?3 "
                            "COLLATE TSQL");
            q.bindText(1, database);
            q.bindText(2, table);
            q.bindText(3, schema);
            if (!q.step())
                throw std::runtime_error("generated table not found");
            id = q.intAt(0);
        }
        execSql(m_admin, "DROP TABLE t" + std::to_string(id));
        Stmt u(m_admin, "UPDATE meta_obj SET genrows = ?1 WHERE object_id = ?2");
        u.bindInt(1, int64_t(rows));
        u.bindInt(2, id);
        u.step();
    }

private:
    EngineState m_state;
    Connection m_admin;
    std::filesystem::path m_tempDir;
    mutable std::mutex m_mutex;
};

} // namespace

std::unique_ptr<Engine> Engine::create(const EngineOptions &options)
{
    return std::make_unique<EngineImpl>(options);
}

} // namespace demo
