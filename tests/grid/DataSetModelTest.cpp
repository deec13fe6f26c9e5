#include "GridFixture.h"

#include <QAbstractItemModelTester>

namespace sqlext::test {
namespace {

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

// The model passes Qt's own consistency checks through open, sort, moves and close.
TEST(DataSetModel, PassesTheModelTesterThroughItsLifecycle)
{
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    {
        TDataSet dataSet;
        DataSetModel model(&dataSet);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        EXPECT_EQ(model.rowCount(), 0);
        openSample(dataSet);
        EXPECT_EQ(model.rowCount(), 10);
        EXPECT_EQ(model.columnCount(), 4);
        dataSet.SetSort("name DESC");
        dataSet.MoveTo(3);
        dataSet.Close();
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_EQ(model.columnCount(), 0);
        openSample(dataSet);
        openSample(dataSet);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
}

TEST(DataSetModel, ShowsFieldNamesAndTextsInDisplayOrder)
{
    TDataSet dataSet;
    DataSetModel model(&dataSet);
    dataSet.Open({field("名称", ftWideString), field("n", ftInteger)},
                 makeRows(2, {{"乙", "\x01"}, {"甲", "1"}}));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal), QStringLiteral("名称"));
    EXPECT_EQ(model.index(0, 0).data(), QStringLiteral("乙"));
    EXPECT_EQ(model.index(0, 1).data(), QString()); // NULL shows empty
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    dataSet.SetSort("n DESC");
    EXPECT_EQ(model.index(0, 0).data(), QStringLiteral("甲"));
    EXPECT_EQ(model.bookmarkAt(0), 1u);
}

} // namespace
} // namespace sqlext::test
