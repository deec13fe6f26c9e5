// demo-tds-stream-bench: rows per second of a generated large table, sent by the demo server
// (real engine) to `freebcp "select ..." queryout file -c`, against the server's raw send rate
// measured by demo-tds-drain. Usage: demo-tds-stream-bench ROWS [FREEBCP] [DRAIN].
//
// freebcp first asks for the result's shape with SET FMTONLY ON. Until the engine honours that
// option, this program's session wrapper does (columns only, no rows), so that the figure is
// the streaming rate and not a client loop. It is a measuring aid, not part of the server.

#include "Server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <unistd.h>

using namespace demo;

namespace {

class ColumnsOnly : public ResultSink
{
public:
    explicit ColumnsOnly(ResultSink &inner)
        : m_inner(inner)
    {}
    void columns(const std::vector<ColumnMeta> &cols) override { m_inner.columns(cols); }
    bool row(const std::vector<Value> &) override { return false; }
    void done(uint64_t, bool, bool error) override { m_inner.done(0, true, error); }
    void message(const Message &m) override { m_inner.message(m); }
    void databaseChanged(const std::string &n, const std::string &o) override
    {
        m_inner.databaseChanged(n, o);
    }
    bool cancelled() override { return m_inner.cancelled(); }

private:
    ResultSink &m_inner;
};

class FmtOnlySession : public Session
{
public:
    explicit FmtOnlySession(std::unique_ptr<Session> inner)
        : m_inner(std::move(inner))
    {}
    std::string currentDatabase() const override { return m_inner->currentDatabase(); }
    void executeBatch(const std::string &sql, ResultSink &sink) override
    {
        const std::string on = "SET FMTONLY ON ", off = " SET FMTONLY OFF";
        if (sql.rfind(on, 0) == 0 && sql.size() > on.size() + off.size() &&
            sql.compare(sql.size() - off.size(), off.size(), off) == 0) {
            ColumnsOnly shape(sink);
            m_inner->executeBatch(sql.substr(on.size(), sql.size() - on.size() - off.size()),
                                  shape);
            return;
        }
        m_inner->executeBatch(sql, sink);
    }
    void executeSql(const std::string &sql, const std::string &decl,
                    const std::vector<Parameter> &params, ResultSink &sink) override
    {
        m_inner->executeSql(sql, decl, params, sink);
    }
    int32_t prepare(const std::string &sql, const std::string &decl) override
    {
        return m_inner->prepare(sql, decl);
    }
    void execute(int32_t h, const std::vector<Parameter> &p, ResultSink &sink) override
    {
        m_inner->execute(h, p, sink);
    }
    void unprepare(int32_t h) override { m_inner->unprepare(h); }
    void beginTransaction() override { m_inner->beginTransaction(); }
    void commit() override { m_inner->commit(); }
    void rollback() override { m_inner->rollback(); }

private:
    std::unique_ptr<Session> m_inner;
};

class FmtOnlyEngine : public Engine
{
public:
    explicit FmtOnlyEngine(std::unique_ptr<Engine> inner)
        : m_inner(std::move(inner))
    {}
    bool databaseExists(const std::string &name) const override
    {
        return m_inner->databaseExists(name);
    }
    std::unique_ptr<Session> openSession(const std::string &login,
                                         const std::string &database) override
    {
        return std::make_unique<FmtOnlySession>(m_inner->openSession(login, database));
    }
    void loadScript(const std::string &sql, ResultSink &sink) override
    {
        m_inner->loadScript(sql, sink);
    }
    void generateLargeTable(const std::string &db, const std::string &table,
                            uint64_t rows) override
    {
        m_inner->generateLargeTable(db, table, rows);
    }

private:
    std::unique_ptr<Engine> m_inner;
};

double seconds(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const std::string freebcp = argc > 2 ? argv[2] : "freebcp";
    const std::string drain = argc > 3 ? argv[3] : "demo-tds-drain";

    std::random_device rd;
    const std::string password = "B" + std::to_string(rd()) + "!";
    ::setenv("STREAM_BENCH_PASSWORD", password.c_str(), 1);
    ::setenv("TDSVER", "7.4", 1);

    FmtOnlyEngine engine(Engine::create(EngineOptions{}));
    engine.generateLargeTable("master", "Big", rows);
    tds::Server server(engine, tds::ServerOptions{"sa", password, 0});
    server.listen();
    server.runInBackground();
    const std::string port = std::to_string(server.port());
    const std::string query = "select * from master..Big";

    std::cout << "rows: " << rows << "\nraw send rate (demo-tds-drain):\n" << std::flush;
    const std::string drainCommand = drain + " --port " + port +
                                     " --password-env STREAM_BENCH_PASSWORD --query \"" + query +
                                     "\"";
    if (std::system(drainCommand.c_str()) != 0)
        std::cerr << "demo-tds-drain failed\n";

    const std::string out =
        (std::filesystem::temp_directory_path() / ("stream-bench-" + port + ".txt")).string();
    const std::string bcpCommand = freebcp + " \"" + query + "\" queryout " + out +
                                   " -c -U sa -P \"$STREAM_BENCH_PASSWORD\" -S 127.0.0.1:" + port +
                                   " > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(bcpCommand.c_str());
    const double s = seconds(start);
    uint64_t lines = 0;
    if (FILE *f = std::fopen(out.c_str(), "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;)
            lines += c == '\n';
        std::fclose(f);
    }
    std::remove(out.c_str());
    if (status != 0) {
        std::cerr << "freebcp failed\n";
        return 1;
    }
    std::cout << "freebcp queryout -c: lines written " << lines << ", seconds " << s << ", rows/s "
              << uint64_t(double(rows) / s) << std::endl;
    server.stop();
    return 0;
}
