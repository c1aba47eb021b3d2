#pragma once

#include <QString>

namespace brevanta {

// The per-user data folder, data_folder() (common/data_folder.h), for the toolkit.
QString script_dir();

// Writes the built-in window icon to script_dir()/BrevantaIcon.ico, creating the folder and
// any missing parents, and returns that path. The file is rewritten on every call, even when
// it already holds the same bytes. The new file replaces the old one only once it is complete,
// so a failed write never leaves a truncated icon behind.
// Throws std::runtime_error naming the path and the reason when it cannot be written.
QString write_icon_file();

}  // namespace brevanta
