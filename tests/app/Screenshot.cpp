// Shows the window with the sample table Goods loaded, two rows selected and their update
// lines written, and saves a picture of it. Run by scripts/screenshot under a virtual display:
//
//   window_screenshot OUTPUT.png SERVER USER      (password in SQLEXT_DEMO_PASSWORD)

#include "Application.h"
#include "WindowHarness.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {

int fail(const sqlext::testing::WindowHarness &h, const char *step)
{
    std::fprintf(stderr, "screenshot: %s failed", step);
    for (const auto &box : h.boxes.boxes)
        std::fprintf(stderr, ": %s", box.text.toUtf8().constData());
    std::fprintf(stderr, "\n");
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_screenshot OUTPUT.png SERVER USER\n");
        return 2;
    }
    sqlext::setUpApplication();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sqlext/sqlext.png")));

    sqlext::testing::WindowHarness h;
    h.window->resize(1000, 600);
    QTest::qWait(300);

    h.logIn(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            qEnvironmentVariable("SQLEXT_DEMO_PASSWORD"));
    if (!h.boxes.boxes.empty())
        return fail(h, "connect");
    h.pickDatabase(QStringLiteral("Shop"));
    if (!h.clickTable(QStringLiteral("Goods")) || !h.boxes.boxes.empty())
        return fail(h, "opening Shop/Goods");
    h.showPage("tbsSjbsj");
    QTest::qWait(100);
    // The rows of the worked examples, id 7 and 8.
    const QAbstractItemModel *rows = h.find<sqlext::TDBGridEh>("dgdSjbsjData")->model();
    bool first = true;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QString id = rows->index(row, 0).data().toString();
        if (id == QLatin1String("7") || id == QLatin1String("8")) {
            h.clickRow("dgdSjbsjData", row, first ? Qt::NoModifier : Qt::ControlModifier);
            first = false;
        }
    }
    h.click("btnSjbsjUpdate");
    if (!h.boxes.boxes.empty())
        return fail(h, "the update script");
    // Let the clock tick once and the window settle before the picture.
    QTest::qWait(1200);
    if (!h.window->grab().save(QString::fromLocal8Bit(argv[1])))
        return fail(h, "saving the picture");
    return 0;
}
