// Shows a large generated script in the result pane and in QPlainTextEdit and prints the time
// to the first paint and the growth of the process's memory against the text's size. Each
// case runs in a child process of its own so that one case's heap does not blur the next.
//
//   bench_pane [lines]        (default 1000000 for the pane; QPlainTextEdit gets a tenth)

#include "../common/BenchStats.h"
#include "ResultPane.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double residentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// About 150 bytes a line, like the insert lines of an eight-column table.
std::string insertLines(std::size_t lines)
{
    std::string text;
    text.reserve(lines * 160);
    char line[256];
    for (std::size_t i = 0; i < lines; ++i) {
        const int n = std::snprintf(
            line, sizeof line,
            "%sinsert into [Orders] ([id],[customer],[amount],[created],[note],[code]) values "
            "(%zu,N'\xE5\xAE\xA2\xE6\x88\xB7 %zu',%zu.25,'2024-01-02 03:04:05.123',N'n',"
            "'C-%06zu')",
            i ? "\n" : "", i, i % 9973, i % 100000, i % 1000000);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

// About 35 bytes a line, like a delete script keyed by an integer.
std::string deleteLines(std::size_t lines)
{
    std::string text;
    char line[64];
    for (std::size_t i = 0; i < lines; ++i) {
        const int n = std::snprintf(line, sizeof line, "%sdelete from [Orders] where [id]=%zu;",
                                    i ? "\n" : "", 1000000 + i * 7);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

// Which script the pane cases show.
std::string (*g_lines)(std::size_t) = insertLines;
const char *g_linesName = "insert";

struct Figures
{
    double textMb = 0;
    double setMs = 0;
    double paintMs = 0;
    double endMs = 0;
    double heldMb = 0;
    double peakMb = 0;
};

void print(const char *what, std::size_t lines, const Figures &f)
{
    std::printf("%-15s %9zu lines %8.1f MB  set %8.1f ms  first paint %7.1f ms  total %8.1f ms"
                "  to end %7.1f ms  held %8.1f MB (%.2fx)  peak +%8.1f MB (%.2fx)\n",
                what, lines, f.textMb, f.setMs, f.paintMs, f.setMs + f.paintMs, f.endMs, f.heldMb,
                f.heldMb / f.textMb, f.peakMb, f.peakMb / f.textMb);
    std::fflush(stdout);
}

// Loads the fonts (Chinese and beyond the BMP too) before the baseline, so that the figures
// show what the text costs and not what any window pays once.
const char kWarmUp[] = "insert into [t] values (N'\xE5\xAE\xA2\xF0\x9F\x98\x80')";

// Ends the paint: repaint() draws at once into the window's backing store.
void paintNow(QAbstractScrollArea &view)
{
    view.viewport()->repaint();
    QCoreApplication::processEvents();
}

void runPane(std::size_t lines)
{
    sqlext::ResultPane pane;
    pane.resize(900, 600);
    pane.show();
    pane.setText(kWarmUp);
    paintNow(pane);
    const double before = residentMb();
    const double peakBefore = peakMb();

    std::string text = g_lines(lines);
    Figures f;
    f.textMb = static_cast<double>(text.size()) / 1048576.0;
    const auto start = Clock::now();
    pane.setText(std::move(text));
    f.setMs = msSince(start);
    const auto paintStart = Clock::now();
    paintNow(pane);
    f.paintMs = msSince(paintStart);
    const auto endStart = Clock::now();
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
    paintNow(pane);
    f.endMs = msSince(endStart);
    f.heldMb = residentMb() - before;
    f.peakMb = peakMb() - peakBefore;
    std::printf("%s lines: ", g_linesName);
    print("ResultPane", lines, f);

    // The index built beforehand, as a worker thread would: the user-interface thread only
    // swaps the text in (and frees the old one) and paints. Five runs.
    sqlext::bench::Runs indexMs, swapMs, paintMs;
    std::size_t indexBytes = 0;
    std::size_t textBytes = 0;
    for (int run = 0; run < 5; ++run) {
        std::string next = g_lines(lines);
        textBytes = next.size();
        sqlext::LineIndex index;
        const auto indexStart = Clock::now();
        index.build(next);
        indexMs.add(msSince(indexStart));
        indexBytes = index.memoryBytes();
        const auto swapStart = Clock::now();
        pane.setText(std::move(next), std::move(index));
        swapMs.add(msSince(swapStart));
        const auto repaintStart = Clock::now();
        paintNow(pane);
        paintMs.add(msSince(repaintStart));
    }
    std::printf("%s lines: ResultPane %9zu lines, line index %.2f MB = %.3fx the text; "
                "min / median / max of 5: index built aside %s ms, then set %s ms, first paint "
                "%s ms\n",
                g_linesName, lines, double(indexBytes) / 1048576.0,
                double(indexBytes) / double(textBytes), indexMs.summary("%.1f").c_str(),
                swapMs.summary("%.1f").c_str(), paintMs.summary("%.1f").c_str());
}

void runPlainTextEdit(std::size_t lines)
{
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.resize(900, 600);
    edit.show();
    edit.setPlainText(QString::fromUtf8(kWarmUp));
    paintNow(edit);
    const double before = residentMb();
    const double peakBefore = peakMb();

    Figures f;
    {
        // The window gets the script as UTF-8 and has to convert it for this widget.
        std::string text = insertLines(lines);
        f.textMb = static_cast<double>(text.size()) / 1048576.0;
        const auto convertStart = Clock::now();
        const QString converted = QString::fromUtf8(text.data(), qsizetype(text.size()));
        text = std::string();
        edit.setPlainText(converted);
        f.setMs = msSince(convertStart);
    }
    const auto paintStart = Clock::now();
    paintNow(edit);
    f.paintMs = msSince(paintStart);
    const auto endStart = Clock::now();
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    paintNow(edit);
    f.endMs = msSince(endStart);
    f.heldMb = residentMb() - before;
    f.peakMb = peakMb() - peakBefore;
    print("QPlainTextEdit", lines, f);
}

int runChild(int argc, char **argv, void (*run)(std::size_t), std::size_t lines)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        QApplication app(argc, argv);
        run(lines);
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    sqlext::bench::printLoadAverage();
    const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const std::size_t tenth = std::max<std::size_t>(1, lines / 10);
    std::printf("set = handing the text over (for QPlainTextEdit with the UTF-16 conversion); "
                "held = resident growth once shown; peak = peak resident growth\n");
    int failures = 0;
    failures += runChild(argc, argv, runPane, lines);
    failures += runChild(argc, argv, runPane, tenth);
    g_lines = deleteLines;
    g_linesName = "delete";
    failures += runChild(argc, argv, runPane, lines);
    g_lines = insertLines;
    g_linesName = "insert";
    failures += runChild(argc, argv, runPlainTextEdit, tenth);
    return failures == 0 ? 0 : 1;
}
