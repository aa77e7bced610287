// Sanitizer defaults for every program that loads the Objective-C runtime;
// only a TARVELIN_SANITIZE build links this in (through the stand-in).
//
// GCC's Objective-C runtime allocates class tables and method lists and keeps
// them for the life of the process where LeakSanitizer sees no pointer to
// them: those reports are suppressed by the runtime's library name, the
// allocation's first frame. Foundation keeps one object too that the
// dictionary class makes when first sent a message, with no pointer the
// checker sees, and the fast unwinder (which stops at libraries built without
// frame pointers) shows it with Foundation's frame alone: so that class
// and the pool's are sent their first message here, before main, with the
// checker looking away. Any other leak is reported, its stack cut short where
// it enters Foundation (ASAN_OPTIONS=fast_unwind_on_malloc=0 shows it whole;
// unwinding that way on every malloc made the sanitizer build's tests take
// 1.6 times as long).
#include <sanitizer/lsan_interface.h>

#include <initializer_list>

extern "C" {
// GCC's Objective-C runtime, as its objc/runtime.h and objc/message.h declare it
struct objc_class;
struct objc_selector;
objc_class* objc_getClass(const char* name);
objc_selector* sel_registerName(const char* name);
void (*objc_msg_lookup(void* receiver, objc_selector* selector))();
}

namespace {
// A class (and its superclasses) is sent +initialize when its first message
// is looked up.
__attribute__((constructor)) void initializeFoundationClassesUnchecked() {
    __lsan::ScopedDisabler unchecked;
    for (const char* name : {"NSAutoreleasePool", "NSDictionary"})
        if (objc_class* c = objc_getClass(name)) objc_msg_lookup(c, sel_registerName("class"));
}
}  // namespace

// Weak, so that a program may give its own.
extern "C" {
__attribute__((weak)) const char* __lsan_default_options() { return "print_suppressions=0"; }
__attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libobjc.so\n"; }
__attribute__((weak)) const char* __ubsan_default_options() { return "print_stacktrace=1"; }
}
