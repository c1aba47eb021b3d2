/*
 * Picks a base folder from the environment and appends the program's folder name; it only builds
 * the path and creates nothing on disk.
 */
#include "common/data_folder.h"

#include "common/environment.h"

namespace brevanta {

namespace {

constexpr char kFolderName[] = "Brevanta";

std::filesystem::path base_folder() {
    if (auto local = environment_path("LOCALAPPDATA")) return *local;
#ifdef _WIN32
    return environment_path("USERPROFILE").value_or(std::filesystem::path());
#else
    if (auto xdg = environment_path("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg;
    std::filesystem::path home = environment_path("HOME").value_or(std::filesystem::path());
    // Without HOME the result is /.local/share/Brevanta, still absolute rather than relative to
    // the working folder.
    if (home.empty()) home = "/";
    return home / ".local" / "share";
#endif
}

}  // namespace

std::filesystem::path data_folder() {
    const std::filesystem::path base = base_folder();
    if (base.empty()) return kFolderName;
    std::filesystem::path folder = base / kFolderName;
    folder.make_preferred();  // "C:/Users/..." from the environment reads "C:\Users\..." too
    return folder;
}

}  // namespace brevanta
