#pragma once
// The file, text and environment services on a POSIX system, read the way
// Windows reads them: "\" and "/" both separate, names compare without regard
// to letter case, a name that Windows refuses is never found, the list's code
// page is Windows-1252. Enough for the list reader and the delivery checker;
// everything that would write, ask or start something fails.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "platform/Platform.h"

namespace upd::posix {

// The names in folders, by their upper-case form, each folder read again
// only when it has changed since.
class FolderIndex {
public:
    // The entry of the folder whose name is `upperName` in upper case.
    std::optional<std::string> Find(const std::string& folder, const std::wstring& upperName);

private:
    struct Listing {
        bool read = false;
        ino_t inode = 0;
        timespec changed{};
        std::unordered_map<std::wstring, std::string> byUpperName;
    };
    std::unordered_map<std::string, Listing> listings_;
};

class PosixPlatform : public Platform {
public:
    explicit PosixPlatform(std::wstring executable) : executable_(std::move(executable)) {}

    // Only "*" and "?" in the last name are wildcards. There are no hidden or
    // system attributes here, so every file matches.
    Result<std::wstring> FindFile(const std::wstring& pattern, bool directoriesToo) override;
    // A folder has size 0, as Windows reports it.
    Result<std::int64_t> FileSize(const std::wstring& path) override;
    Result<FileFacts> LookAt(const std::wstring& path) override;
    Result<TargetFacts> LookAtWithBackup(const std::wstring& path) override;
    std::wstring TimeText(FileStamp) override { return {}; }
    Result<CopyNote> CopyOver(const std::wstring&, const std::wstring&, const std::wstring&,
                              const CopyProgress&) override {
        return NotHere();
    }
    Result<CopyNote> StageCopy(const std::wstring&, const std::wstring&, const std::wstring&,
                               const CopyProgress&) override {
        return NotHere();
    }
    void CheckEveryCopy(WrittenCheck) override {}  // copies nothing to check
    Status RenameAtRestart(const std::wstring&, const std::wstring&) override { return NotHere(); }
    Result<std::unique_ptr<RecordFile>> OpenRecordFile(const std::wstring&) override { return NotHere(); }
    Status InstallFinisher(const std::wstring&, const std::wstring&) override { return NotHere(); }
    Result<std::wstring> FinisherCommand(const std::wstring&) override { return NotHere(); }
    Status RemoveFinisher(const std::wstring&) override { return NotHere(); }
    Result<bool> RenamesPending(const std::vector<std::wstring>&) override { return NotHere(); }
    Status HoldOwnProgram() override { return NotHere(); }
    Status CopyOwnProgram(const std::wstring&) override { return NotHere(); }
    Status RenameFile(const std::wstring&, const std::wstring&) override { return NotHere(); }
    Status RemoveFiles(const std::wstring&) override { return NotHere(); }
    Status ClearAttributes(const std::wstring&) override { return NotHere(); }
    Result<std::string> ReadFileBytes(const std::wstring& path) override;
    Result<std::unique_ptr<Held>> CreateHeldFile(const std::wstring&, const std::string&) override {
        return NotHere();
    }
    Result<std::unique_ptr<AppendFile>> CreateAppendFile(const std::wstring&, AppendMode) override {
        return NotHere();
    }
    Result<std::unique_ptr<OwnFolder>> CreatePrivateFolder(const std::wstring&) override { return NotHere(); }
    Result<std::unique_ptr<RecordFile>> CreateRecordFile(const std::wstring&) override { return NotHere(); }
    Result<RecordContents> ReadRecordFile(const std::wstring&) override { return NotHere(); }
    Status FlushFiles(const std::vector<std::wstring>&) override { return NotHere(); }
    std::wstring FromAnsi(const std::string& bytes) override;
    std::string ToAnsi(const std::wstring& text) override;
    std::string ToOem(const std::wstring&) override { return {}; }
    // Names compare without regard to case, as on Windows.
    std::wstring EnvValue(const std::wstring& name) override;
    std::wstring ExecutablePath() override { return executable_; }
    std::wstring ThousandsSeparator() override { return L"."; }
    LocalTime Now() override { return {}; }
    bool RunsElevated() override { return false; }
    std::wstring SystemFolder() override { return {}; }
    Answer ShowMessage(const std::wstring&, MessageStyle, const std::wstring&) override { return Answer::Cancel; }
    void PumpEvents() override {}
    void ShowFixedWidthText(const std::wstring&, const std::wstring&) override {}
    bool PrintToConsole(const std::wstring&) override { return false; }
    Result<std::unique_ptr<Process>> StartProgram(const std::wstring&, const std::wstring&, int,
                                                  const std::wstring&) override {
        return NotHere();
    }
    [[noreturn]] void EndProgram(std::uint32_t exitCode) override;
    Result<std::unique_ptr<Held>> HoldMachineLock(const std::wstring&) override { return NotHere(); }
    Result<std::unique_ptr<Held>> HoldLockFile(const std::wstring&) override { return NotHere(); }
    bool OnShare(const std::wstring&) override { return false; }
    bool KeepsOwners(const std::wstring&) override { return true; }
    Result<std::vector<FileUser>> FindFileUsers(const std::vector<std::wstring>&, const std::wstring&) override {
        return NotHere();
    }
    Status AskToEnd(const std::vector<std::wstring>&, const std::vector<FileUser>&) override { return NotHere(); }
    void Pause(std::uint32_t) override {}
    std::unique_ptr<Held> HoldOffEndOfSession(const std::wstring&) override { return nullptr; }
    double NextRandom() override { return 0.5; }
    Result<RegistryValue> ReadRegistry(RegistryRoot, const std::wstring&, const std::wstring&) override {
        return Failure{2, L"no registry here"};
    }
    Result<std::int32_t> SelfRegister(const std::wstring&) override { return NotHere(); }
    Result<std::int32_t> SelfUnregister(const std::wstring&) override { return NotHere(); }

private:
    // The path on this system for a Windows-style one, each name matched without
    // regard to case; none when a name holds a character that Windows refuses.
    std::optional<std::string> NativePath(const std::wstring& path);

    static Failure NotHere() { return Failure{50, L"not offered by this platform"}; }
    std::wstring executable_;
    FolderIndex folders_;
};

}  // namespace upd::posix
