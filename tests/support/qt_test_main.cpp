// main() of the test executables that build the window: a QApplication on the offscreen
// platform, and the per-user data folder (where the window writes its icon) inside the test.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time runs the binary too, with no display to speak of.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    setenv("LOCALAPPDATA", data.path().toUtf8().constData(), 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
