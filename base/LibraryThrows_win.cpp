// The library's throw points for the strings and containers. The library's
// own throw logic_error and its kin, which keep their texts in a second,
// copy-on-write string implementation: about 50 KB of a program that is
// 290 KB without it. These throw an error of the same meaning with the same
// text, which the program's last handler shows as it shows any other. A
// throw point the program comes to use and that is missing here brings the
// library's own back, and the link then fails on the names both define.
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <new>
#include <string>
#include <utility>

namespace {

struct TLibraryError : std::exception {
    std::string Text;
    explicit TLibraryError(std::string text) : Text(std::move(text)) {}
    const char* what() const noexcept override { return Text.c_str(); }
};

}  // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_logic_error(const char* text) { throw TLibraryError(text); }
void __throw_length_error(const char* text) { throw TLibraryError(text); }

// The library's formats take %s, %zu and %%.
void __throw_out_of_range_fmt(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    for (const char* c = format; *c; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            text += va_arg(args, const char*);
            ++c;
        } else if (c[0] == '%' && c[1] == 'z' && c[2] == 'u') {
            text += std::to_string(va_arg(args, size_t));
            c += 2;
        } else if (c[0] == '%' && c[1] == '%') {
            text += '%';
            ++c;
        } else {
            text += *c;
        }
    }
    va_end(args);
    throw TLibraryError(text);
}

}  // namespace std
