#pragma once
// Just enough of the platform on Linux, with real files, for the list reader
// benchmark: backslashes become slashes, the code page is Latin-1.
#include <string>

#include "platform/Platform.h"

namespace upd::bench {

class PosixPlatform : public Platform {
public:
    explicit PosixPlatform(std::wstring executable) : executable_(std::move(executable)) {}

    Result<std::wstring> FindFile(const std::wstring& pattern, bool directoriesToo) override;
    Result<std::int64_t> FileSize(const std::wstring& path) override;
    Result<FileStamp> FileTime(const std::wstring&) override { return Failure{50, L"not needed"}; }
    std::wstring TimeText(FileStamp) override { return {}; }
    Status CopyOver(const std::wstring&, const std::wstring&) override { return Failure{50, L"not needed"}; }
    Status RenameFile(const std::wstring&, const std::wstring&) override { return Failure{50, L"not needed"}; }
    Status RemoveFiles(const std::wstring&) override { return Failure{50, L"not needed"}; }
    Status ClearAttributes(const std::wstring&) override { return Failure{50, L"not needed"}; }
    Result<std::string> ReadFileBytes(const std::wstring& path) override;
    Status CreateNewFile(const std::wstring&, const std::string&) override { return Failure{50, L"not needed"}; }
    std::wstring FromAnsi(const std::string& bytes) override;
    std::string ToAnsi(const std::wstring& text) override;
    std::wstring EnvValue(const std::wstring& name) override;
    std::wstring ExecutablePath() override { return executable_; }
    std::wstring ThousandsSeparator() override { return L"."; }
    Answer ShowMessage(const std::wstring&, MessageStyle, const std::wstring&) override { return Answer::Ok; }
    void PumpEvents() override {}
    Result<std::unique_ptr<Process>> StartProgram(const std::wstring&, int) override {
        return Failure{50, L"not needed"};
    }
    [[noreturn]] void EndProgram() override;
    double NextRandom() override { return 0.5; }
    Result<RegistryValue> ReadRegistry(RegistryRoot, const std::wstring&, const std::wstring&) override {
        return Failure{2, L"not needed"};
    }
    Result<std::int32_t> SelfRegister(const std::wstring&) override { return Failure{50, L"not needed"}; }

private:
    std::wstring executable_;
};

}  // namespace upd::bench
