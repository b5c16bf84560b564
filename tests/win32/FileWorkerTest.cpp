// The worker that does a run's file work while the window's thread answers,
// and the look aside at how far the work is: a look may read what lives only
// as long as the work, so none may run once the work is handed back, and a
// slow look (a stalling disk) must never pile up more of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include <stdexcept>

#include "platform/win32/FileWorker.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace upd::test {
namespace {

struct LookCount {
    std::atomic<int> underWay{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> looks{0};
};

// A look that takes `ms` (a file on a stalling disk) and tells when it began.
std::function<void()> SlowLook(LookCount& count, HANDLE began, DWORD ms) {
    return [&count, began, ms] {
        const int now = ++count.underWay;
        count.mostAtOnce = std::max(count.mostAtOnce.load(), now);
        ::SetEvent(began);
        ::Sleep(ms);
        ++count.looks;
        --count.underWay;
    };
}

TEST(FileWorker, HandsTheWorkBackOnlyOnceTheLookUnderWayIsOver) {
    win32::FileWorker worker;
    win32::EventHandle began(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    LookCount count;
    // The work ends while a look is in the middle of its file.
    const DWORD result = worker.Run(
        [&began] {
            ::WaitForSingleObject(began.get(), 10000);
            return DWORD{7};
        },
        nullptr, SlowLook(count, began.get(), 300));

    EXPECT_EQ(result, 7u);
    EXPECT_EQ(count.underWay.load(), 0) << "a look still ran when the work was handed back";
    EXPECT_EQ(count.looks.load(), 1);
    ::Sleep(200);
    EXPECT_EQ(count.looks.load(), 1) << "a look ran after the work was handed back";
}

TEST(FileWorker, LooksOneAtATimeWhileTheCallerTicks) {
    win32::FileWorker worker;
    win32::EventHandle began(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    LookCount count;
    int ticks = 0;
    // Looks slower than the 50 ms between them, for longer than several.
    EXPECT_EQ(worker.Run(
                  [] {
                      ::Sleep(600);
                      return DWORD{0};
                  },
                  [&ticks] { ++ticks; }, SlowLook(count, began.get(), 120)),
              0u);
    EXPECT_GE(count.looks.load(), 2);
    EXPECT_EQ(count.mostAtOnce.load(), 1) << "looks piled up";
    EXPECT_GE(ticks, 2) << "the calling thread did not tick while the work ran";
}

TEST(FileWorker, AWorkWithoutALookGetsNoneOfAnEarlierOne) {
    win32::FileWorker worker;
    std::atomic<int> looks{0};
    const std::function<void()> look = [&looks] { ++looks; };
    const auto slowWork = [] {
        ::Sleep(200);
        return DWORD{ERROR_ACCESS_DENIED};
    };
    EXPECT_EQ(worker.Run(slowWork, nullptr, look), DWORD{ERROR_ACCESS_DENIED});
    const int looksBefore = looks.load();
    EXPECT_GE(looksBefore, 1);
    EXPECT_EQ(worker.Run(slowWork, nullptr), DWORD{ERROR_ACCESS_DENIED});
    EXPECT_EQ(looks.load(), looksBefore) << "the earlier look ran for work that had none";
}

// The end of a run hands its file calls aside: they run on the worker while
// the window's thread answers, and what they throw reaches the caller.
TEST(WorkAside, RunsOffTheCallersThreadWhileItAnswersAndHandsBackAThrow) {
    win32::Win32Platform platform;
    // A window of this thread, sent a message from another while the work runs.
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const DWORD caller = ::GetCurrentThreadId();
    DWORD workedOn = caller;
    bool answered = false;
    platform.WorkAside([&] {
        workedOn = ::GetCurrentThreadId();
        DWORD_PTR result = 0;
        answered = ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
    });
    ::DestroyWindow(window);
    EXPECT_NE(workedOn, caller);
    EXPECT_TRUE(answered) << "the caller's window did not answer while the work ran";
    EXPECT_THROW(platform.WorkAside([] { throw std::runtime_error("aside"); }), std::runtime_error);
}

}  // namespace
}  // namespace upd::test
