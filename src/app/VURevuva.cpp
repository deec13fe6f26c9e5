// The program module: the application object, the main window and the message loop.
// There are no command-line options.

#include "Application.h"
#include "U_Main.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    sqlext::setUpApplication();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sqlext/sqlext.png")));

    sqlext::TfrmMain frmMain;
    // The size and place the window takes when it is restored from maximized.
    frmMain.resize(906, 517);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frmMain.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        frmMain.move(frame.topLeft());
    }
    frmMain.showMaximized();
    return QApplication::exec();
}
