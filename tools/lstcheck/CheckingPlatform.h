#pragma once
// The platform the list reader sees while the checker runs: the real file
// services of this system, the environment the checker is told to assume,
// an updater that stands in the delivery folder, and no user interface: a
// message is recorded and the end of the program becomes an exception.
#include <map>
#include <string>

#include "platform/Platform.h"

namespace upd::lstcheck {

// The updater ended the program (missing list, nothing to do).
struct ProgramEnded {};

// The target PC's environment: the checker's own (unless left out) with
// the given values over it. Names compare without regard to case.
#ifdef _WIN32
inline constexpr bool kWindowsHost = true;
#else
inline constexpr bool kWindowsHost = false;
#endif

class AssumedEnvironment {
public:
    // useOwn: the system's own variables count; on a host that is not Windows
    // the variables every Windows PC has take sample values instead.
    AssumedEnvironment(Platform& system, bool useOwn, bool windowsHost = kWindowsHost);
    void Set(const std::wstring& name, const std::wstring& value);
    std::wstring Value(const std::wstring& name) const;

private:
    Platform& system_;
    bool useOwn_;
    bool windowsHost_;
    std::map<std::wstring, std::wstring> values_;  // by upper-case name
};

class CheckingPlatform : public Platform {
public:
    // executable: the updater's path as if it stood in the delivery folder.
    CheckingPlatform(Platform& system, const AssumedEnvironment& environment, std::wstring executable)
        : system_(system), environment_(environment), executable_(std::move(executable)) {}

    Result<std::wstring> FindFile(const std::wstring& pattern, bool directoriesToo) override {
        return system_.FindFile(pattern, directoriesToo);
    }
    Result<std::int64_t> FileSize(const std::wstring& path) override { return system_.FileSize(path); }
    Result<FileFacts> LookAt(const std::wstring& path) override { return system_.LookAt(path); }
    Result<TargetFacts> LookAtWithBackup(const std::wstring& path) override { return system_.LookAtWithBackup(path); }
    std::wstring TimeText(FileStamp stamp) override { return system_.TimeText(stamp); }
    Result<std::string> ReadFileBytes(const std::wstring& path) override { return system_.ReadFileBytes(path); }
    std::wstring FromAnsi(const std::string& bytes) override { return system_.FromAnsi(bytes); }
    std::string ToAnsi(const std::wstring& text) override { return system_.ToAnsi(text); }
    std::string ToOem(const std::wstring& text) override { return system_.ToOem(text); }
    std::wstring EnvValue(const std::wstring& name) override { return environment_.Value(name); }
    std::wstring ExecutablePath() override { return executable_; }
    // The German target's separator, whatever this system uses.
    std::wstring ThousandsSeparator() override { return L"."; }
    LocalTime Now() override { return system_.Now(); }

    // The checker never writes, asks, starts or registers anything.
    Result<CopyNote> CopyOver(const std::wstring&, const std::wstring&, const std::wstring&,
                              const CopyProgress&) override {
        return Refused();
    }
    Result<CopyNote> StageCopy(const std::wstring&, const std::wstring&, const std::wstring&,
                               const CopyProgress&) override {
        return Refused();
    }
    void CheckEveryCopy(WrittenCheck) override {}
    Status RenameAtRestart(const std::wstring&, const std::wstring&) override { return Refused(); }
    Result<std::unique_ptr<RecordFile>> OpenRecordFile(const std::wstring&) override { return Refused(); }
    Status InstallFinisher(const std::wstring&, const std::wstring&) override { return Refused(); }
    Result<std::wstring> FinisherCommand(const std::wstring&) override { return Refused(); }
    Status RemoveFinisher(const std::wstring&) override { return Refused(); }
    Result<bool> RenamesPending(const std::vector<std::wstring>&) override { return Refused(); }
    Status HoldOwnProgram() override { return Refused(); }
    Status CopyOwnProgram(const std::wstring&) override { return Refused(); }
    Status RenameFile(const std::wstring&, const std::wstring&) override { return Refused(); }
    Status RemoveFiles(const std::wstring&) override { return Refused(); }
    Status ClearAttributes(const std::wstring&) override { return Refused(); }
    Result<std::unique_ptr<Held>> CreateHeldFile(const std::wstring&, const std::string&) override {
        return Refused();
    }
    Result<std::unique_ptr<RecordFile>> CreateRecordFile(const std::wstring&) override { return Refused(); }
    Result<RecordContents> ReadRecordFile(const std::wstring&) override { return Refused(); }
    Status FlushFiles(const std::vector<std::wstring>&) override { return Refused(); }
    void ShowFixedWidthText(const std::wstring&, const std::wstring&) override {}
    bool PrintToConsole(const std::wstring&) override { return false; }
    Result<std::unique_ptr<AppendFile>> CreateAppendFile(const std::wstring&, AppendMode) override {
        return Refused();
    }
    Result<std::unique_ptr<OwnFolder>> CreatePrivateFolder(const std::wstring&) override { return Refused(); }
    // The checker reads the list as an updater started with the user's own
    // rights does, by the environment's rules.
    bool RunsElevated() override { return false; }
    std::wstring SystemFolder() override { return {}; }
    Answer ShowMessage(const std::wstring&, MessageStyle, const std::wstring&) override { return Answer::Ok; }
    void PumpEvents() override {}
    Result<std::unique_ptr<Process>> StartProgram(const std::wstring&, const std::wstring&, int,
                                                  const std::wstring&) override {
        return Refused();
    }
    [[noreturn]] void EndProgram(std::uint32_t) override { throw ProgramEnded{}; }
    Result<std::unique_ptr<Held>> HoldMachineLock(const std::wstring&) override { return Refused(); }
    Result<std::unique_ptr<Held>> HoldLockFile(const std::wstring&) override { return Refused(); }
    bool OnShare(const std::wstring&) override { return false; }
    bool KeepsOwners(const std::wstring&) override { return true; }
    Result<std::vector<FileUser>> FindFileUsers(const std::vector<std::wstring>&, const std::wstring&) override {
        return Refused();
    }
    Status AskToEnd(const std::vector<std::wstring>&, const std::vector<FileUser>&) override { return Refused(); }
    void Pause(std::uint32_t) override {}
    std::unique_ptr<Held> HoldOffEndOfSession(const std::wstring&) override { return nullptr; }
    double NextRandom() override { return 0.5; }
    Result<RegistryValue> ReadRegistry(RegistryRoot, const std::wstring&, const std::wstring&) override {
        return Refused();
    }
    Result<std::int32_t> SelfRegister(const std::wstring&) override { return Refused(); }
    Result<std::int32_t> SelfUnregister(const std::wstring&) override { return Refused(); }

private:
    static Failure Refused() { return Failure{5, L"the checker changes nothing"}; }
    Platform& system_;
    const AssumedEnvironment& environment_;
    std::wstring executable_;
};

}  // namespace upd::lstcheck
