// How the standard library reports a failure it finds itself: a length past
// the largest, a position past the end, memory that cannot be had. libstdc++
// keeps all its reports in one object, and taking any one of them links every
// exception class of <stdexcept>, which hold their text in the old
// reference-counted string, with that string's whole instantiation and the
// random device's beside it: about a sixth of the i686 Update.exe. Here memory
// is std::bad_alloc as before, and everything else one exception that carries
// the library's text. Both are std::exception, which is all the updater
// catches (into the log, then the end).
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <new>
#include <typeinfo>

#if defined(__GLIBCXX__)
#include <bits/functexcept.h>

namespace {

// The text in the exception itself: making it must not need memory.
class LibraryFailure : public std::exception {
public:
    explicit LibraryFailure(const char* text) noexcept { Append(text); }
    // The library's formats know "%s", "%zu" and "%%".
    LibraryFailure(const char* format, std::va_list values) noexcept {
        for (const char* at = format; *at && length_ < kLongest; ++at) {
            if (at[0] == '%' && at[1] == 's') {
                Append(va_arg(values, const char*));
                ++at;
            } else if (at[0] == '%' && at[1] == 'z' && at[2] == 'u') {
                AppendNumber(va_arg(values, std::size_t));
                at += 2;
            } else if (at[0] == '%' && at[1] == '%') {
                text_[length_++] = '%';
                ++at;
            } else {
                text_[length_++] = *at;
            }
        }
        text_[length_] = '\0';
    }
    const char* what() const noexcept override { return text_; }

private:
    static constexpr std::size_t kLongest = 255;

    void Append(const char* text) noexcept {
        for (; text && *text && length_ < kLongest; ++text) text_[length_++] = *text;
        text_[length_] = '\0';
    }
    void AppendNumber(std::size_t number) noexcept {
        char digits[24];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0 && length_ < kLongest) text_[length_++] = digits[--count];
        text_[length_] = '\0';
    }

    char text_[kLongest + 1] = "";
    std::size_t length_ = 0;
};

}  // namespace

namespace std {
void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* text) { throw LibraryFailure(text); }
void __throw_domain_error(const char* text) { throw LibraryFailure(text); }
void __throw_invalid_argument(const char* text) { throw LibraryFailure(text); }
void __throw_length_error(const char* text) { throw LibraryFailure(text); }
void __throw_out_of_range(const char* text) { throw LibraryFailure(text); }
void __throw_out_of_range_fmt(const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    const LibraryFailure failure(format, values);
    va_end(values);
    throw failure;
}
void __throw_runtime_error(const char* text) { throw LibraryFailure(text); }
void __throw_range_error(const char* text) { throw LibraryFailure(text); }
void __throw_overflow_error(const char* text) { throw LibraryFailure(text); }
void __throw_underflow_error(const char* text) { throw LibraryFailure(text); }
}  // namespace std
#endif
