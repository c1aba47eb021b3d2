/*
 * Puts the built-in icon on disk in the data folder and returns its path. write_icon_file() gets
 * the folder from script_dir(), makes sure it is a directory, then writes and commits the bytes; a
 * step that reports failure ends in an exception.
 */
#include "ui/app_icon.h"

#include "common/data_folder.h"
#include "ui/picture.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtGlobal>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace brevanta {

namespace {

constexpr char kIconName[] = "BrevantaIcon.ico";

// Going through UTF-16 keeps non-ASCII folder names intact on Windows, where a narrow string would
// be read in the system's code page.
std::filesystem::path native_path(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

}  // namespace

QString script_dir() {
    const std::filesystem::path folder = data_folder();
#ifdef Q_OS_WIN
    return QString::fromStdWString(folder.wstring());
#else
    return QFile::decodeName(folder.c_str());
#endif
}

QString write_icon_file() {
    const QString folder = script_dir();
    std::error_code error;
    std::filesystem::create_directories(native_path(folder), error);
    if (error) {
        throw std::runtime_error("cannot create folder " + folder.toStdString() + ": " + error.message());
    }
    // An existing folder is no error above, and a plain file at that path may not be reported as
    // one, so the result is checked.
    if (!std::filesystem::is_directory(native_path(folder), error)) {
        throw std::runtime_error("cannot create folder " + folder.toStdString() + ": a file is in the way");
    }

    const QByteArray bytes = icon_bytes();
    const QString path = QDir(folder).filePath(QString::fromLatin1(kIconName));
    // QSaveFile writes beside the target and renames over it on commit: all or nothing.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot write icon " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    if (file.write(bytes) != bytes.size()) {
        // The reason is saved before cancelWriting() can change the file's state.
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw std::runtime_error("cannot write icon " + path.toStdString() + ": " + reason);
    }
    if (!file.commit()) {
        throw std::runtime_error("cannot write icon " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    return path;
}

}  // namespace brevanta
