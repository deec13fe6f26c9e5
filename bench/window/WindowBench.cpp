// Drives the main window through one large table the way a user would: click the table,
// select every row, press "新增数据". Prints the time of each step, the longest stretch in
// which the event loop did not run (a timer probe) and the peak resident memory after the
// load and at the end. The password comes from SQLEXT_PASSWORD.
//
//   window-bench --server 127.0.0.1,PORT --user sa --database Shop --table Big

#include "DBGridEh.h"
#include "MessageBoxes.h"
#include "ResultPane.h"
#include "U_Main.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Peak resident set of this process so far, in MB.
double peakMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

class PrintingBoxes final : public sqlext::MessageBoxes
{
public:
    void showError(QWidget *, const QString &, const QString &text) override
    {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
        failed = true;
    }
    void showInformation(QWidget *, const QString &, const QString &text) override
    {
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
    }
    bool failed = false;
};

// The longest time between two firings of a short timer: how long the window could not
// have reacted to anything.
class GapProbe
{
public:
    GapProbe()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void restart()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

QString argument(const QStringList &args, const QString &name, const QString &fallback = {})
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString server = argument(args, QStringLiteral("--server"));
    const QString table = argument(args, QStringLiteral("--table"), QStringLiteral("Big"));
    const QString database = argument(args, QStringLiteral("--database"), QStringLiteral("Shop"));
    if (server.isEmpty()) {
        std::fprintf(stderr, "usage: window-bench --server S [--user U] [--database D] "
                             "[--table T]   (password in SQLEXT_PASSWORD)\n");
        return 2;
    }

    PrintingBoxes boxes;
    sqlext::TfrmMain window;
    window.setMessageBoxes(&boxes);
    window.resize(906, 517);
    window.show();
    QTest::qWait(50);

    const auto find = [&window](const char *name) {
        return window.findChild<QWidget *>(QString::fromLatin1(name));
    };
    static_cast<QLineEdit *>(find("edtServer"))->setText(server);
    static_cast<QLineEdit *>(find("edtUser"))
        ->setText(argument(args, QStringLiteral("--user"), QStringLiteral("sa")));
    static_cast<QLineEdit *>(find("edtPassword"))
        ->setText(qEnvironmentVariable("SQLEXT_PASSWORD"));
    // Connect and the database change wait for the server beside the event loop.
    const auto steps = [&window] {
        return QTest::qWaitFor([&window] { return !window.catalogueBusy(); }, 600000);
    };
    QTest::mouseClick(static_cast<QPushButton *>(find("btnConnect")), Qt::LeftButton);
    steps();
    auto *databases = static_cast<QComboBox *>(find("drpDatabase"));
    {
        const QSignalBlocker blocker(databases);
        databases->setCurrentIndex(databases->findText(database));
    }
    window.drpDatabaseChange();
    steps();
    auto *tables = static_cast<QListWidget *>(find("lbxTables"));
    const QList<QListWidgetItem *> items = tables->findItems(table, Qt::MatchExactly);
    if (boxes.failed || items.isEmpty()) {
        std::fprintf(stderr, "no table %s in %s\n", qPrintable(table), qPrintable(database));
        return 1;
    }
    static_cast<QTabWidget *>(find("pgcPage"))->setCurrentWidget(find("tbsSjbsj"));
    QTest::qWait(50);
    const double peakBefore = peakMegabytes();

    GapProbe probe;
    probe.restart();
    QElapsedTimer clock;
    clock.start();

    // Click the table; its rows load beside the event loop.
    tables->scrollToItem(items[0]);
    QTest::mouseClick(tables->viewport(), Qt::LeftButton, {},
                      tables->visualItemRect(items[0]).center());
    if (!QTest::qWaitFor([&] { return !window.rowLoadRunning() && !window.catalogueBusy(); },
                         600000))
        return 1;
    const double loadS = clock.nsecsElapsed() / 1e9;
    auto *grid = static_cast<sqlext::TDBGridEh *>(find("dgdSjbsjData"));
    const int rows = grid->model()->rowCount();
    const double peakLoaded = peakMegabytes();
    const double loadGapMs = probe.longestMs();

    // Select all, then "新增数据"; the script lands in the pane when composed.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    const double selectS = clock.nsecsElapsed() / 1e9;
    QTest::mouseClick(static_cast<QPushButton *>(find("btnSjbsjAdd")), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !window.scriptRunning(); }, 600000))
        return 1;
    QTest::qWait(1); // the pane's first paint
    const double totalS = clock.nsecsElapsed() / 1e9;
    auto *pane = static_cast<sqlext::ResultPane *>(find("memSjbsjResult"));

    std::printf("rows loaded: %d, selected: %d, script lines: %zu, script bytes: %zu\n", rows,
                grid->SelectedRows().Count(), pane->lineCount(), pane->text().size());
    std::printf("click to rows shown: %.3f s (longest event-loop gap %.1f ms)\n", loadS,
                loadGapMs);
    std::printf("select all: %.3f s, insert script: %.3f s, total: %.3f s\n", selectS - loadS,
                totalS - selectS, totalS);
    std::printf("longest event-loop gap: %.1f ms (target <= 50)\n", probe.longestMs());
    std::printf("peak memory: %.1f MB before the click, %.1f MB after the load, %.1f MB at "
                "the end\n",
                peakBefore, peakLoaded, peakMegabytes());
    // Machine-readable line for bench/window/run.
    std::printf("RESULT rows=%d total_s=%.3f load_s=%.3f script_s=%.3f gap_ms=%.1f "
                "load_gap_ms=%.1f peak_before_mb=%.1f peak_loaded_mb=%.1f peak_end_mb=%.1f "
                "script_mb=%.1f\n",
                rows, totalS, loadS, totalS - selectS, probe.longestMs(), loadGapMs, peakBefore,
                peakLoaded, peakMegabytes(), double(pane->text().size()) / 1048576.0);
    return boxes.failed ? 1 : 0;
}
