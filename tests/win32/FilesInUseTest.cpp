// FindFileUsers and AskToEnd with a real program that runs from a folder and
// shows a window: it is found as an application, and asked to end only as one.
// Whatever else the caller hands over (a service, Explorer) is never asked.
#include <gtest/gtest.h>

#include <algorithm>

#include "ChildProgram.h"
#include "TestFolder.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"

namespace upd::test {
namespace {

struct WindowSearch {
    DWORD processId;
    bool found = false;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search.processId && ::IsWindowVisible(window)) search.found = true;
    return !search.found;
}

// This test program, copied into a folder of its own and started from
// there with a window; ended at the latest with the object.
class ProgramWithWindow {
public:
    explicit ProgramWithWindow(const TestFolder& folder) : path_(folder / L"Produkt.exe") {
        wchar_t self[MAX_PATH * 4] = L"";
        ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
        if (!::CopyFileW(self, path_.c_str(), TRUE)) return;
        std::wstring commandLine = L"\"" + path_ + L"\" --child-window";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!::CreateProcessW(path_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.path().c_str(), &startup, &started))
            return;
        ::CloseHandle(started.hThread);
        process_.reset(started.hProcess);
        id_ = started.dwProcessId;
        // Until its window shows (a loaded machine may take seconds).
        for (int i = 0; i < 600; ++i) {
            WindowSearch search{id_};
            ::EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                shown_ = true;
                return;
            }
            if (::WaitForSingleObject(process_.get(), 50) == WAIT_OBJECT_0) return;
        }
    }
    ~ProgramWithWindow() {
        if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_.get(), 99);
            ::WaitForSingleObject(process_.get(), 10000);
        }
    }
    ProgramWithWindow(const ProgramWithWindow&) = delete;
    ProgramWithWindow& operator=(const ProgramWithWindow&) = delete;

    bool Shown() const { return shown_; }
    std::uint32_t Id() const { return id_; }
    const std::wstring& Path() const { return path_; }
    // Whether it ended (with 0, as its window was closed) within `milliseconds`.
    bool EndsWithin(DWORD milliseconds) {
        DWORD code = 0;
        return ::WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0 &&
               ::GetExitCodeProcess(process_.get(), &code) && code == 0;
    }

private:
    std::wstring path_;
    win32::ProcessHandle process_;
    std::uint32_t id_ = 0;
    bool shown_ = false;
};

class FilesInUseTest : public testing::Test {
protected:
    win32::Win32Platform platform;
    TestFolder folder;
};

TEST_F(FilesInUseTest, AProgramRunningFromTheFolderIsFoundAsAnApplication) {
    ProgramWithWindow program(folder);
    ASSERT_TRUE(program.Shown());
    const auto found = platform.FindFileUsers({program.Path()}, folder.path() + L"\\");
    ASSERT_TRUE(found.ok()) << found.failure().number;
    const auto& users = found.value();
    const auto it =
        std::find_if(users.begin(), users.end(), [&](const FileUser& u) { return u.processId == program.Id(); });
    ASSERT_NE(it, users.end());
    EXPECT_EQ(it->kind, HolderKind::Application);
}

// The platform asks none but applications, whatever it is handed: here the
// very same program, handed over as another kind of holder each time.
TEST_F(FilesInUseTest, OnlyAnApplicationIsAskedToEnd) {
    ProgramWithWindow program(folder);
    ASSERT_TRUE(program.Shown());
    for (const HolderKind kind :
         {HolderKind::Service, HolderKind::Explorer, HolderKind::Critical, HolderKind::Unknown}) {
        SCOPED_TRACE(static_cast<int>(kind));
        platform.AskToEnd({program.Path()}, {FileUser{program.Id(), {}, program.Path(), false, kind}});
        // Asked, it would be gone at once; left alone, it runs on.
        EXPECT_FALSE(program.EndsWithin(500));
    }
    const FileUser application{program.Id(), {}, program.Path(), false, HolderKind::Application};
    const Status asked = platform.AskToEnd({program.Path()}, {application});
    EXPECT_TRUE(asked.ok()) << asked.failure().text;
    EXPECT_TRUE(program.EndsWithin(30000)) << "the application was not asked to close its window";
}

}  // namespace
}  // namespace upd::test
