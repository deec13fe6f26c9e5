#include "ScriptOutput.h"

#include <filesystem>
#include <ostream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace sqlext::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartMark = ".part-";
constexpr std::size_t kSuffixLength = 12;
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";

struct Split
{
    std::string folder; // with its trailing separator, or empty
    std::string name;
};

// Splits a UTF-8 path at its last separator, so that no conversion through the
// platform's narrow code page is involved.
Split splitPath(const std::string &path)
{
#ifdef _WIN32
    const auto cut = path.find_last_of("/\\:");
#else
    const auto cut = path.find_last_of('/');
#endif
    if (cut == std::string::npos)
        return {{}, path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// A name beside the target that no one else uses: hidden, with random letters.
std::string partBeside(const Split &target)
{
    static std::mt19937_64 random{std::random_device{}()};
    std::string name = target.folder + "." + target.name + std::string(kPartMark);
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        name += kLetters[random() % kLetters.size()];
    return name;
}

// Part files of killed runs for the same target go; those of running ones stay.
void removeAbandonedParts(const Split &target)
{
    for (const std::string &name : platform::folderEntries(target.folder))
        if (ScriptOutput::isPartName(name, target.name))
            platform::removeIfAbandoned(target.folder + name);
}

std::string reason(const std::system_error &e)
{
    return e.code().message();
}

} // namespace

bool ScriptOutput::isPartName(std::string_view name, std::string_view targetName)
{
    const std::size_t prefix = 1 + targetName.size() + kPartMark.size();
    if (name.size() != prefix + kSuffixLength || name[0] != '.' ||
        name.substr(1, targetName.size()) != targetName ||
        name.substr(1 + targetName.size(), kPartMark.size()) != kPartMark)
        return false;
    return name.substr(prefix).find_first_not_of(kLetters) == std::string_view::npos;
}

ScriptOutput::ScriptOutput(std::ostream &stream)
    : m_stream(&stream)
{}

ScriptOutput::ScriptOutput(const std::string &path)
{
    try {
        m_path = platform::followLinks(path);
    } catch (const std::runtime_error &e) {
        throw std::runtime_error("cannot write to " + path + ": " + e.what());
    }
    const Split target = splitPath(m_path);
    if (target.name.empty() || target.name == "." || target.name == "..")
        throw std::runtime_error("cannot write to " + path + ": not a file name");

    switch (platform::pathKind(m_path)) {
    case platform::PathKind::Directory:
        throw std::runtime_error("cannot write to " + path + ": it is a folder");
    case platform::PathKind::Special:
        // A FIFO or a device cannot be replaced; it takes the text as it comes.
        try {
            m_file = platform::openForWriting(m_path);
        } catch (const std::system_error &e) {
            throw std::runtime_error("cannot write to " + path + ": " + reason(e));
        }
        return;
    case platform::PathKind::Missing:
    case platform::PathKind::Regular:
        break;
    }

    removeAbandonedParts(target);
    try {
        for (int attempt = 0; attempt < 10 && !m_file.isOpen(); ++attempt) {
            std::string candidate = partBeside(target);
            if (auto file = platform::createExclusive(candidate)) {
                m_file = std::move(*file);
                m_part = std::move(candidate);
                platform::removeOnInterrupt(m_part);
            }
        }
    } catch (const std::system_error &e) {
        throw std::runtime_error("cannot create a file in the folder of " + path + ": " +
                                 reason(e));
    }
    if (!m_file.isOpen())
        throw std::runtime_error("cannot create a file in the folder of " + path);
}

ScriptOutput::~ScriptOutput()
{
    if (m_part.empty())
        return;
    platform::removeOnInterrupt({});
    if (m_committed)
        return;
    try {
        m_file.close();
    } catch (...) {
    }
    platform::removeFile(m_part);
}

void ScriptOutput::write(std::string_view text)
{
    if (m_stream) {
        m_stream->write(text.data(), std::streamsize(text.size()));
        if (!*m_stream)
            throw std::runtime_error("cannot write the output");
        return;
    }
    try {
        m_file.write(text);
    } catch (const std::system_error &e) {
        throw std::runtime_error("cannot write to " + (m_part.empty() ? m_path : m_part) + ": " +
                                 reason(e));
    }
}

void ScriptOutput::commit()
{
    if (m_stream) {
        m_stream->flush();
        if (!*m_stream)
            throw std::runtime_error("cannot write the output");
        return;
    }
    try {
        if (m_part.empty()) {
            m_file.close();
        } else {
            platform::removeOnInterrupt({});
            m_file.replace(m_part, m_path);
            m_committed = true;
        }
    } catch (const std::system_error &e) {
        throw std::runtime_error("cannot replace " + m_path + ": " + reason(e));
    }
}

} // namespace sqlext::cli
