#pragma once

// The TCP side of the demo server: a listener on 127.0.0.1 and one thread per connection.

#include "Engine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

namespace demo::tds {

class Connection;

struct ServerOptions
{
    std::string login;
    std::string password;
    uint16_t port = 0; // 0: any free port
    // Connections served at once; further ones are closed as soon as they are accepted.
    size_t maxConnections = 256;
    // A client must complete its login within this time, or it is disconnected.
    int loginTimeoutMs = 30000;
};

class Server
{
public:
    Server(Engine &engine, ServerOptions options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds and listens; throws std::runtime_error with the system's reason.
    void listen();
    uint16_t port() const { return m_port; }
    // Accepts connections until stop().
    void run();
    void runInBackground();
    // Closes the listener and every connection, then waits for their threads.
    void stop();

private:
    struct Client
    {
        std::shared_ptr<Connection> connection;
        pthread_t thread{};
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // Joins the threads of connections that have ended, which closes their sockets.
    void reapFinished();
    void serve(int fd);

    Engine &m_engine;
    ServerOptions m_options;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::list<Client> m_clients;
    uint16_t m_nextSpid = 51;
};

// The program: parses the command line, prepares the engine, serves until killed.
using EngineFactory = std::function<std::unique_ptr<Engine>(const EngineOptions &)>;
int runDemoServer(int argc, char **argv, const EngineFactory &makeEngine);

} // namespace demo::tds
