// The per-user data folder with Windows paths: backslashes, drive letters, UNC shares and folder
// names beyond ASCII, read from the process environment as UTF-16.
#include "common/data_folder.h"

#include "windows_children.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace brevanta {
namespace {

// Sets or removes a variable of the process environment, restoring the old state afterwards.
class ScopedVariable {
public:
    // Reads the present state before overwriting it, so the destructor can put back a value, an
    // empty value or no variable at all.
    ScopedVariable(const wchar_t* name, const std::optional<std::wstring>& value) : name_(name) {
        wchar_t buffer[32768];
        // A returned length of 0 means either an empty value or a missing variable, and only the
        // last error separates them. Clearing it first keeps a leftover ERROR_ENVVAR_NOT_FOUND
        // from making an empty variable look missing.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
        if (length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(buffer, length);
        set(value);
    }
    ~ScopedVariable() { set(old_); }

private:
    // A null pointer removes the variable, while an empty string leaves it defined but empty.
    void set(const std::optional<std::wstring>& value) {
        EXPECT_TRUE(SetEnvironmentVariableW(name_, value ? value->c_str() : nullptr));
    }
    // Borrowed, not copied: the name must outlive this object, as the string literals used here
    // do.
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

struct FolderCase {
    const char* name;
    // An empty optional removes the variable, an empty string keeps it defined. With a profile
    // present, the first expects the profile's folder and the second plain Brevanta.
    std::optional<std::wstring> local_app_data;
    std::optional<std::wstring> user_profile;
    std::wstring expected;
};

TEST(DataFolder, FollowsLocalAppDataThenTheUserProfile) {
    const FolderCase cases[] = {
        {"typical", L"C:\\Users\\ada\\AppData\\Local", L"C:\\Users\\ada", L"C:\\Users\\ada\\AppData\\Local\\Brevanta"},
        {"letters beyond ASCII", L"C:\\Users\\J\u00f6rg \u00c6r\u00f8\\AppData\\Local", std::nullopt,
         L"C:\\Users\\J\u00f6rg \u00c6r\u00f8\\AppData\\Local\\Brevanta"},
        {"letters outside the basic plane", L"D:\\\u674e\U0001F3B5", std::nullopt, L"D:\\\u674e\U0001F3B5\\Brevanta"},
        {"trailing backslash", L"E:\\Data\\", std::nullopt, L"E:\\Data\\Brevanta"},
        {"drive root", L"D:\\", std::nullopt, L"D:\\Brevanta"},
        {"forward slashes become backslashes", L"C:/Users/ada/AppData/Local", std::nullopt,
         L"C:\\Users\\ada\\AppData\\Local\\Brevanta"},
        {"network share", L"\\\\server\\home\\ada", std::nullopt, L"\\\\server\\home\\ada\\Brevanta"},
        {"set but empty: current folder", L"", L"C:\\Users\\ada", L"Brevanta"},
        {"unset: the user profile", std::nullopt, L"C:\\Users\\Zo\u00eb", L"C:\\Users\\Zo\u00eb\\Brevanta"},
        {"unset, no profile either: current folder", std::nullopt, std::nullopt, L"Brevanta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are fixed in every case so the machine's own values cannot leak in;
        // leaving the loop body restores them before the next case.
        ScopedVariable local(L"LOCALAPPDATA", c.local_app_data);
        ScopedVariable profile(L"USERPROFILE", c.user_profile);
        EXPECT_EQ(data_folder().wstring(), c.expected);
    }
}

// The folder from a non-ASCII LOCALAPPDATA is one the file system accepts as is.
TEST(DataFolder, NonAsciiFolderCanBeCreatedAndWritten) {
    testing::TempFolder temp(L"bv-data");
    // The comparison below is on plain strings, so the separators must already be backslashes.
    const std::wstring base = (temp.path() / L"Gr\u00f6\u00dfe \u65e5\u672c").make_preferred().wstring();
    ScopedVariable local(L"LOCALAPPDATA", base);

    const std::filesystem::path folder = data_folder();
    // Stops here on a mismatch, before anything is created at an unexpected place.
    ASSERT_EQ(folder.wstring(), base + L"\\Brevanta");
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / L"probe.txt") << "written"; }

    // Read back through the wide Windows API, independent of std::filesystem.
    const std::wstring file = base + L"\\Brevanta\\probe.txt";
    // The stream above is a temporary, so its text is flushed and its handle closed by now. This
    // open shares reading only and would be refused while a writer still held the file.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    char bytes[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(handle, bytes, sizeof bytes, &read, nullptr));
    CloseHandle(handle);
    EXPECT_EQ(std::string(bytes, read), "written");
}

}  // namespace
}  // namespace brevanta
