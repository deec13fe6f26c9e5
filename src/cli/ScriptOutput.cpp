#include "ScriptOutput.h"

#include <filesystem>
#include <ostream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace sqlext::cli {

namespace fs = std::filesystem;

namespace {

// A name beside the target that no one else uses: hidden, with random letters.
fs::path temporaryBeside(const fs::path &target)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 12; ++i)
        suffix += letters[random() % (sizeof letters - 1)];
    return target.parent_path() / ("." + target.filename().string() + ".part-" + suffix);
}

} // namespace

ScriptOutput::ScriptOutput(std::ostream &stream)
    : m_stream(&stream)
{}

ScriptOutput::ScriptOutput(const std::string &path)
    : m_path(path)
{
    const fs::path target(path);
    if (target.filename().empty())
        throw std::runtime_error("cannot write to " + path + ": not a file name");
    for (int attempt = 0; attempt < 10 && !m_file.is_open(); ++attempt) {
        const fs::path candidate = temporaryBeside(target);
        std::error_code ec;
        if (fs::exists(candidate, ec))
            continue;
        m_file.open(candidate, std::ios::binary | std::ios::out | std::ios::trunc);
        if (m_file.is_open())
            m_temporary = candidate.string();
    }
    if (!m_file.is_open())
        throw std::runtime_error("cannot create a file in the folder of " + path);
    m_stream = &m_file;
}

ScriptOutput::~ScriptOutput()
{
    if (m_temporary.empty() || m_committed)
        return;
    m_file.close();
    std::error_code ec;
    fs::remove(m_temporary, ec);
}

void ScriptOutput::write(std::string_view text)
{
    m_stream->write(text.data(), std::streamsize(text.size()));
    if (!*m_stream)
        throw std::runtime_error(m_temporary.empty() ? "cannot write the output"
                                                     : "cannot write to " + m_temporary);
}

void ScriptOutput::commit()
{
    m_stream->flush();
    if (!*m_stream)
        throw std::runtime_error("cannot write the output");
    if (m_temporary.empty())
        return;
    m_file.close();
    if (m_file.fail())
        throw std::runtime_error("cannot write to " + m_temporary);
    std::error_code ec;
    // An existing file keeps its permissions.
    const auto old = fs::status(m_path, ec);
    if (!ec && fs::is_regular_file(old))
        fs::permissions(m_temporary, old.permissions(), ec);
    fs::rename(m_temporary, m_path, ec);
    if (ec)
        throw std::runtime_error("cannot replace " + m_path + ": " + ec.message());
    m_committed = true;
}

} // namespace sqlext::cli
