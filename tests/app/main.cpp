#include "Application.h"

#include <QApplication>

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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
