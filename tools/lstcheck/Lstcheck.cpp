#include "Lstcheck.h"

#include <algorithm>
#include <exception>

#include "CheckDelivery.h"
#include "CommandLine.h"
#include "ProofFindings.h"
#include "SignDelivery.h"
#include "SystemPlatform.h"
#include "ReportJson.h"
#include "ReportText.h"
#include "delivery/Manifest.h"
#include "platform/Cp1252.h"

namespace upd::lstcheck {

int RunLstcheck(const std::vector<std::wstring>& arguments, Platform& system, std::ostream& out, std::ostream& err) {
    const auto parsed = ParseCommandLine(arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        err << "lstcheck: " << ToUtf8(error->reason) << "\n\n" << ToUtf8(kUsage);
        return kExitUnusable;
    }
    const auto& command = std::get<CommandLine>(parsed);
    if (command.help) {
        out << ToUtf8(kUsage);
        return kExitClean;
    }
    const auto proof = MakeSystemProof();
    if (command.signingKey) {
        if (const auto refused = SignDelivery(*proof, *command.signingKey, command.check.folder, command.check.listName)) {
            err << "lstcheck: " << ToUtf8(Printable(command.check.folder)) << ": " << ToUtf8(*refused) << "\n";
            return kExitUnusable;
        }
        out << ToUtf8(ManifestNameFor(command.check.listName)) << " geschrieben\n";
        return kExitClean;
    }
    CheckOutcome outcome;
    try {
        outcome = CheckDelivery(system, command.check);
        if (!outcome.unreadable && !command.check.keys.empty()) {
            if (const auto badKey = AddProofFindings(outcome.report, *proof, command.check)) {
                err << "lstcheck: " << ToUtf8(*badKey) << "\n";
                return kExitUnusable;
            }
        }
    } catch (const std::exception& error) {
        // Whatever the system refuses (memory, a folder that vanishes) ends
        // the check with a reason, never with a crash.
        err << "lstcheck: " << ToUtf8(Printable(command.check.folder)) << ": " << error.what() << "\n";
        return kExitUnusable;
    }
    if (outcome.unreadable) {
        err << "lstcheck: " << ToUtf8(Printable(command.check.folder)) << ": " << ToUtf8(*outcome.unreadable) << "\n";
        return kExitUnusable;
    }
    out << (command.json ? ReportJson(outcome.report) : ToUtf8(ReportText(outcome.report, command.check.folder)));
    out.flush();
    // A list that is not there is as unreadable as a folder that is not there.
    const auto& findings = outcome.report.findings;
    if (std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.code == "list-missing"; }))
        return kExitUnusable;
    return outcome.report.Count(Severity::Error) > 0 ? kExitErrors : kExitClean;
}

}  // namespace upd::lstcheck
