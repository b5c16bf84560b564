// lstcheck --sign writes the manifest of a delivery; lstcheck --key checks
// it as an updater with that key does, every finding with the updater's text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

#include "Delivery.h"
#include "DeliveryFolder.h"
#include "TestKeys.h"

namespace upd::lstcheck::test {
namespace {

using nlohmann::json;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A delivery with the keys beside it (outside the folder that is signed).
struct SignedDelivery {
    Delivery delivery;
    std::wstring vendorKey = InFolder(WidePath(delivery.Path().parent_path()), L"vendor.pem");
    std::wstring unknownKey = InFolder(WidePath(delivery.Path().parent_path()), L"unknown.pem");
    std::wstring vendorPublic = InFolder(WidePath(delivery.Path().parent_path()), L"vendor.pub.pem");

    SignedDelivery() {
        WriteAll(FsPath(vendorKey), test_keys::kVendorKeyPem);
        WriteAll(FsPath(unknownKey), test_keys::kUnknownKeyPem);
        WriteAll(FsPath(vendorPublic), test_keys::kVendorPublicKeyPem);
        delivery.Add({{"Update.exe", 40}, {"Preise.txt", 12}, {"Hilfe/Handbuch.txt", 30}});
        delivery.WriteList("[FILES]\r\nPreise.txt\r\nHilfe\\Handbuch.txt\r\n");
    }
    RunResult Sign(const std::wstring& key) { return RunChecker({L"--sign", key, delivery.Folder()}); }
    // The signature's findings as "code: text".
    std::vector<std::string> Findings(int expectedExit) {
        const RunResult run = RunChecker({L"--json", L"--no-env", L"--key", vendorPublic, delivery.Folder()});
        EXPECT_EQ(run.exitCode, expectedExit) << run.err;
        std::vector<std::string> found;
        const json report = json::parse(run.out);
        for (const auto& finding : report.at("findings")) {
            if (finding.at("severity") != "error") continue;
            found.push_back(finding.at("code").get<std::string>() + ": " + finding.at("text").get<std::string>());
        }
        return found;
    }
};

TEST(Signature, ASignedDeliveryChecksClean) {
    SignedDelivery d;
    const RunResult signed_ = d.Sign(d.vendorKey);
    ASSERT_EQ(signed_.exitCode, 0) << signed_.err;
    EXPECT_EQ(signed_.out, "Update.SIG geschrieben\n");
    EXPECT_EQ(ReadAll(d.delivery.Path() / "Update.SIG").substr(0, 22), "KESTROVA-Lieferung 1\r\n");
    EXPECT_TRUE(d.Findings(0).empty());
}

TEST(Signature, EveryFindingHasTheUpdatersText) {
    SignedDelivery d;
    ASSERT_EQ(d.Sign(d.vendorKey).exitCode, 0);
    WriteAll(d.delivery.Path() / "Preise.txt", "Preise 2028!");
    std::filesystem::remove(d.delivery.Path() / "Hilfe" / "Handbuch.txt");
    WriteAll(d.delivery.Path() / "version.dll", "MZ");
    EXPECT_EQ(d.Findings(1), (std::vector<std::string>{
                                 "file-missing: aufgef\xC3\xBChrte Datei \"Hilfe\\Handbuch.txt\" gibt es in der Lieferung "
                                 "nicht; das Update \xC3\xBC" "bergeht sie ohne Meldung",
                                 "signed-file-missing: Die Datei Hilfe\\Handbuch.txt fehlt.",
                                 "file-changed: Die Datei Preise.txt ist ver\xC3\xA4ndert.",
                                 "file-not-signed: Die Datei version.dll geh\xC3\xB6rt nicht zur Lieferung.",
                             }));
}

TEST(Signature, AManifestThatIsMissingOrByAnotherKey) {
    SignedDelivery d;
    EXPECT_EQ(d.Findings(1), std::vector<std::string>{"signature-missing: Die Signaturdatei Update.SIG fehlt."});
    ASSERT_EQ(d.Sign(d.unknownKey).exitCode, 0);
    EXPECT_EQ(d.Findings(1), std::vector<std::string>{
                                 "signature-key-unknown: Die Signatur stammt nicht von einem bekannten Schl\xC3\xBCssel."});
    std::string manifest = ReadAll(d.delivery.Path() / "Update.SIG");
    manifest.insert(manifest.find("Datei: "), "Datei: 1 ");
    WriteAll(d.delivery.Path() / "Update.SIG", manifest);
    EXPECT_EQ(d.Findings(1), std::vector<std::string>{"signature-invalid: Die Signatur ist ung\xC3\xBCltig."});
}

TEST(Signature, AKeyOfAnotherKindIsRefused) {
    SignedDelivery d;
    EXPECT_EQ(d.Sign(d.vendorPublic).exitCode, 2) << "a public key cannot sign";
    ASSERT_EQ(d.Sign(d.vendorKey).exitCode, 0);
    const RunResult run = RunChecker({L"--key", d.vendorKey, d.delivery.Folder()});
    EXPECT_EQ(run.exitCode, 2) << "a private key is no key to check with";
    EXPECT_NE(run.err.find("kein \xC3\xB6" "ffentlicher"), std::string::npos) << run.err;
    EXPECT_EQ(RunChecker({L"--sign", d.vendorKey, L"--key", d.vendorPublic, d.delivery.Folder()}).exitCode, 2);
}

#ifndef _WIN32
// Windows' own cryptography draws the nonce at random: there only the lines above the signature repeat.
TEST(Signature, TheSameFolderAndKeyGiveTheSameManifest) {
    SignedDelivery d;
    ASSERT_EQ(d.Sign(d.vendorKey).exitCode, 0);
    const std::string first = ReadAll(d.delivery.Path() / "Update.SIG");
    ASSERT_EQ(d.Sign(d.vendorKey).exitCode, 0);
    EXPECT_EQ(ReadAll(d.delivery.Path() / "Update.SIG"), first);
}
#endif

}  // namespace
}  // namespace upd::lstcheck::test
