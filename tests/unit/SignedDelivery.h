#pragma once
// A delivery signed with the test keys on the fake platform, and the updater
// built to trust them: in C:\Delivery the list, two new files (one in a
// subfolder) and the script of an action; the product installed in D:\Prog.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "delivery/Manifest.h"
#include "delivery/SignManifest.h"
#include "platform/Cp1252.h"
#include "run/DeliveryCheck.h"
#include "support/Delivery.h"
#include "support/FakeProof.h"

namespace upd::test {

inline std::string KeyFile(const std::string& name) {
    std::ifstream in(std::filesystem::path(TEST_KEYS_DIR) / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline const std::wstring kSignedRunLog = L"C:\\Temp\\update.log";
inline const std::wstring kRefusal =
    L"Die Lieferung ist nicht die vom Hersteller signierte. Das Update wird nicht ausgef\u00fchrt.\r\n\r\n";

class SignedRun : public ::testing::Test {
protected:
    SignedRun() {
        d.Install(L"Preise.txt");
        d.Deliver(L"Preise.txt", "Preise 2027");
        d.Deliver(L"Hilfe\\Handbuch.txt", "Kapitel 1");
        d.Deliver(L"Abschluss.cmd", "echo fertig");
        d.List("[FILES]\r\nPreise.txt\r\nHilfe\\Handbuch.txt\r\n[ACTIONS]\r\nRUN Abschluss.cmd;Abschluss\r\n");
        d.platform.AddDirectory(L"D:\\Prog\\Hilfe");
    }

    // The manifest of a folder on the fake platform as the vendor signs it.
    std::string Signed(const std::wstring& folder, const std::wstring& listName = L"Update.LST",
                       const std::string& key = "test-only-vendor-key.pem") {
        const auto signed_ = SignManifest(proof, *ReadPrivateKeyPem(KeyFile(key)), folder, listName);
        EXPECT_FALSE(signed_.bytes.empty()) << ToUtf8(signed_.reason);
        return signed_.bytes;
    }
    void Sign(const std::string& key = "test-only-vendor-key.pem") {
        d.platform.AddFile(L"C:\\Delivery\\Update.SIG", Signed(L"C:\\Delivery", L"Update.LST", key));
    }

    DeliveryTrust Keyed() { return {&proof, {*ReadPublicKeyPem(KeyFile("test-only-vendor-key.pub.pem"))}, true}; }

    std::vector<std::wstring> Log() { return d.LogEvents(kSignedRunLog); }
    bool Logged(const std::wstring& event) {
        const auto events = Log();
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    bool LoggedWithin(const std::wstring& text) {
        const auto events = Log();
        return std::any_of(events.begin(), events.end(),
                           [&](const std::wstring& e) { return e.find(text) != std::wstring::npos; });
    }
    ExitCode RunSilently(const DeliveryTrust& trust) {
        return d.Run(L"/VERYSILENT /LOG=\"" + kSignedRunLog + L"\"", trust);
    }

    Delivery d;
    FakeProof proof{d.platform};
};

}  // namespace upd::test
