// --output: what a run leaves beside the target, links, special files, UTF-8 names. Built for
// Windows as well, where it runs under Wine.

#include "ScriptOutput.h"
#include "Platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace sqlext::cli {
namespace {

namespace fs = std::filesystem;

fs::path u8(const std::string &utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder per test, removed afterwards.
class ScriptOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device random;
        m_dir = fs::temp_directory_path() / ("sqlext-output-" + std::to_string(random()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::string path(const std::string &name) const { return utf8(m_dir / u8(name)); }

    std::vector<std::string> partFiles(const std::string &target) const
    {
        std::vector<std::string> parts;
        for (const auto &entry : fs::directory_iterator(m_dir))
            if (ScriptOutput::isPartName(utf8(entry.path().filename()), target))
                parts.push_back(utf8(entry.path().filename()));
        return parts;
    }

    fs::path m_dir;
};

TEST_F(ScriptOutputTest, ReplacesOnlyOnCommitAndLeavesNothingBehind)
{
    const std::string target = path("out.sql");
    put(u8(target), "old\n");
    {
        ScriptOutput output(target);
        output.write("half");
        EXPECT_EQ(partFiles("out.sql").size(), 1u);
    } // a failure: no commit
    EXPECT_EQ(slurp(u8(target)), "old\n");
    EXPECT_TRUE(partFiles("out.sql").empty());

    {
        ScriptOutput output(target);
        output.write("new\n");
        output.commit();
    }
    EXPECT_EQ(slurp(u8(target)), "new\n");
    EXPECT_TRUE(partFiles("out.sql").empty());
}

TEST_F(ScriptOutputTest, RemovesPartFilesOfKilledRunsButNotOfRunningOnes)
{
    const std::string target = path("out.sql");
    // What a killed run leaves: a full part file nobody holds.
    put(m_dir / ".out.sql.part-abcdefghij12", std::string(100000, 'x'));
    // Names that only look alike belong to someone else.
    put(m_dir / ".out.sql.part-short", "keep");
    put(m_dir / ".other.sql.part-abcdefghij12", "keep");

    ScriptOutput running(target); // a run still writing the same file
    running.write("running");
    const auto runningParts = partFiles("out.sql");
    ASSERT_EQ(runningParts.size(), 1u);
    EXPECT_EQ(fs::path(running.partPath()).filename(), u8(runningParts[0]));

    ScriptOutput next(target);
    next.write("next\n");
    next.commit();
    EXPECT_TRUE(fs::exists(u8(running.partPath()))) << "a running run's part file was taken";
    EXPECT_FALSE(fs::exists(m_dir / ".out.sql.part-abcdefghij12"));
    EXPECT_TRUE(fs::exists(m_dir / ".out.sql.part-short"));
    EXPECT_TRUE(fs::exists(m_dir / ".other.sql.part-abcdefghij12"));
    EXPECT_EQ(slurp(u8(target)), "next\n");

    running.commit(); // the last to finish wins, whole
    EXPECT_EQ(slurp(u8(target)), "running");
    EXPECT_TRUE(partFiles("out.sql").empty());
}

TEST_F(ScriptOutputTest, RefusesAFolderAndWritesNonAsciiNames)
{
    fs::create_directory(m_dir / "folder");
    EXPECT_THROW(ScriptOutput(path("folder")), std::runtime_error);

    const std::string target = path("价格表 ü.sql");
    ScriptOutput output(target);
    output.write("insert into [价格表] ([名]) values (N'ü');\n");
    output.commit();
    EXPECT_EQ(slurp(m_dir / u8"价格表 ü.sql"), "insert into [价格表] ([名]) values (N'ü');\n");
    EXPECT_TRUE(partFiles("价格表 ü.sql").empty());
}

#ifdef _WIN32

TEST_F(ScriptOutputTest, WritesToTheNulDeviceWithoutReplacingIt)
{
    const fs::path before = fs::current_path();
    fs::current_path(m_dir);
    {
        ScriptOutput output("NUL");
        output.write("dropped\r\n");
        output.commit();
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(m_dir));
}

#else

TEST_F(ScriptOutputTest, RemovesThePartFileOfARunKilledMidWrite)
{
    const std::string target = path("out.sql");
    const pid_t child = ::fork();
    if (child == 0) {
        ScriptOutput output(target);
        output.write(std::string(1 << 20, 'x'));
        ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(partFiles("out.sql").size(), 1u);

    ScriptOutput output(target);
    output.write("x\n");
    output.commit();
    EXPECT_TRUE(partFiles("out.sql").empty());
}

TEST_F(ScriptOutputTest, AnInterruptedRunLeavesNothingBehind)
{
    const std::string target = path("out.sql");
    put(u8(target), "old\n");
    for (const int signal : {SIGINT, SIGTERM}) {
        const pid_t child = ::fork();
        if (child == 0) {
            ScriptOutput output(target);
            output.write("half");
            ::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_TRUE(partFiles("out.sql").empty()) << signal;
        EXPECT_EQ(slurp(u8(target)), "old\n");
    }
}

TEST_F(ScriptOutputTest, WritesThroughSymbolicLinksAndKeepsThem)
{
    put(m_dir / "real.sql", "old\n");
    ::chmod((m_dir / "real.sql").c_str(), 0640);
    fs::create_symlink("real.sql", m_dir / "link.sql");  // relative, to a file
    fs::create_symlink("link.sql", m_dir / "chain.sql"); // a link to a link
    fs::create_symlink("absent.sql", m_dir / "dangling.sql");

    for (const char *name : {"link.sql", "chain.sql"}) {
        ScriptOutput output(path(name));
        output.write(std::string("via ") + name + "\n");
        output.commit();
        EXPECT_TRUE(fs::is_symlink(m_dir / name)) << name;
        EXPECT_EQ(slurp(m_dir / "real.sql"), std::string("via ") + name + "\n");
    }
    EXPECT_EQ(fs::status(m_dir / "real.sql").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ScriptOutput output(path("dangling.sql"));
    output.write("made\n");
    output.commit();
    EXPECT_TRUE(fs::is_symlink(m_dir / "dangling.sql"));
    EXPECT_EQ(slurp(m_dir / "absent.sql"), "made\n");

    fs::create_symlink("loop2.sql", m_dir / "loop1.sql");
    fs::create_symlink("loop1.sql", m_dir / "loop2.sql");
    EXPECT_THROW(ScriptOutput(path("loop1.sql")), std::runtime_error);
}

TEST_F(ScriptOutputTest, WritesToAFifoDirectly)
{
    const fs::path fifo = m_dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = slurp(fifo); });
    {
        ScriptOutput output(fifo.string());
        output.write("through the pipe\n");
        output.commit();
    }
    reader.join();
    EXPECT_EQ(received, "through the pipe\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(partFiles("pipe").empty());
}

#endif

} // namespace
} // namespace sqlext::cli
