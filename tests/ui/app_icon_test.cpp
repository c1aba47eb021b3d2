/*
 * Checks where script_dir() puts the program's folder for different settings of three environment
 * variables, and what write_icon_file() leaves on disk below it. The first test is a table run on
 * the returned path alone. The IconFile tests point LOCALAPPDATA into a temporary folder, call
 * write_icon_file(), and compare the file with icon_bytes(). The environment has to be set before
 * each call under test, since it decides the destination.
 */
#include "scoped_env.h"

#include "ui/app_icon.h"
#include "ui/picture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace brevanta {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// A file that cannot be opened reads as empty, so a missing icon shows as a mismatch with
// icon_bytes().
QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void write_text(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed before the function returns and
    // the next call sees the whole text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct DirCase {
    const char* name;
    std::optional<std::string> local_app_data;
    std::optional<std::string> xdg_data_home;
    std::string expected;  // relative to the current folder when not absolute
};

TEST(ScriptDir, FollowsLocalAppDataThenXdgThenHome) {
    const DirCase cases[] = {
        {"LOCALAPPDATA set", "/srv/appdata", std::nullopt, "/srv/appdata/Brevanta"},
        {"LOCALAPPDATA wins over XDG_DATA_HOME", "/srv/appdata", "/srv/xdg", "/srv/appdata/Brevanta"},
        {"LOCALAPPDATA with trailing slash", "/srv/appdata/", std::nullopt, "/srv/appdata/Brevanta"},
        {"LOCALAPPDATA set but empty: current folder", "", "/srv/xdg", "Brevanta"},
        {"unset, XDG_DATA_HOME set", std::nullopt, "/srv/xdg", "/srv/xdg/Brevanta"},
        {"unset, XDG_DATA_HOME empty", std::nullopt, "", "/home/tester/.local/share/Brevanta"},
        {"unset, XDG_DATA_HOME unset", std::nullopt, std::nullopt, "/home/tester/.local/share/Brevanta"},
    };
    for (const DirCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets all three variables, so none depends on the case before it. With a fixed
        // HOME the last fallback has a known answer, /home/tester/.local/share/Brevanta.
        ScopedEnv env;
        env.set("HOME", std::string("/home/tester"));
        env.set("LOCALAPPDATA", c.local_app_data);
        env.set("XDG_DATA_HOME", c.xdg_data_home);
        const QString dir = script_dir();
        // cleanPath evens out doubled slashes: /srv/appdata//Brevanta would count as
        // /srv/appdata/Brevanta.
        EXPECT_EQ(QDir::cleanPath(dir).toStdString(), c.expected);
        if (!fs::path(c.expected).is_absolute()) {
            EXPECT_EQ(QDir::current().absoluteFilePath(dir), QDir::current().absoluteFilePath("Brevanta"));
        }
    }
}

class IconFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    fs::path root() const { return fs::path(tmp_.path().toStdString()); }
    // Declared before env_, so it is destroyed after it: the folder outlasts the environment
    // settings that point into it.
    QTemporaryDir tmp_;
    ScopedEnv env_;
};

TEST_F(IconFile, CreatesMissingParentsAndWritesTheBuiltInIcon) {
    env_.set("LOCALAPPDATA", (root() / "a" / "b").string());
    const QString path = write_icon_file();
    EXPECT_EQ(fs::path(path.toStdString()), root() / "a" / "b" / "Brevanta" / "BrevantaIcon.ico");
    EXPECT_EQ(read_all(path), icon_bytes());
    // Nothing but the icon is left in the folder (no half-written temporaries).
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "a" / "b" / "Brevanta"), fs::directory_iterator()), 1);
}

TEST_F(IconFile, EmptyLocalAppDataWritesUnderTheCurrentFolder) {
    env_.set("LOCALAPPDATA", std::string());
    const QString previous = QDir::currentPath();
    // The result is relative here, so the current folder decides where the icon lands; moving into
    // tmp_ keeps it out of the folder the tests run from.
    ASSERT_TRUE(QDir::setCurrent(tmp_.path()));
    QString path;
    // Catching the exception here lets the next line restore the current folder even when the
    // write fails.
    EXPECT_NO_THROW(path = write_icon_file());
    QDir::setCurrent(previous);
    EXPECT_EQ(read_all(tmp_.filePath("Brevanta/BrevantaIcon.ico")), icon_bytes());
    // The current folder is already restored, so a relative path must be resolved against tmp_
    // explicitly.
    EXPECT_EQ(QDir(tmp_.path()).absoluteFilePath(path), tmp_.filePath("Brevanta/BrevantaIcon.ico"));
}

TEST_F(IconFile, RewritesTheFileOnEveryCall) {
    env_.set("LOCALAPPDATA", root().string());
    const fs::path icon(write_icon_file().toStdString());

    // A damaged copy is replaced.
    write_text(icon, "not an icon");
    EXPECT_EQ(fs::path(write_icon_file().toStdString()), icon);
    EXPECT_EQ(read_all(QString::fromStdString(icon.string())), icon_bytes());

    // An identical copy is written again too: its modification time moves forward.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(icon, long_ago);
    write_icon_file();
    // A skipped write would leave the time at long_ago. A real one sets it about a year later, so
    // the one-day margin absorbs coarse file times.
    EXPECT_GT(fs::last_write_time(icon), long_ago + std::chrono::hours(24));
    EXPECT_EQ(read_all(QString::fromStdString(icon.string())), icon_bytes());
}

TEST_F(IconFile, UnwritableLocationThrowsNamingThePath) {
    write_text(root() / "plain_file", "x");
    // A folder with something in it stands where the icon should go, so no file can be written
    // under that name.
    fs::create_directories(root() / "icon_is_a_folder" / "Brevanta" / "BrevantaIcon.ico" / "inside");
    struct Case {
        const char* name;
        fs::path local_app_data;
        fs::path named;  // the path the message must mention
    };
    // In the first two cases the Brevanta folder cannot be created, so the message names that
    // folder. In the third it exists already, and the failure names the icon itself.
    const Case cases[] = {
        {"LOCALAPPDATA is a regular file", root() / "plain_file", root() / "plain_file" / "Brevanta"},
        {"LOCALAPPDATA lies under a regular file", root() / "plain_file" / "sub", root() / "plain_file" / "sub" / "Brevanta"},
        {"the icon's name is taken by a folder", root() / "icon_is_a_folder",
         root() / "icon_is_a_folder" / "Brevanta" / "BrevantaIcon.ico"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_.set("LOCALAPPDATA", c.local_app_data.string());
        try {
            write_icon_file();
            ADD_FAILURE() << "expected an exception";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.named.string()), std::string::npos) << message;
            // A reason follows the path.
            EXPECT_GT(message.size(), message.find(c.named.string()) + c.named.string().size() + 2) << message;
        }
    }
    // The failed calls must not have replaced the obstructing file with a folder.
    EXPECT_TRUE(fs::is_regular_file(root() / "plain_file"));
}

}  // namespace
}  // namespace brevanta
