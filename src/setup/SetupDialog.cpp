#include "setup/SetupDialog.h"

#include "platform/ControlIds.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "setup/InstallLookup.h"
#include "setup/SetupChecks.h"
#include "state/UpdateState.h"
#include "updatelist/UpdateListReader.h"

namespace upd {

FormSpec SetupDialogSpec() {
    using K = ControlKind;
    return FormSpec{
        L"frmUpdate", L"Update", 5910, 1980,
        {
            {K::Button, L"cmdStart", ID_SETUP_START, L"&Update", 4560, 120, 1215, 375, 0, false, false, true},
            {K::Label, L"Label1", ID_SETUP_LABEL1, L"Installations-Verzeichnis:", 120, 120, 3255, 255, 1},
            {K::TextBox, L"tbInstpath", ID_SETUP_INSTPATH, L"", 120, 360, 4335, 285, 2},
            DataLabel(L"lblInfo", ID_SETUP_INFO_LABEL, 120, 1680, 4335, 255, 3),
            {K::Frame, L"Frame1", ID_SETUP_FRAME1, L"&Optionen", 120, 720, 4335, 855, 4},
            {K::CheckBox, L"chkBackup", ID_SETUP_BACKUP, L"Vorhandene Dateien vor dem Ersetzen umbenennen", 120, 240,
             4095, 255, 5, true, true, false, L"Frame1"},
            {K::Button, L"cmdInfo", ID_SETUP_INFO, L"&Info", 4560, 510, 1215, 375, 6, false},
            {K::CheckBox, L"chkAsk", ID_SETUP_ASK, L"Vor jedem Überschreiben nachfragen", 120, 480, 4095, 255, 7, true,
             false, false, L"Frame1"},
            {K::Button, L"cmdFiles", ID_SETUP_FILES, L"&Dateien", 4560, 1080, 1215, 375, 8},
        }};
}

bool SetupDialog::Run(FormHost& host) {
    auto view = host.Load(SetupDialogSpec(), *this);
    view->SetCaption(L"lblInfo", UpdateListSummary(platform_, state_));
    view->SetEnabled(L"cmdInfo", !state_.AboutText.empty());
    view->ShowModal();
    return started_;
}

void SetupDialog::Form_Load() {
    form().SetCaption(L"", AppTitle());
    if (!presetDir_.empty()) {
        state_.ProductExe = DefaultProductExe();
        form().SetCaption(L"tbInstpath", presetDir_);
        return;
    }
    const LookupResult lookup = LookUpInstallation(platform_, state_);
    if (!lookup.registered) {
        if (!ConfirmUnregisteredInstallation(platform_, state_.face))
            EndRun(platform_, state_.face, ExitCode::UserCancelled);
        form().SetDefaultButton(L"cmdStart", false);
    }
    if (!lookup.directory.empty()) form().SetCaption(L"tbInstpath", lookup.directory);
}

void SetupDialog::Changed(const std::wstring& control) {
    if (control == L"tbInstpath") tbInstpath_Change();
}

void SetupDialog::Clicked(const std::wstring& control) {
    if (control == L"cmdStart") cmdStart_Click();
    else if (control == L"cmdFiles") cmdFiles_Click();
    else if (control == L"cmdInfo") cmdInfo_Click();
}

void SetupDialog::tbInstpath_Change() {
    form().SetEnabled(L"cmdStart", DirectoryLooksValid(platform_, form().Caption(L"tbInstpath")));
}

void SetupDialog::cmdStart_Click() {
    const std::wstring text = form().Caption(L"tbInstpath");
    const StartRefusal refusal = CheckStartDirectory(platform_, text, state_.ProductExe);
    if (refusal != StartRefusal::None) {
        Tell(platform_, state_.face, StartRefusalText(refusal), MB_OK);
        form().SetFocus(L"tbInstpath");
        return;
    }
    // Stored in the form the checks used: Windows drops trailing spaces from a
    // path's last part, so the untrimmed text with "\" appended names no folder.
    state_.InstallDir = TrimSpaces(text);
    state_.BackupOld = form().Checked(L"chkBackup");
    state_.AskBeforeReplace = form().Checked(L"chkAsk");
    started_ = true;
    // The copy window follows once this dialog is gone (see RunUpdater).
    form().Unload();
}

void SetupDialog::cmdFiles_Click() {
    Tell(platform_, state_.face, FileListText(platform_, state_), MB_ICONINFORMATION | MB_OK);
}

void SetupDialog::cmdInfo_Click() { Tell(platform_, state_.face, state_.AboutText, MB_OK, kAboutTitle); }

}  // namespace upd
