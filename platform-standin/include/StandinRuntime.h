// What the stand-in and the program's driver ask of the Objective-C runtime,
// in one place: the type a port carries, a type code without its
// qualifiers, and method implementations stored and called untyped. Not
// product.
#pragma once

#import <Foundation/Foundation.h>

#include <string>

namespace tarvelin::standin {

// The type code of what the port `key` of cls carries ("C", "d", "Q", "@",
// ...), qualifiers and offsets left out, or "" when nothing declares it: the
// property's type where the runtime keeps property metadata; else, from the
// types that compiled code registers with the selectors it sends, those of
// `sent` (the getter or setter being sent, if any), of the getter `key`, or
// of its setter (an output whose getter no code calls is known only by its
// setter). The GCC runtime keeps no property metadata for its ABI. The only
// place that asks the runtime for a selector's types.
std::string portValueType(Class cls, const char* key, SEL sent = nullptr);

// A type code without its qualifiers (const, in, out, ...).
const char* bareType(const char* type);

// A function stored as an untyped method implementation, and an
// implementation called with its own signature; both through void (*)() so
// that the compiler accepts the change of type.
template <typename F>
IMP untypedIMP(F f) {
    return reinterpret_cast<IMP>(reinterpret_cast<void (*)()>(f));
}

template <typename Fn>
Fn typedIMP(IMP imp) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(imp));
}

}  // namespace tarvelin::standin
