#pragma once
// What the update list reader does with each line, told as it happens. The
// updater itself listens to none of it; the delivery checker turns it into
// findings, so the checker can never read a list differently from the updater.
// Line numbers count from 1, as the reader splits the list into lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Result.h"

namespace upd {

enum class ListSection { None, Files, Actions, About };

// Why a listed file was not kept.
enum class FileDropReason { NoSize, Empty };

class UpdateListObserver {
public:
    virtual ~UpdateListObserver() = default;

    // The list is not there: the updater ends with its message.
    virtual void ListMissing() {}
    // The list is there but cannot be read: it counts as holding no lines.
    virtual void ListUnreadable(const Failure&) {}
    // Every line as read, before trimming.
    virtual void LineRead(std::size_t /*line*/, const std::wstring& /*raw*/) {}
    // A line beginning with "["; `section` is None for an unrecognised header.
    virtual void HeaderRead(std::size_t /*line*/, const std::wstring& /*header*/, ListSection /*section*/) {}
    // A content line outside any section. `headerLine` is the unrecognised
    // header that began the gap, 0 when no header came before.
    virtual void LineDropped(std::size_t /*line*/, const std::wstring& /*text*/, std::size_t /*headerLine*/) {}

    // Percent references of a content line, in the order they are met.
    virtual void ReferenceReplaced(std::size_t /*line*/, const std::wstring& /*name*/, const std::wstring& /*value*/) {}
    virtual void ReferenceNameEmpty(std::size_t /*line*/) {}
    // A "%" without a partner: it and the rest of the line stay unexpanded.
    // `position` counts characters from 0 in the line before expansion.
    virtual void LonePercent(std::size_t /*line*/, std::size_t /*position*/) {}
    // The content line as its section receives it.
    virtual void LineExpanded(std::size_t /*line*/, const std::wstring& /*before*/, const std::wstring& /*after*/) {}

    virtual void FileKept(std::size_t /*line*/, const std::wstring& /*name*/, std::int64_t /*size*/) {}
    virtual void FileDropped(std::size_t /*line*/, const std::wstring& /*name*/, FileDropReason) {}
    virtual void ActionStored(std::size_t /*line*/, const std::wstring& /*entry*/) {}
    virtual void AboutStored(std::size_t /*line*/, const std::wstring& /*text*/) {}

    // No file kept and no action: the updater ends with its message.
    virtual void NothingToDo() {}
};

// Listens to nothing: what the updater passes.
UpdateListObserver& IgnoreListEvents();

}  // namespace upd
