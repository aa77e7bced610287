// Sanitizer defaults for every program that loads the Objective-C runtime;
// only a TARVELIN_SANITIZE build links this in (through the stand-in).
//
// GCC's Objective-C runtime and GNUstep Foundation allocate class tables,
// method lists and the objects a class makes in +initialize, and keep them
// for the life of the process where LeakSanitizer sees no pointer to them.
// Those reports are suppressed by the runtime's library name; full stacks on
// malloc let the checker see the runtime's frames, which the fast unwinder
// loses in libraries built without frame pointers. A leak whose stack stays
// in our code and Foundation is still reported.
//
// Weak, so that a program may give its own.
extern "C" {
__attribute__((weak)) const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
__attribute__((weak)) const char* __lsan_default_options() { return "print_suppressions=0"; }
__attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libobjc.so\n"; }
__attribute__((weak)) const char* __ubsan_default_options() { return "print_stacktrace=1"; }
}
