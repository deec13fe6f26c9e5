#include "Server.h"

#include "Connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace demo::tds {

Server::Server(Engine &engine, ServerOptions options)
    : m_engine(engine)
    , m_options(std::move(options))
{}

Server::~Server()
{
    stop();
}

void Server::listen()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_options.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only, by design
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 ||
        ::listen(m_listenFd, 64) < 0) {
        const std::string reason = std::strerror(errno);
        ::close(m_listenFd);
        m_listenFd = -1;
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(m_options.port) +
                                 ": " + reason);
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
}

namespace {

// A connection's thread has a stack of a known size: the engine recurses as deep as its
// parser lets a statement nest, whatever the system's default for threads.
constexpr size_t kConnectionStack = size_t(16) << 20;

struct ThreadBody
{
    std::shared_ptr<Connection> connection;
    std::shared_ptr<std::atomic<bool>> finished;
};

void *runConnection(void *arg)
{
    const std::unique_ptr<ThreadBody> body(static_cast<ThreadBody *>(arg));
    body->connection->run();
    body->finished->store(true);
    return nullptr;
}

} // namespace

void Server::reapFinished()
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (it->finished->load()) {
            ::pthread_join(it->thread, nullptr);
            it = m_clients.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::run()
{
    while (!m_stopping) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // Ended connections give their descriptors back whether or not this accept
        // succeeded: out of descriptors, that is what lets the next one succeed.
        reapFinished();
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                if (errno == EMFILE || errno == ENFILE)
                    ::usleep(10000);
                continue;
            }
            break; // the listener was shut down
        }
        if (m_stopping) {
            ::close(fd);
            break;
        }
        serve(fd);
    }
}

void Server::serve(int fd)
{
    std::lock_guard lock(m_mutex);
    if (m_clients.size() >= m_options.maxConnections) {
        ::close(fd); // over the limit: refused at once
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Client client;
    client.connection = std::make_shared<Connection>(fd, m_engine, m_options, m_nextSpid);
    m_nextSpid = uint16_t(m_nextSpid >= 30000 ? 51 : m_nextSpid + 1);
    client.finished = std::make_shared<std::atomic<bool>>(false);
    auto body = std::make_unique<ThreadBody>(ThreadBody{client.connection, client.finished});
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setstacksize(&attr, kConnectionStack);
    const int rc = ::pthread_create(&client.thread, &attr, runConnection, body.get());
    ::pthread_attr_destroy(&attr);
    if (rc != 0)
        return; // no thread to be had: the connection closes with its object
    body.release();
    m_clients.push_back(std::move(client));
}

void Server::runInBackground()
{
    m_acceptThread = std::thread([this] { run(); });
}

void Server::stop()
{
    m_stopping = true;
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<Client> clients;
    {
        std::lock_guard lock(m_mutex);
        clients.swap(m_clients);
    }
    for (Client &c : clients)
        c.connection->interrupt();
    for (Client &c : clients)
        ::pthread_join(c.thread, nullptr);
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

// ---- the program ----

namespace {

const char kUsage[] =
    "usage: demo-server --port N --login NAME --password-env VAR [--load script.sql ...]\n"
    "                   [--data DIR] [--generate DB.[SCHEMA.]TABLE:ROWS ...]\n"
    "                   [--max-connections N] [--login-timeout SECONDS]\n"
    "       demo-server --help\n"
    "\n"
    "A SQL Server stand-in on 127.0.0.1 (port 0: any free port; the chosen one is printed as\n"
    "\"listening on 127.0.0.1:PORT\"). The login NAME takes the password held in the\n"
    "environment variable VAR. --load runs T-SQL scripts (GO between batches) in order;\n"
    "--data keeps the databases in DIR between runs; --generate adds a table of ROWS\n"
    "generated rows, creating the database and schema when they are missing.\n";

// A whole number from min to max, or an invalid_argument naming the option.
unsigned long numberArgument(const std::string &option, const std::string &text, unsigned long min,
                             unsigned long max)
{
    char *end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || n < min || n > max)
        throw std::invalid_argument("bad " + option + ": " + text);
    return n;
}

// Prints what a setup script reports; remembers whether anything failed.
class ConsoleSink : public ResultSink
{
public:
    bool failed = false;
    void columns(const std::vector<ColumnMeta> &) override {}
    bool row(const std::vector<Value> &) override { return true; }
    void done(uint64_t, bool, bool error) override { failed = failed || error; }
    void message(const Message &m) override
    {
        if (m.severity > 10) {
            failed = true;
            std::cerr << "Msg " << m.number << ", Level " << int(m.severity) << ", State "
                      << int(m.state) << ", Line " << m.line << "\n"
                      << m.text << "\n";
        }
    }
    void databaseChanged(const std::string &, const std::string &) override {}
};

struct Generate
{
    std::string database, table;
    uint64_t rows = 0;
};

bool parseGenerate(const std::string &arg, Generate &g)
{
    const size_t colon = arg.rfind(':');
    const size_t dot = arg.find('.');
    if (colon == std::string::npos || dot == std::string::npos || dot > colon)
        return false;
    g.database = arg.substr(0, dot);
    g.table = arg.substr(dot + 1, colon - dot - 1);
    char *end = nullptr;
    g.rows = std::strtoull(arg.c_str() + colon + 1, &end, 10);
    return !g.database.empty() && !g.table.empty() && end && *end == '\0';
}

} // namespace

int runDemoServer(int argc, char **argv, const EngineFactory &makeEngine)
{
    std::signal(SIGPIPE, SIG_IGN); // a vanished client must not end the server
    ServerOptions options;
    EngineOptions engineOptions;
    std::string passwordVar;
    std::vector<std::string> scripts;
    std::vector<Generate> generates;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        try {
            if (arg == "--port") {
                const std::string v = value();
                char *end = nullptr;
                const unsigned long port = std::strtoul(v.c_str(), &end, 10);
                if (v.empty() || *end != '\0' || port > 65535)
                    throw std::invalid_argument("bad port: " + v);
                options.port = uint16_t(port);
                havePort = true;
            } else if (arg == "--max-connections") {
                options.maxConnections = numberArgument(arg, value(), 1, 100000);
            } else if (arg == "--login-timeout") {
                options.loginTimeoutMs = int(numberArgument(arg, value(), 1, 86400) * 1000);
            } else if (arg == "--login") {
                options.login = value();
            } else if (arg == "--password-env") {
                passwordVar = value();
            } else if (arg == "--load") {
                scripts.push_back(value());
            } else if (arg == "--data") {
                engineOptions.dataDir = value();
            } else if (arg == "--generate") {
                Generate g;
                const std::string v = value();
                if (!parseGenerate(v, g))
                    throw std::invalid_argument("bad --generate (DB.[SCHEMA.]TABLE:ROWS): " + v);
                generates.push_back(g);
            } else {
                throw std::invalid_argument("unknown option: " + arg);
            }
        } catch (const std::invalid_argument &e) {
            std::cerr << "demo-server: " << e.what() << "\n" << kUsage;
            return 2;
        }
    }
    if (!havePort || options.login.empty() || passwordVar.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    const char *password = std::getenv(passwordVar.c_str());
    if (!password) {
        std::cerr << "demo-server: environment variable " << passwordVar << " is not set\n";
        return 2;
    }
    options.password = password;

    std::unique_ptr<Engine> engine;
    try {
        engine = makeEngine(engineOptions);
        for (const std::string &path : scripts) {
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                std::cerr << "demo-server: cannot read " << path << "\n";
                return 1;
            }
            std::ostringstream text;
            text << in.rdbuf();
            ConsoleSink sink;
            engine->loadScript(text.str(), sink);
            if (sink.failed) {
                std::cerr << "demo-server: " << path << " failed\n";
                return 1;
            }
        }
        for (const Generate &g : generates)
            engine->generateLargeTable(g.database, g.table, g.rows);
    } catch (const std::exception &e) {
        std::cerr << "demo-server: " << e.what() << "\n";
        return 1;
    }

    Server server(*engine, options);
    try {
        server.listen();
    } catch (const std::exception &e) {
        std::cerr << "demo-server: " << e.what() << "\n";
        return 1;
    }
    std::cout << "listening on 127.0.0.1:" << server.port() << std::endl;
    server.run();
    return 0;
}

} // namespace demo::tds
