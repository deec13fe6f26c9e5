#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>

namespace sqlext::cli {

// "12345 rows, 81234 rows/s" on one terminal line, rewritten at most four times a second.
class Progress
{
public:
    using Clock = std::chrono::steady_clock;

    // Shows nothing when out is null.
    explicit Progress(std::ostream *out, Clock::time_point start = Clock::now());

    void update(std::size_t rows, Clock::time_point now = Clock::now());
    // The final count on its line, then a line break (only when anything was shown).
    void finish(std::size_t rows, Clock::time_point now = Clock::now());

private:
    void show(std::size_t rows, Clock::time_point now);

    std::ostream *m_out = nullptr;
    Clock::time_point m_start;
    Clock::time_point m_last;
    bool m_shown = false;
};

} // namespace sqlext::cli
