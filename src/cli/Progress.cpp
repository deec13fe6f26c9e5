#include "Progress.h"

#include <ostream>

namespace sqlext::cli {

namespace {
constexpr auto kInterval = std::chrono::milliseconds(250);
}

Progress::Progress(std::ostream *out, Clock::time_point start)
    : m_out(out)
    , m_start(start)
    , m_last(start)
{}

void Progress::update(std::size_t rows, Clock::time_point now)
{
    if (m_out && now - m_last >= kInterval)
        show(rows, now);
}

void Progress::finish(std::size_t rows, Clock::time_point now)
{
    if (!m_out || !m_shown)
        return;
    show(rows, now);
    *m_out << '\n' << std::flush;
}

void Progress::show(std::size_t rows, Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const auto rate = seconds > 0 ? static_cast<unsigned long long>(double(rows) / seconds) : 0ULL;
    // "\r" and a clear to the end of the line: the shorter text leaves nothing behind.
    *m_out << "\r" << rows << " rows, " << rate << " rows/s\x1b[K" << std::flush;
    m_last = now;
    m_shown = true;
}

} // namespace sqlext::cli
