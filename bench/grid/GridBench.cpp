// Grid figures with 1 000 000 rows x 10 columns, each next to the stock Qt piece it replaces.
// Every figure is min / median / max over its runs; ratios are of the medians.
// Usage: sqlext_grid_bench [rows]   (QT_QPA_PLATFORM=offscreen is set when unset)

#include "../common/BenchStats.h"
#include "DBGridEh.h"
#include "DataSet.h"
#include "DataSetModel.h"
#include "GridSort.h"
#include "SortOrder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

using namespace sqlext;

namespace {

double millis(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

using bench::Runs;

Runs timesOf(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    Runs times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        times.add(millis(work));
    }
    return times;
}

Runs once(double ms)
{
    Runs r;
    r.add(ms);
    return r;
}

void row(const char *what, const Runs &ours, const Runs &stock = {}, const char *note = "")
{
    std::printf("%-46s %26s ms", what, ours.summary().c_str());
    if (!stock.empty()) {
        std::printf(" %26s ms", stock.summary().c_str());
        if (ours.median() < 0.01 || stock.median() < 0.01)
            std::printf(" %7s", "-");
        else
            std::printf(" %6.1fx", stock.median() / ours.median());
        std::printf(" %s", note);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The plain alternative to the data set's own text sort: std::stable_sort of the row numbers
// with the same comparison (ASCII letters without regard to case) on the same row store.
double stableSortMs(const RowStore &rows, std::size_t field, bool descending)
{
    std::vector<std::uint32_t> order(rows.rowCount());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint32_t(i);
    return millis([&] {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const std::string_view x = rows.text(a, field), y = rows.text(b, field);
            return (descending ? compareText(y, x, false) : compareText(x, y, false)) < 0;
        });
    });
}

FieldInfo field(const char *name, TFieldType type)
{
    FieldInfo f;
    f.name = name;
    f.type = type;
    return f;
}

void fill(TDataSet &dataSet, std::size_t rows)
{
    std::mt19937 random(42);
    const char *syllables[] = {"an", "Bo", "chi", "de", "Er", "fu", "ga", "Hu", "li",
                               "mo", "Na", "pe",  "qu", "ro", "Su", "ta", "wu", "xi"};
    const char *cities[] = {"Beijing",  "Shanghai", "Guangzhou", "Shenzhen",
                            "Hangzhou", "Chengdu",  "Wuhan",     "Nanjing"};
    RowStore store(10);
    store.reserve(rows);
    char text[64];
    for (std::size_t i = 0; i < rows; ++i) {
        store.append(0, std::to_string(i + 1));
        std::string name;
        for (int k = 0, n = 2 + int(random() % 4); k < n; ++k)
            name += syllables[random() % 18];
        store.append(1, name);
        store.append(2, cities[random() % 8]);
        std::snprintf(text, sizeof text, "%d.%02d", int(random() % 100000) - 20000,
                      int(random() % 100));
        store.append(3, text);
        store.append(4, std::to_string(random() % 1000));
        std::snprintf(text, sizeof text, "20%02d-%02d-%02dT%02d:%02d:%02d.%03d",
                      int(random() % 25), int(random() % 12 + 1), int(random() % 28 + 1),
                      int(random() % 24), int(random() % 60), int(random() % 60),
                      int(random() % 1000));
        store.append(5, text);
        store.append(6, random() % 2 ? "True" : "False");
        std::snprintf(text, sizeof text, "ORD-2024-%07u", unsigned(random() % 10000000));
        store.append(7, text);
        if (random() % 10 == 0)
            store.appendNull(8);
        else
            store.append(8, "note " + std::to_string(random() % 5000));
        std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", unsigned(random()),
                      unsigned(i));
        store.append(9, text);
    }
    dataSet.Open({field("id", ftInteger), field("name", ftWideString), field("city", ftString),
                  field("amount", ftBCD), field("qty", ftInteger), field("created", ftDateTime),
                  field("flag", ftBoolean), field("code", ftString), field("note", ftWideString),
                  field("guid", ftGuid)},
                 std::move(store));
}

void sendKey(QWidget *w, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(w, &press);
}

void sendClick(QWidget *w, QPoint at, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(w, &release);
}

// One frame: the grid painted into an image, as the screen would get it.
double paint(QWidget *view)
{
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    return millis([&] {
        QPainter painter(&image);
        view->render(&painter);
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::printLoadAverage();
    const std::size_t rows = argc > 1 ? std::stoul(argv[1]) : 1000000;
    const int n = int(rows);

    TDataSet dataSet;
    const double loadMs = millis([&] { fill(dataSet, rows); });
    std::printf("%zu rows x 10 columns built in %.0f ms\n\n", rows, loadMs);
    std::printf("%-46s %29s %29s %7s\n", "operation (min / median / max)", "grid",
                "stock Qt or std", "ratio");

    TDBGridEh grid;
    grid.resize(900, 600);
    const double openMs = millis([&] {
        grid.setDataSet(&dataSet);
        SetupDataGrid(&grid);
        grid.show();
        QCoreApplication::processEvents();
    });
    row("attach the grid and set up its columns", once(openMs));

    // ---- sorting -------------------------------------------------------------------------
    // Sorts: five runs, each from load order; the proxy three (it takes seconds). The proxy
    // is attached only for its own runs: it would react to every sort of the data set.
    auto sortTime = [&](const char *text) {
        return timesOf(
            5, [&] { dataSet.SetSort(""); }, [&] { dataSet.SetSort(text); });
    };
    const Runs ourText = sortTime("name");
    dataSet.SetSort("");
    DataSetModel sourceModel(&dataSet);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&sourceModel);
    const Runs stockText = timesOf(
        3, [&] { proxy.sort(-1); }, [&] { proxy.sort(1, Qt::AscendingOrder); });
    row("sort by a text column (name)", ourText, stockText, "QSortFilterProxyModel");
    proxy.sort(-1);
    proxy.setSourceModel(nullptr);

    struct Sort
    {
        const char *what;
        const char *text;
    };
    // Text columns also beside std::stable_sort with the same comparison on the same store.
    for (const Sort &s :
         {Sort{"sort by text (name)", "name"}, Sort{"sort by text, shared prefix (code)", "code"},
          Sort{"sort by text, 8 values (city)", "city"},
          Sort{"sort by text, descending (name DESC)", "name DESC"}}) {
        const std::string sort = s.text;
        const bool descending = sort.ends_with(" DESC");
        const std::size_t f = dataSet.FieldIndex(sort.substr(0, sort.find(' ')));
        Runs stable;
        for (int i = 0; i < 3; ++i)
            stable.add(stableSortMs(dataSet.Rows(), f, descending));
        row(s.what, sortTime(s.text), stable, "std::stable_sort, same comparison");
    }
    for (const Sort &s :
         {Sort{"sort by integer (qty)", "qty"}, Sort{"sort by decimal (amount)", "amount"},
          Sort{"sort by date and time (created)", "created"}, Sort{"back to load order", ""}})
        row(s.what, sortTime(s.text));

    // ---- selection -----------------------------------------------------------------------
    QTableView stockView;
    stockView.resize(900, 600);
    stockView.setSelectionBehavior(QAbstractItemView::SelectRows);
    stockView.setSelectionMode(QAbstractItemView::ExtendedSelection);
    stockView.setModel(&sourceModel);
    stockView.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    stockView.show();
    QCoreApplication::processEvents();
    QItemSelectionModel *stock = stockView.selectionModel();
    auto whole = [&](int first, int last) {
        return QItemSelection(sourceModel.index(first, 0), sourceModel.index(last, 9));
    };

    // Each gesture is timed with the repaint that follows it: one frame.
    QWidget *ourScreen = grid.viewport();
    QWidget *stockScreen = stockView.viewport();
    const Runs ourAll = timesOf(
        5, [&] { grid.clearSelection(); },
        [&] {
            grid.selectAll();
            paint(ourScreen);
        });
    const Runs stockAll = timesOf(
        5, [&] { stock->clearSelection(); },
        [&] {
            stock->select(whole(0, n - 1), QItemSelectionModel::Select);
            paint(stockScreen);
        });
    row("select all + repaint", ourAll, stockAll, "QItemSelectionModel");

    // Home, then Shift+End: every row in one range.
    auto ourShiftRange = [&] {
        return timesOf(
            5,
            [&] {
                grid.clearSelection();
                sendKey(&grid, Qt::Key_Home, Qt::NoModifier);
            },
            [&] {
                sendKey(&grid, Qt::Key_End, Qt::ShiftModifier);
                paint(ourScreen);
            });
    };
    const Runs ourRange = ourShiftRange();
    const Runs stockRange = timesOf(
        5, [&] { stock->clearSelection(); },
        [&] {
            stock->select(whole(0, n - 1),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
            paint(stockScreen);
        });
    row("Shift range over every row + repaint", ourRange, stockRange, "QItemSelectionModel");
    dataSet.SetSort("name");
    const Runs ourSortedRange = ourShiftRange();
    row("the same, rows sorted by name", ourSortedRange);
    dataSet.SetSort("");

    // 500 000 separate rows: every other one.
    std::vector<TBookmark> everyOther;
    for (std::size_t i = 0; i < rows; i += 2)
        everyOther.push_back(i);
    grid.clearSelection();
    const Runs ourSeparate = once(millis([&] { grid.setRowsSelected(everyOther, true); }));
    QItemSelection separate;
    for (const TBookmark b : everyOther)
        separate.append(
            QItemSelectionRange(sourceModel.index(int(b), 0), sourceModel.index(int(b), 9)));
    stock->clearSelection();
    const Runs stockSeparate =
        once(millis([&] { stock->select(separate, QItemSelectionModel::Select); }));
    char what[80];
    std::snprintf(what, sizeof what, "hold %zu separate rows", everyOther.size());
    row(what, ourSeparate, stockSeparate, "QItemSelectionModel, one select()");

    const QPoint third = grid.visualRect(grid.model()->index(3, 0)).center();
    const Runs ourToggle = timesOf(
        6, [] {},
        [&] {
            sendClick(ourScreen, third, Qt::ControlModifier);
            paint(ourScreen);
        });
    const Runs stockToggle = timesOf(
        2, [] {},
        [&] {
            stock->select(sourceModel.index(3, 0),
                          QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
            paint(stockScreen);
        });
    row("Ctrl toggle of one row among them + repaint", ourToggle, stockToggle,
        "QItemSelectionModel");
    const Runs ourPaint = timesOf(
        3, [] {}, [&] { paint(ourScreen); });
    const Runs stockPaint = timesOf(
        1, [] {}, [&] { paint(stockScreen); });
    row("repaint alone with them selected", ourPaint, stockPaint, "QTableView");

    RowSelection selection;
    selection.reset(rows);
    for (const TBookmark b : everyOther)
        selection.set(b, true);
    const Runs ourList = timesOf(
        5, [] {},
        [&] {
            TBookmarkListEh list(selection);
            if (list.Count() != int(everyOther.size()) ||
                list[list.Count() - 1] != everyOther.back())
                std::abort();
        });
    std::snprintf(what, sizeof what, "selected-rows list of %zu separate rows", everyOther.size());
    row(what, ourList);
    // selectedRows() grows with the square of the ranges: measured on fewer.
    for (const int count : {5000, 10000}) {
        QItemSelection few;
        for (int i = 0; i < count; ++i)
            few.append(
                QItemSelectionRange(sourceModel.index(2 * i, 0), sourceModel.index(2 * i, 9)));
        stock->clearSelection();
        stock->select(few, QItemSelectionModel::Select);
        const Runs stockList = once(millis([&] {
            if (stock->selectedRows().size() != count)
                std::abort();
        }));
        selection.clear();
        for (int i = 0; i < count; ++i)
            selection.set(TBookmark(2 * i), true);
        const Runs ours = once(millis([&] { TBookmarkListEh(selection).Count(); }));
        std::snprintf(what, sizeof what, "selected-rows list of %d separate rows", count);
        row(what, ours, stockList, "QItemSelectionModel::selectedRows");
    }
    stock->clearSelection();
    stockView.hide();

    // ---- scrolling -----------------------------------------------------------------------
    dataSet.SetSort("name");
    QScrollBar *bar = grid.verticalScrollBar();
    Runs frameTimes;
    const int frames = 200;
    std::mt19937 random(7);
    for (int i = 0; i < frames; ++i) {
        const double ms = millis([&] {
            bar->setValue(i % 2 ? int(random() % unsigned(bar->maximum() + 1))
                                : std::min(bar->maximum(), bar->value() + bar->pageStep()));
            paint(grid.viewport());
        });
        frameTimes.add(ms);
    }
    std::snprintf(what, sizeof what, "scroll + repaint, sorted, %d frames", frames);
    row(what, frameTimes);
    return 0;
}
