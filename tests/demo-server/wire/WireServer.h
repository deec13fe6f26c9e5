#pragma once

// A demo server on a free loopback port, backed by FakeEngine, for one test suite.

#include "FakeEngine.h"
#include "Server.h"

#include <memory>
#include <random>
#include <string>

namespace demo::test {

class WireServer
{
public:
    WireServer()
        : m_password(randomPassword())
        , m_server(engine, tds::ServerOptions{"sa", m_password, 0})
    {
        m_server.listen();
        m_server.runInBackground();
    }
    ~WireServer() { m_server.stop(); }

    uint16_t port() const { return m_server.port(); }
    const std::string &password() const { return m_password; }

    FakeEngine engine;

private:
    // Chosen per run, so that no password lives in the sources.
    static std::string randomPassword()
    {
        std::random_device rd;
        return "W" + std::to_string(rd()) + "x!";
    }

    std::string m_password;
    tds::Server m_server;
};

} // namespace demo::test
