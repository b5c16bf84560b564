#pragma once
// What a platform service gives back: its value, or a failure with the
// platform's error number and text. There is no hidden global error state:
// callers decide explicitly which failures they look at.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace upd {

struct Failure {
    std::int32_t number = 0;
    std::wstring text;
};

class Status {
public:
    Status() = default;
    Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit on purpose
    static Status Ok() { return {}; }
    bool ok() const { return !failure_.has_value(); }
    const Failure& failure() const { return *failure_; }

private:
    std::optional<Failure> failure_;
};

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}          // NOLINT: implicit on purpose
    Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit on purpose
    bool ok() const { return value_.has_value(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    T take() { return std::move(*value_); }
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    const Failure& failure() const { return failure_; }

private:
    std::optional<T> value_;
    Failure failure_;
};

}  // namespace upd
