#pragma once
// One whole run of the updater: read the update list, show the start dialog,
// and when the user starts it, the copy window with its report and actions.
namespace upd {

class Platform;
class FormHost;

void RunUpdater(Platform& platform, FormHost& host);

}  // namespace upd
