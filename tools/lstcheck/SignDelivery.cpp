#include "SignDelivery.h"

#include <fstream>
#include <iterator>

#include "DeliveryFolder.h"
#include "delivery/Manifest.h"
#include "delivery/SignManifest.h"

namespace upd::lstcheck {

std::optional<std::wstring> SignDelivery(ProofServices& proof, const std::wstring& keyPem, const std::wstring& folder,
                                         const std::wstring& listName) {
    std::ifstream in(FsPath(keyPem), std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto key = ReadPrivateKeyPem(pem);
    if (!key)
        return L"der Schl\u00fcssel " + keyPem +
               L" ist kein unverschl\u00fcsselter privater ECDSA-P-256-Schl\u00fcssel im PEM-Format";
    const SignedManifest manifest = SignManifest(proof, *key, folder, listName);
    if (manifest.bytes.empty()) return manifest.reason;
    const std::wstring path = InFolder(folder, ManifestNameFor(listName));
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out << manifest.bytes;
    out.close();
    if (!out) return L"die Signaturdatei " + path + L" l\u00e4sst sich nicht schreiben";
    return std::nullopt;
}

}  // namespace upd::lstcheck
