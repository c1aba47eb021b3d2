#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The window writes its icon into the per-user data folder: keep that inside the test.
    QTemporaryDir data;
    setenv("LOCALAPPDATA", data.path().toUtf8().constData(), 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
