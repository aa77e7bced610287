// The runtime questions of StandinRuntime.h.
#import "StandinRuntime.h"

#include <objc/runtime.h>

#include <cctype>
#include <cstring>

namespace tarvelin::standin {
namespace {

// The leading type code of an encoding, without qualifiers, offsets or an
// object's class name ("@\"NSArray\"" is "@").
std::string typeCode(const char* type) {
    if (type == nullptr) return std::string();
    type = bareType(type);
    if (*type == '@') return "@";
    const char* end = type;
    while (*end != '\0' && *end != ',' && !std::isdigit(static_cast<unsigned char>(*end))) ++end;
    return std::string(type, end);
}

// The value in an accessor's method types: a getter's return type, or the
// one argument of a setter that returns nothing.
std::string accessorValueType(const char* types, bool setter) {
    if (types == nullptr) return std::string();
    if (!setter) return typeCode(types);
    NSMethodSignature* sig = [NSMethodSignature signatureWithObjCTypes:types];
    if ([sig numberOfArguments] != 3 || typeCode([sig methodReturnType]) != "v")
        return std::string();
    return typeCode([sig getArgumentTypeAtIndex:2]);
}

#if defined(__GNU_LIBOBJC__)
// The method types that compiled code registered with the selector `name`,
// or null when no code, or code with several types, registered it. (Not the
// class's method: asking a class for one it lacks runs
// +resolveInstanceMethod:, which asks here.)
const char* registeredTypes(const char* name) {
    SEL typed = sel_getTypedSelector(name);
    return typed != nullptr ? sel_getTypeEncoding(typed) : nullptr;
}
#endif

}  // namespace

const char* bareType(const char* type) {
    while (*type != '\0' && std::strchr("rnNoORV", *type) != nullptr) ++type;
    return type;
}

std::string portValueType(Class cls, const char* key, SEL sent) {
    if (cls == Nil || key == nullptr || *key == '\0') return std::string();
    // property metadata: "T<type>,<attributes>"
    objc_property_t property = class_getProperty(cls, key);
    const char* attributes = property != nullptr ? property_getAttributes(property) : nullptr;
    if (attributes != nullptr && attributes[0] == 'T') return typeCode(attributes + 1);

#if defined(__GNU_LIBOBJC__)
    std::string type;
    if (sent != nullptr) {
        const char* name = sel_getName(sent);
        const std::size_t n = std::strlen(name);
        type = accessorValueType(sel_getTypeEncoding(sent), n > 0 && name[n - 1] == ':');
    }
    if (type.empty()) type = accessorValueType(registeredTypes(key), false);
    if (type.empty()) {
        // "output_struct" -> "setOutput_struct:"
        std::string setter = std::string("set") + key + ":";
        setter[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(setter[3])));
        type = accessorValueType(registeredTypes(setter.c_str()), true);
    }
    return type;
#else
    (void)sent;
    return std::string();
#endif
}

}  // namespace tarvelin::standin
