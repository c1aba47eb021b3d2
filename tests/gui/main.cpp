#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time runs this binary too, with no display to speak of.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window writes its icon into the per-user data folder: keep that inside the test.
    QTemporaryDir data;
    setenv("LOCALAPPDATA", data.path().toUtf8().constData(), 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
