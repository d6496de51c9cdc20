// The end of a program whose error escaped every handler. The library's
// default prints the error's type name, which pulls a whole demangler into
// the executable for a message no one of a windowless program would see.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
