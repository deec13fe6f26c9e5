#include "Application.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#ifdef SQLEXT_APP_SERVER_TESTS
#include "TestServer.h"
#endif

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    // Widget tests run without a display unless told otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Tables for the large-table tests, in master so that the sample databases stay as
        // the other tests know them.
#ifdef SQLEXT_APP_SERVER_TESTS
    sqlext::testing::setDemoServerArguments(
        {"--generate", "master.WindowBig:400000", "--generate", "master.WindowSmall:50"});
#endif
    QApplication app(argc, argv);
    sqlext::setUpApplication();
    // Remembered options go to a folder of the run's own, never to the user's settings.
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
