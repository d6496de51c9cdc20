// The library's throw points as tamblo.exe links them: each error keeps its
// kind and the library's own text, which the last handler shows. A program of
// its own, without the test framework, so that nothing else of the library's
// error code is linked beside them.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

static int failures = 0;

// Kind is the error's kind (std::exception: any); text its text, or null
// for the library's own of that kind.
template <typename Kind, typename Body>
static void Expect(const char* name, const char* text, Body body)
{
    std::string got = "no error";
    try {
        body();
    } catch (const std::exception& e) {
        got = e.what();
        const bool kind = dynamic_cast<const Kind*>(&e) != nullptr;
        if (kind && (!text || got == text)) return;
        if (!kind) got = "another kind: " + got;
    }
    std::printf("%s: expected \"%s\", got \"%s\"\n", name, text ? text : "(any text)", got.c_str());
    ++failures;
}

int main()
{
    Expect<std::exception>("substr past the end", "basic_string::substr: __pos (which is 5) > this->size() (which is 3)",
                           [] { (void)std::string("abc").substr(5); });
    Expect<std::exception>("at past the end", "basic_string::at: __n (which is 7) >= this->size() (which is 3)",
                           [] { (void)std::string("abc").at(7); });
    Expect<std::exception>("string past its largest", "basic_string::_M_create", [] {
        std::string s;
        s.reserve(s.max_size() + 1);
    });
    Expect<std::exception>("vector past its largest", "cannot create std::vector larger than max_size()",
                           [] { std::vector<char> v(static_cast<size_t>(-1)); });
    Expect<std::exception>("string from null", "basic_string: construction from null is not valid",
                           [] { std::string s(static_cast<const char*>(nullptr)); });
    Expect<std::bad_array_new_length>("allocation past the address space", nullptr,
                                      [] { (void)std::allocator<int>().allocate(static_cast<size_t>(-1)); });
    Expect<std::bad_alloc>("allocation past the largest", nullptr,
                           [] { (void)std::allocator<int>().allocate(static_cast<size_t>(-1) / sizeof(int) - 1); });
    if (failures) return 1;
    std::printf("every throw point keeps its kind and text\n");
    return 0;
}
