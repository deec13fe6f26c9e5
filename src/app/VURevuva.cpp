// The program module: the application object, its title, the main window and the message loop.
// There are no command-line options.

#include "ProductInfo.h"
#include "U_Main.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QScreen>
#include <QStringList>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sqlext-gui"));
    QApplication::setApplicationVersion(QString::fromUtf8(sqlext::product::kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("sqlext-gui"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sqlext/sqlext.png")));

    // A sans-serif face that has the Chinese glyphs of every caption, at the small UI size.
    QFont font(QStringLiteral("Noto Sans CJK SC"), 9);
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI"),
                      QStringLiteral("PingFang SC"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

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
