#include "Application.h"

#include "ProductInfo.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace sqlext {

void setUpApplication()
{
    // The title shows in the error box (see TfrmMain); applicationDisplayName stays unset
    // because the platform would append it to the window's caption.
    QApplication::setApplicationName(QStringLiteral("sqlext-gui"));
    QApplication::setApplicationVersion(QString::fromUtf8(product::kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("sqlext-gui"));

    // A sans-serif face with the Chinese glyphs of every caption, at the small UI size.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI"),
                      QStringLiteral("PingFang SC"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    QApplication::setFont(font);

    // Qt's own dialogs (the save dialog) and buttons in the window's language.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *name : {"qtbase_zh_CN"}) {
        auto *translator = new QTranslator(qApp);
        if (translator->load(QString::fromLatin1(name), folder))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

} // namespace sqlext
