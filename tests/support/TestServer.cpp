#include "TestServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include "ChildProcess.h"

#include <csignal>
#endif

namespace sqlext::testing {

namespace {

constexpr const char *kPasswordVariable = "SQLEXT_DEMO_SERVER_PASSWORD";

struct State
{
    std::mutex mutex;
    bool tried = false;
    bool ok = false;
    TestServer server;
    std::string whyNot;
    std::vector<std::string> extraArgs;
#ifndef _WIN32
    std::unique_ptr<ChildProcess> child;
#endif
};

State &state()
{
    static State s;
    return s;
}

[[maybe_unused]] std::string randomPassword()
{
    static const char letters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device device;
    std::string out;
    for (int i = 0; i < 20; ++i)
        out += letters[device() % (sizeof letters - 1)];
    return out + "#1";
}

// In UTF-8 (on Windows getenv() gives the ANSI code page).
std::optional<std::string> variable(const char *name)
{
#ifdef _WIN32
    const std::wstring key(name, name + std::strlen(name));
    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(key.c_str(), value, DWORD(std::size(value)));
    if (n == 0 || n >= std::size(value))
        return std::nullopt;
    const int size = WideCharToMultiByte(CP_UTF8, 0, value, int(n), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value, int(n), out.data(), size, nullptr, nullptr);
    return out;
#else
    if (const char *value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
#endif
}

bool fromEnvironment(TestServer &server)
{
    const auto s = variable("SQLEXT_TEST_SERVER");
    const auto u = variable("SQLEXT_TEST_USER");
    const auto p = variable("SQLEXT_TEST_PASSWORD");
    if (!s || s->empty() || !u || !p)
        return false;
    server.server = *s;
    server.user = *u;
    server.password = *p;
    // A demo server started outside (for the Windows build under Wine) runs demo-only tests.
    server.demo = variable("SQLEXT_TEST_SERVER_DEMO").value_or("") == "1";
    return true;
}

#ifdef _WIN32

bool startDemo(State &st)
{
    st.whyNot = "no server: set SQLEXT_TEST_SERVER, SQLEXT_TEST_USER and SQLEXT_TEST_PASSWORD "
                "(the demo server does not run on Windows; scripts/test starts one for the "
                "Windows build)";
    return false;
}

#else

bool startDemo(State &st)
{
    const std::string program = demoServerPath();
    if (program.empty() || !std::filesystem::exists(program)) {
        st.whyNot = "no server: the demo server is not built (target demo-server) and "
                    "SQLEXT_TEST_SERVER, SQLEXT_TEST_USER, SQLEXT_TEST_PASSWORD are not set";
        return false;
    }
    std::vector<std::string> scripts;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(samplesDirectory(), ec))
        if (entry.path().extension() == ".sql")
            scripts.push_back(entry.path().string());
    // By name, but scripts that create a database first: the others may use it.
    const auto createsDatabase = [](const std::string &path) {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return text.find("create database") != std::string::npos;
    };
    std::sort(scripts.begin(), scripts.end());
    std::stable_partition(scripts.begin(), scripts.end(), createsDatabase);

    const std::string password = randomPassword();
    std::vector<std::string> args = {program,          "--port",         "0", "--login", "sa",
                                     "--password-env", kPasswordVariable};
    for (const std::string &script : scripts) {
        args.push_back("--load");
        args.push_back(script);
    }
    args.insert(args.end(), st.extraArgs.begin(), st.extraArgs.end());

    auto child = std::make_unique<ChildProcess>(
        std::move(args), ChildProcess::Options{.environment = {{kPasswordVariable, password}}});
    if (!child->started()) {
        st.whyNot = "no server: the demo server could not be started";
        return false;
    }
    // Wait for "listening on 127.0.0.1:<port>".
    const auto portText = child->waitForLine("listening on 127.0.0.1:", std::chrono::seconds(60));
    const int port = portText ? std::atoi(portText->c_str()) : 0;
    if (port == 0) {
        st.whyNot = "no server: the demo server did not start: " + child->outputRead();
        return false;
    }
    st.child = std::move(child);

    st.server.server = "127.0.0.1," + std::to_string(port);
    st.server.user = "sa";
    st.server.password = password;
    st.server.demo = true;
    st.server.port = port;
    return true;
}

#endif

} // namespace

void setDemoServerArguments(std::vector<std::string> args)
{
    std::lock_guard lock(state().mutex);
    state().extraArgs = std::move(args);
}

const TestServer *requireServer()
{
    State &st = state();
    std::lock_guard lock(st.mutex);
    if (!st.tried) {
        st.tried = true;
#ifndef _WIN32
        std::signal(SIGPIPE, SIG_IGN);
#endif
        st.ok = fromEnvironment(st.server) || startDemo(st);
    }
    return st.ok ? &st.server : nullptr;
}

std::string whyNoServer()
{
    std::lock_guard lock(state().mutex);
    return state().whyNot;
}

std::string demoServerPath()
{
    if (const char *p = std::getenv("SQLEXT_DEMO_SERVER"); p && *p)
        return p;
#ifdef SQLEXT_DEMO_SERVER_PATH
    return SQLEXT_DEMO_SERVER_PATH;
#else
    return {};
#endif
}

std::string samplesDirectory()
{
    if (const char *p = std::getenv("SQLEXT_SAMPLES_DIR"); p && *p)
        return p;
    return SQLEXT_SAMPLES_DIR;
}

} // namespace sqlext::testing
