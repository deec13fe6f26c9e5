// libFuzzer entry: arbitrary text as one SQL batch of a session in the sample database.
// Any outcome but the engine's own error reports (a crash, a sanitizer report, an exception
// that escapes the session) is a finding. Each input runs inside a transaction that is rolled
// back, so that inputs see the same data.

#include "Engine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Discards results; stops a statement after a few thousand rows, as a client cancel does.
class DiscardSink : public demo::ResultSink
{
public:
    void columns(const std::vector<demo::ColumnMeta> &) override {}
    bool row(const std::vector<demo::Value> &) override { return ++m_rows < 5000; }
    void done(uint64_t, bool, bool) override {}
    void message(const demo::Message &) override {}
    void databaseChanged(const std::string &, const std::string &) override {}

private:
    size_t m_rows = 0;
};

std::unique_ptr<demo::Engine> g_engine;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_engine = demo::Engine::create({});
    DiscardSink sink;
    for (const char *file : {"shop.sql", "alltypes.sql"}) {
        std::ifstream in(std::string(DEMO_SAMPLES_DIR) + "/" + file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        g_engine->loadScript(text.str(), sink);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const auto session = g_engine->openSession("sa", "Shop");
    DiscardSink sink;
    session->beginTransaction();
    session->executeBatch(std::string(reinterpret_cast<const char *>(data), size), sink);
    session->rollback();
    return 0;
}
