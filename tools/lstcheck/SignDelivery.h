#pragma once
// lstcheck --sign: writes the signed manifest of a delivery beside its list.
#include <optional>
#include <string>

namespace upd {
class ProofServices;
}

namespace upd::lstcheck {

// Signs every file below `folder` with the private key in `keyPem` (a PEM
// file as OpenSSL writes it) and writes the manifest named after the list.
// The reason when it cannot; nothing on success.
std::optional<std::wstring> SignDelivery(ProofServices& proof, const std::wstring& keyPem, const std::wstring& folder,
                                         const std::wstring& listName);

}  // namespace upd::lstcheck
