// Update lists that are damaged or absurd: the updater must come to one of
// its two proper outcomes (the nothing-to-do message, or the start dialog
// when a usable line survives), without crashing or hanging.
#include "Scenario.h"
#include "platform/ControlIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>

namespace e2e {
namespace {

using namespace std::string_literals;

// Each case states how the updater may react to its list: a message that there is nothing to do,
// the start dialog, or either of them. The test writes the list, waits for whichever window comes
// first, checks it against the case and closes it. It then requires an exit without a crash and an
// unchanged disk.
enum class Outcome { NothingToDo, Dialog, Either };

struct BadListCase {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // A function, so that the large lists are built only when their test runs.
    std::function<std::string()> listBytes;
    Outcome expected;
    std::string label;  // lblInfo when the dialog is expected
};
// GoogleTest finds this by argument-dependent lookup; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const BadListCase& c, std::ostream* out) { *out << c.name; }

// Deterministic noise, NUL bytes and line breaks included.
std::string Garbage(size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (auto& b : out) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same bytes in every
        // run.
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<char>(seed >> 24);
    }
    return out;
}

const std::string kUsable = "[FILES]\r\nKestrova.dat\r\n";  // names the 1,000-byte file

std::string ManyLines() {
    std::string out;
    // 99,998 blank and comment lines alternate, and the two lines of kUsable bring the total to
    // 100,000. The usable entry comes last, so it counts only if the whole list is read.
    for (int i = 0; i < 100000 - 2; ++i) out += (i % 2) ? "; Kommentar\r\n" : "\r\n";
    return out + kUsable;
}

std::string ManyAboutLines() {
    std::string out = "[ABOUT]\r\n";
    for (int i = 0; i < 100000; ++i) out += "Zeile " + std::to_string(i) + "\r\n";
    return out;
}

std::string ManyActions() {
    std::string out = "[ACTIONS]\r\n";
    for (int i = 0; i < 100000; ++i) out += "MSG Schritt " + std::to_string(i) + "\r\n";
    return out;
}

class BadList : public testing::TestWithParam<BadListCase> {};

TEST_P(BadList, EndsWithAProperOutcome) {
    const auto& c = GetParam();
    Scenario scenario;
    scenario.InstallProduct();
    // The three sizes differ, so the byte total in the label shows which files were matched.
    scenario.AddFile(L"Kestrova.dat", 1000);
    scenario.AddFile(L"%Kestrova.dat", 10);
    scenario.AddFile(L"100%.dat", 20);
    scenario.WriteListBytes(c.listBytes());
    // Taken after the list is written, so that only changes made during the updater's run show up
    // as differences.
    auto before = scenario.DiskState();

    auto updater = scenario.Start({{L"E2E_NICHT_GESETZT", std::nullopt}});
    const Duration patience = 30s;  // 100,000 lines may take a while under Wine
    HWND first = WaitForWindow(
        updater.Id(),
        [](HWND w) {
            return IsWindowVisible(w) && IsDialogClass(w) &&
                   (HasControl(w, ID_SETUP_INSTPATH) || LooksLikeMessageBox(w));
        },
        L"the nothing-to-do message or the start dialog", patience);

    if (HasControl(first, ID_SETUP_INSTPATH)) {
        // Each branch refuses only the opposite outcome, which lets Either pass in both.
        EXPECT_NE(c.expected, Outcome::NothingToDo) << "the start dialog opened";
        HWND dialog = WaitForStartDialog(updater);
        if (c.expected == Outcome::Dialog) {
            EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INFO_LABEL)), c.label);
        }
        PostClose(dialog);
    } else {
        EXPECT_NE(c.expected, Outcome::Dialog) << "a message came instead of the start dialog";
        // Looked up by the title it really has, so a wrong title fails the comparison below
        // instead of running into a timeout.
        auto box = WaitForMessageBox(updater.Id(), WindowTitle(first));
        EXPECT_EQ(Narrow(box.Title()), Narrow(kServiceTitle));
        EXPECT_EQ(Narrow(box.Text()), Narrow(kNothingToDoText));
        box.Press(IDOK);
    }
    // The disk is compared only after the process has ended, when it can no longer write. Neither
    // branch starts a copy run, so nothing may differ.
    DWORD code = updater.ExpectExit();
    EXPECT_FALSE(IsCrashExitCode(code)) << "the updater crashed, exit code 0x" << std::hex << code;
    EXPECT_EQ(Narrow(Differences(before, scenario.DiskState())), "");
}

INSTANTIATE_TEST_SUITE_P(
    Startup, BadList,
    testing::Values(
        BadListCase{"BinaryGarbage", [] { return Garbage(64 * 1024, 7); }, Outcome::NothingToDo, ""},
        BadListCase{"NulBytesInsideLines",
                    [] { return kUsable + "Kes\0trova.dat\r\n\0\0\0\r\n"s; },
                    Outcome::Dialog, "1 Dateien, 1.000 Bytes"},
        BadListCase{"BytesUndefinedInCp1252",
                    [] { return kUsable + "Datei\x81\x8D\x8F\x90\x9D.dat\r\n[ABOUT]\r\nUng\x81ltig\r\n"; },
                    Outcome::Dialog, "1 Dateien, 1.000 Bytes"},
        BadListCase{"OneMegabyteFileLine",
                    [] { return kUsable + std::string(1 << 20, 'x') + "\r\n"; },
                    Outcome::Dialog, "1 Dateien, 1.000 Bytes"},
        BadListCase{"OneMegabyteActionLine",
                    [] { return "[ACTIONS]\r\nMSG " + std::string(1 << 20, 'x') + "\r\n"; },
                    Outcome::Either, ""},
        BadListCase{"UnbalancedBrackets",
                    [] {
                        // None of the four headers may pass for [FILES]: Kestrova.dat exists, so
                        // accepting one would open the dialog.
                        return std::string("[FILES\r\nKestrova.dat\r\n]FILES[\r\nKestrova.dat\r\n"
                                           "[[FILES]]\r\nKestrova.dat\r\n[FILES]]\r\nKestrova.dat\r\n]\r\n");
                    },
                    Outcome::NothingToDo, ""},
        // "%Kestrova.dat" keeps its lone percent sign, "100%%.dat" names
        // 100%.dat, an unset variable vanishes, a bare "%" names nothing.
        BadListCase{"UnbalancedPercentSigns",
                    [] {
                        // The first three entries give 10 + 20 + 1,000 = 1,030 bytes; the last two
                        // add neither a file nor a byte.
                        return std::string("[FILES]\r\n%Kestrova.dat\r\n100%%.dat\r\n"
                                           "%E2E_NICHT_GESETZT%Kestrova.dat\r\n%\r\n%%%\r\n");
                    },
                    Outcome::Dialog, "3 Dateien, 1.030 Bytes"},
        BadListCase{"HundredThousandLinesBeforeAUsableOne", ManyLines, Outcome::Dialog,
                    "1 Dateien, 1.000 Bytes"},
        BadListCase{"HundredThousandAboutLines", ManyAboutLines, Outcome::NothingToDo, ""},
        BadListCase{"HundredThousandActions", ManyActions, Outcome::Either, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
