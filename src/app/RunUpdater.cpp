#include "app/RunUpdater.h"

#include "copyrun/CopyWindow.h"
#include "platform/Platform.h"
#include "setup/SetupDialog.h"
#include "state/UpdateState.h"
#include "updatelist/UpdateListReader.h"

namespace upd {

void RunUpdater(Platform& platform, FormHost& host) {
    UpdateState state;
    ReadUpdateList(platform, state);
    SetupDialog setup(platform, state);
    if (!setup.Run(host)) return;  // closed without starting: nothing is touched
    CopyWindow copy(platform, state);
    copy.Run(host);
}

}  // namespace upd
