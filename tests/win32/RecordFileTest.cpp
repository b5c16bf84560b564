// The record of a run on real files: held against a second start while the
// run works, and believed by an elevated run only where nobody but the
// administrators could have written it.
#include <gtest/gtest.h>

#include "TestFolder.h"
#include "platform/win32/Handles.h"
#include "platform/win32/RecordTrust.h"
#include "platform/win32/Win32Platform.h"

#include <sddl.h>  // after <windows.h>

namespace upd::test {
namespace {

class RecordFileTest : public testing::Test {
protected:
    TestFolder folder;
    win32::Win32Platform platform;
};

TEST_F(RecordFileTest, ARecordIsHeldAgainstOtherStartsUntilTheRunLetsItGo) {
    const std::wstring path = folder / L"KESTROVA-Update.journal";
    auto created = platform.CreateRecordFile(path);
    ASSERT_TRUE(created.ok()) << created.failure().number;
    ASSERT_TRUE(created.value()->Append("Zeile\r\n").ok());
    ASSERT_TRUE(created.value()->Flush().ok());
    const auto whileHeld = platform.ReadRecordFile(path);
    ASSERT_FALSE(whileHeld.ok());
    EXPECT_EQ(whileHeld.failure().number, 32);
    created.take().reset();
    const auto afterwards = platform.ReadRecordFile(path);
    ASSERT_TRUE(afterwards.ok()) << afterwards.failure().number;
    EXPECT_EQ(afterwards.value().bytes, "Zeile\r\n");
    // A name that is taken is never written.
    EXPECT_FALSE(platform.CreateRecordFile(path).ok());
}

struct TrustCase {
    const char* name;
    const wchar_t* descriptor;  // SDDL
    bool believed;
};

class RecordTrust : public testing::TestWithParam<TrustCase> {};

// Decided from the owner and the access list as Windows keeps them (the
// test's file system may keep neither, so the descriptor is given here).
TEST_P(RecordTrust, OnlyARecordThatNobodyElseCouldWriteIsBelieved) {
    win32::LocalMemory descriptor;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(GetParam().descriptor, SDDL_REVISION_1,
                                                                       descriptor.receive(), nullptr));
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted));
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
    EXPECT_EQ(win32::OnlyAdministratorsMayWrite(owner, present ? dacl : nullptr), GetParam().believed);
}

// What an elevated run writes is what it believes.
TEST(RecordTrustOfOwnRecords, TheDescriptorOfANewRecordIsBelieved) {
    win32::LocalMemory descriptor = win32::AdministratorsOnlyDescriptor();
    ASSERT_TRUE(descriptor);
    PSID administrators = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"BA", &administrators));
    win32::LocalMemory sid(administrators);
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
    EXPECT_TRUE(win32::OnlyAdministratorsMayWrite(administrators, dacl));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordTrust,
    testing::Values(TrustCase{"AsAnElevatedRunWritesIt", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)", true},
                    TrustCase{"ADenialForEveryone", L"O:BAD:P(D;;FA;;;WD)(A;;FA;;;BA)", true},
                    TrustCase{"OwnedBySystem", L"O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)", true},
                    TrustCase{"EveryoneMayWrite", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FW;;;WD)", false},
                    TrustCase{"UsersMayAppend", L"O:BAD:P(A;;FA;;;BA)(A;;0x4;;;BU)", false},
                    TrustCase{"UsersMayChangeItsRights", L"O:BAD:P(A;;FA;;;BA)(A;;WD;;;BU)", false},
                    TrustCase{"OwnedByAUser", L"O:BUD:P(A;;FA;;;SY)(A;;FA;;;BA)", false},
                    TrustCase{"OwnedByAnotherUser", L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;BA)", false},
                    TrustCase{"NoAccessListAtAll", L"O:BA", false}),
    [](const testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace upd::test
