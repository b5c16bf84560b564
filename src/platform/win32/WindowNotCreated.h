#pragma once
// The one failure of a form that nothing can mend: its window cannot be made
// (no desktop to put it on). Its own type, not std::runtime_error, whose
// reference-counted text would link a second string implementation.
#include <exception>
#include <string>
#include <utility>

namespace upd::win32 {

class WindowNotCreated : public std::exception {
public:
    explicit WindowNotCreated(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace upd::win32
