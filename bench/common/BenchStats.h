#pragma once

// What every benchmark prints: the machine's load average when it starts (the development
// machine is shared, so a figure means little without it) and min / median / max over runs.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace sqlext::bench {

// "1.23 0.98 0.75" from /proc/loadavg, or "unknown" where there is none.
inline std::string loadAverage()
{
    std::string text = "unknown";
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        double one = 0, five = 0, fifteen = 0;
        if (std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.2f %.2f %.2f", one, five, fifteen);
            text = buffer;
        }
        std::fclose(f);
    }
    return text;
}

inline void printLoadAverage()
{
    std::printf("load average at start (1, 5, 15 min): %s\n", loadAverage().c_str());
    std::fflush(stdout);
}

// Figures of several runs of one thing.
class Runs
{
public:
    void add(double value) { m_values.push_back(value); }
    bool empty() const { return m_values.empty(); }
    std::size_t size() const { return m_values.size(); }
    double min() const { return sorted().front(); }
    double max() const { return sorted().back(); }
    // The middle run; for an even count the lower of the two middle ones, a value that ran.
    double median() const
    {
        const std::vector<double> s = sorted();
        return s[(s.size() - 1) / 2];
    }
    // "12.3 / 14.0 / 19.8"
    std::string summary(const char *format = "%.2f") const
    {
        if (m_values.empty())
            return "-";
        std::string out;
        for (const double v : {min(), median(), max()}) {
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, format, v);
            if (!out.empty())
                out += " / ";
            out += buffer;
        }
        return out;
    }

private:
    std::vector<double> sorted() const
    {
        std::vector<double> s = m_values;
        std::sort(s.begin(), s.end());
        return s;
    }
    std::vector<double> m_values;
};

} // namespace sqlext::bench
