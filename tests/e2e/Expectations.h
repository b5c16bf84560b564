#pragma once
// Expectations that several groups of scenarios share.
#include <gtest/gtest.h>

#include <string>

#include "Robot.h"

namespace e2e {

// The report box that ends every complete run.
inline std::wstring ReportText(int copied, int listed) {
    return L"KESTROVA wurde erfolgreich auf den aktuellen Stand gebracht\r\n" + std::to_wstring(copied) +
           L" Dateien von " + std::to_wstring(listed) + L" wurden kopiert";
}

// The updater has ended by itself, not by a crash.
inline void ExpectEndedCleanly(Process& updater, Duration timeout = kDefaultWait) {
    const DWORD code = updater.ExpectExit(timeout);
    EXPECT_FALSE(IsCrashExitCode(code)) << "the updater crashed, exit code 0x" << std::hex << code;
}

}  // namespace e2e
