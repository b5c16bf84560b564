// While originals are being replaced, a logoff or shutdown is held off: the
// updater has a top-level window that answers WM_QUERYENDSESSION with "no"
// and gives Windows its reason, until the hold goes.
#include <gtest/gtest.h>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace upd::test {
namespace {

HWND GuardWindow() { return ::FindWindowW(L"KestrovaUpdateSessionGuard", nullptr); }

TEST(EndOfSession, IsRefusedWithTheReasonWhileHeldAndAllowedAfterwards) {
    win32::Win32Platform platform;
    {
        auto hold = platform.HoldOffEndOfSession(L"KESTROVA wird gerade aktualisiert.");
        ASSERT_TRUE(hold);
        const HWND guard = GuardWindow();
        ASSERT_TRUE(guard);
        EXPECT_EQ(::SendMessageW(guard, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0);
        // The reason Windows shows cannot be read back here: Wine has no ShutdownBlockReasonQuery.
    }
    EXPECT_FALSE(GuardWindow());
}

}  // namespace
}  // namespace upd::test
