// What happens when an exception is never caught. libstdc++'s default handler
// prints the exception's type name to the console first, and for that links
// its whole name demangler and printf, about a sixth of Update.exe. A GUI
// program has no console to print to, so this one ends the process at once,
// which is all the default does here too.
#include <cstdlib>
#include <exception>

#if defined(__GLIBCXX__)
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
