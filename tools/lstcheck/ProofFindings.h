#pragma once
// lstcheck --key: the delivery's signed manifest checked as an updater that
// trusts these keys checks it, every finding with the updater's own text.
#include <optional>
#include <string>

#include "CheckDelivery.h"

namespace upd {
class ProofServices;
}

namespace upd::lstcheck {

// The reason when a key cannot be read; nothing when the findings are added.
std::optional<std::wstring> AddProofFindings(Report& report, ProofServices& proof, const CheckOptions& options);

}  // namespace upd::lstcheck
