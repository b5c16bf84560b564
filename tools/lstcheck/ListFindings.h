#pragma once
// Turns what the update list reader tells about each line into findings and
// into the list of files the updater would copy.
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Report.h"
#include "updatelist/UpdateListObserver.h"

namespace upd {
class Platform;
}

namespace upd::lstcheck {

// Older updaters in the field count lines, entries and bytes in 16 and 32 bits.
inline constexpr std::size_t kLineLimit = 32767;
inline constexpr std::size_t kEntryLimit = 32767;
inline constexpr std::int64_t kTotalLimit = 2147483648LL;

struct StoredAction {
    std::size_t line;
    std::wstring entry;
};

class ListFindings : public UpdateListObserver {
public:
    // platform: the one the reader uses; appDir: its folder, ending in "\".
    ListFindings(Report& report, Platform& platform, std::wstring appDir)
        : report_(report), platform_(platform), appDir_(std::move(appDir)) {}

    void ListMissing() override;
    void ListUnreadable(const Failure& failure) override { unreadable_ = failure.text; }
    void LineRead(std::size_t line, const std::wstring& raw) override;
    void LineDropped(std::size_t line, const std::wstring& text, std::size_t headerLine) override;
    void ReferenceReplaced(std::size_t line, const std::wstring& name, const std::wstring& value) override;
    void ReferenceNameEmpty(std::size_t line) override;
    void LonePercent(std::size_t line, std::size_t position) override;
    void LineExpanded(std::size_t line, const std::wstring& before, const std::wstring& after) override;
    void FileKept(std::size_t line, const std::wstring& name, std::int64_t size) override;
    void FileDropped(std::size_t line, const std::wstring& name, FileDropReason reason) override;
    void ActionStored(std::size_t line, const std::wstring& entry) override;
    void NothingToDo() override;

    const std::vector<StoredAction>& Actions() const { return actions_; }
    // Every name the [FILES] section gives, kept or not, in upper case.
    const std::set<std::wstring>& ListedNames() const { return listed_; }
    const std::optional<std::wstring>& Unreadable() const { return unreadable_; }
    bool ListWasMissing() const { return missing_; }

private:
    void Add(std::size_t line, Severity severity, const char* code, std::wstring text);
    void CheckName(std::size_t line, const std::wstring& name);
    void CheckBytes(std::size_t line, const std::wstring& raw);
    void CountEntry(std::size_t line, std::size_t count, const wchar_t* what);

    Report& report_;
    Platform& platform_;
    std::wstring appDir_;
    std::optional<std::wstring> unreadable_;
    bool missing_ = false;
    std::size_t longLine_ = 0;  // the last line already found too long
    std::unordered_map<std::wstring, std::size_t> kept_;  // upper-case name -> first line
    std::set<std::wstring> listed_;
    std::vector<StoredAction> actions_;
    std::int64_t total_ = 0;
};

// Findings about the stored action lines: kinds, descriptions, whether they
// would run at all; and the actions as the summary shows them.
void CheckActions(Report& report, const std::vector<StoredAction>& actions);

}  // namespace upd::lstcheck
