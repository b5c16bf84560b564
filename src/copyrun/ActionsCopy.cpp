#include "copyrun/ActionsCopy.h"

#include "actions/RunActions.h"
#include "platform/Platform.h"
#include "state/UpdateState.h"

namespace upd {

Result<ActionsCopy> CopyDeliveryForActions(Platform& platform, UpdateState& state) {
    // Elevated, the user's temporary folder is no place of the run's own:
    // the user's other programs may write there.
    const std::wstring prefix = TargetProduct + L"-Lieferung-";
    auto own = platform.RunsElevated() ? platform.CreatePrivateFolder(prefix)
                                       : platform.CreateUserFolder(TempFolder(platform), prefix);
    if (!own.ok()) return own.failure();
    ActionsCopy copy{own.take(), {}};
    copy.folder = copy.own->Path() + L"\\Lieferung";
    if (const auto copied = platform.CopyFolderTree(AppFolder(platform), copy.folder); !copied.ok()) {
        // A file that cannot be read counts as changed: a delivery that is no
        // longer the signed one is refused as such, not as a failed copy.
        if (const std::wstring reason = state.DeliveryChanged(AppDir(platform)); !reason.empty())
            return Failure{kNotTheSignedBytes, reason};
        return copied.failure();
    }
    if (const std::wstring reason = state.DeliveryChanged(copy.folder + L"\\"); !reason.empty())
        return Failure{kNotTheSignedBytes, reason};
    return copy;
}

}  // namespace upd
