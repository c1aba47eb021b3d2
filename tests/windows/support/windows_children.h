#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brevanta::testing {

// A private temporary folder, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Child processes started from copies of idle_child.exe under chosen file names. Each copy's
// handle stays open until the object goes away; copies still running then are ended.
class WindowsChildren {
public:
    WindowsChildren();
    ~WindowsChildren();
    WindowsChildren(const WindowsChildren&) = delete;
    WindowsChildren& operator=(const WindowsChildren&) = delete;

    // Starts a copy named file_name; returns its pid. Its creation time is later than that of
    // every copy started before (the call waits for the system clock to pass it). With a token,
    // the copy runs under that token (CreateProcessAsUserW).
    long start(const std::wstring& file_name, HANDLE token = nullptr);

    // The copy's state through its handle.
    bool running(long pid) const;
    // Waits up to timeout_ms for the copy to end; true when it has, with its exit code in code.
    bool ended(long pid, DWORD timeout_ms, DWORD& code) const;
    // The creation time the system reports for the copy.
    FILETIME created(long pid) const;
    // Ends the copy with an exit code of the test's own; true when that is the code it ended
    // with. A copy that had already been told to end with 9 keeps that code, so this also shows
    // that nothing ended it before.
    bool survived(long pid) const;
    // Closes the handle to the copy (it keeps running).
    void release(long pid);
    // The open handle to the copy.
    HANDLE handle(long pid) const;

private:
    TempFolder folder_;
    struct Child {
        long pid;
        HANDLE process;
    };
    std::vector<Child> children_;
    ULONGLONG last_created_ = 0;
};

// The folder of the running test executable (idle_child.exe is built beside it).
std::filesystem::path executable_folder();

}  // namespace brevanta::testing
