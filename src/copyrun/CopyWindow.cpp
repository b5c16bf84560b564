#include "copyrun/CopyWindow.h"

#include <optional>

#include "copyrun/CompletionReport.h"
#include "copyrun/ReplaceFile.h"
#include "copyrun/ResolveTarget.h"
#include "platform/ControlIds.h"
#include "platform/Platform.h"
#include "state/UpdateState.h"

namespace upd {

FormSpec CopyWindowSpec() {
    using K = ControlKind;
    return FormSpec{L"frmUpdateDo", L"Update wird durchgeführt", 4680, 1800,
                    {
                        {K::Label, L"Label1", ID_COPY_LABEL1, L"Kopiere Datei:", 120, 120, 4455, 255, 0},
                        DataLabel(L"lblVon", ID_COPY_FROM, 360, 360, 4215, 255, 1),
                        {K::Label, L"Label2", ID_COPY_LABEL2, L"nach:", 120, 720, 4455, 255, 2},
                        DataLabel(L"lblNach", ID_COPY_TO, 360, 960, 4215, 255, 3),
                        {K::ProgressBar, L"Status", ID_COPY_STATUS, L"", 120, 1320, 4455, 375, 4},
                    }};
}

void CopyWindow::Run(FormHost& host) {
    auto view = host.Load(CopyWindowSpec(), *this);
    view->ShowModal();
}

void CopyWindow::Form_Load() {
    form().SetCaption(L"", AppTitle() + L" (ausführen)");
    form().SetProgressMax(state_.TotalBytes);
    iconIndex_ = -1;
}

void CopyWindow::Form_Activate() {
    if (activated_) return;
    activated_ = true;
    CopyAllFiles();
    ReportAndRunActions(platform_, state_, copiedCount_);
    form().Unload();
}

void CopyWindow::CopyAllFiles() {
    const std::wstring appDir = AppDir(platform_);
    if (state_.InstallDir.empty() || state_.InstallDir.back() != L'\\') state_.InstallDir += L'\\';
    std::int64_t bytesDone = 0;
    std::optional<std::wstring> systemDir;  // looked for once, at the first system file
    const std::size_t count = state_.UpdateFiles.UpperBound();
    for (std::size_t i = 1; i <= count; ++i) {
        const std::wstring& name = state_.UpdateFiles[i];
        iconIndex_ = (iconIndex_ + 1) % 4;
        form().SetIconFrame(iconIndex_);
        form().SetCaption(L"lblVon", name);
        form().SetProgressValue(bytesDone);
        form().SetCaption(L"lblNach", state_.InstallDir + name);
        const bool savedBackupOld = state_.BackupOld;
        const std::wstring targetPath = ResolveTarget(platform_, state_, name, &systemDir);
        // A long copy moves the bar within its file and keeps the window answering.
        const CopyProgress progress = [this, bytesDone](std::int64_t copied) {
            form().SetProgressValue(bytesDone + copied);
            platform_.PumpEvents();
        };
        ReplaceFile(platform_, state_, name, appDir + name, targetPath, copiedCount_, progress);
        state_.BackupOld = savedBackupOld;
        // The size the list reading found: the source is not asked again.
        if (i < state_.FileSizes.size()) bytesDone += state_.FileSizes[i];
    }
}

}  // namespace upd
