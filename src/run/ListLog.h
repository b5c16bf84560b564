#pragma once
// The update list as the reader read it, line by line, into the log: what
// each line became (a file listed, a file not in the delivery and passed
// over, a comment, an empty line, a header, a line under an unknown header).
#include "face/RunFace.h"
#include "updatelist/UpdateListObserver.h"

namespace upd {

class ListLog : public UpdateListObserver {
public:
    explicit ListLog(const RunFace& face) : face_(face) {}

    void ListMissing() override;
    void ListUnreadable(const Failure& failure) override;
    void LineRead(std::size_t line, const std::wstring& raw) override;
    void HeaderRead(std::size_t line, const std::wstring& header, ListSection section) override;
    void LineDropped(std::size_t line, const std::wstring& text, std::size_t headerLine) override;
    void FileKept(std::size_t line, const std::wstring& name, std::int64_t size) override;
    void FileDropped(std::size_t line, const std::wstring& name, FileDropReason reason) override;
    void ActionStored(std::size_t line, const std::wstring& entry) override;
    void AboutStored(std::size_t line, const std::wstring& text) override;

private:
    void Line(std::size_t line, const std::wstring& fate);
    const RunFace& face_;
};

}  // namespace upd
