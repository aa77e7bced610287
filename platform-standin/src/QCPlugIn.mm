// The stand-in's plug-in base class: port accessors made at run time from the
// selector's type, a port store, a serialized-value store, the attribute keys
// and the settings-view controller.
#import <Quartz/Quartz.h>

#import "PortStore.h"

#include <objc/runtime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

NSString* const QCPlugInAttributeNameKey = @"plugInName";
NSString* const QCPlugInAttributeDescriptionKey = @"plugInDescription";
NSString* const QCPortAttributeNameKey = @"portName";

namespace {

[[noreturn]] void fail(const char* what, SEL sel) {
    std::fprintf(stderr, "QCPlugIn (stand-in): %s: %s\n", what, sel_getName(sel));
    std::abort();
}

bool hasPrefix(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// A type code without its qualifiers (const, in, out, ...).
const char* bareType(const char* type) {
    while (*type != '\0' && std::strchr("rnNoORV", *type) != nullptr) ++type;
    return type;
}

bool isType(const char* type, const char* encoding) {
    return std::strcmp(bareType(type), encoding) == 0;
}

NSString* getterKey(SEL cmd) { return [NSString stringWithUTF8String:sel_getName(cmd)]; }

// "setOutput_struct:" -> "output_struct"
NSString* setterKey(SEL cmd) {
    const char* name = sel_getName(cmd) + 3;
    NSString* rest = [NSString stringWithUTF8String:name];
    rest = [rest substringToIndex:[rest length] - 1];
    return [[[rest substringToIndex:1] lowercaseString]
        stringByAppendingString:[rest substringFromIndex:1]];
}

// A scalar port holds an NSNumber, or nothing before the host sets it.
NSNumber* portNumber(QCPlugIn* self, SEL cmd) {
    id value = [self standinPortValueForKey:getterKey(cmd)];
    if (value != nil && ![value isKindOfClass:[NSNumber class]])
        fail("scalar port holds no number", cmd);
    return value;
}

// Each test guards nil explicitly: a message to nil yields no defined
// floating-point result with this runtime.
BOOL portBool(QCPlugIn* self, SEL cmd) {
    NSNumber* n = portNumber(self, cmd);
    return n != nil ? [n boolValue] : NO;
}

double portDouble(QCPlugIn* self, SEL cmd) {
    NSNumber* n = portNumber(self, cmd);
    return n != nil ? [n doubleValue] : 0.0;
}

unsigned long long portUInt64(QCPlugIn* self, SEL cmd) {
    NSNumber* n = portNumber(self, cmd);
    return n != nil ? [n unsignedLongLongValue] : 0ULL;
}

id portObject(QCPlugIn* self, SEL cmd) { return [self standinPortValueForKey:getterKey(cmd)]; }

void setPortObject(QCPlugIn* self, SEL cmd, id value) {
    [self standinSetPortValue:value forKey:setterKey(cmd)];
}

// Accessors are stored untyped; the runtime calls them with their own types.
template <typename F>
IMP asIMP(F f) {
    return reinterpret_cast<IMP>(reinterpret_cast<void (*)()>(f));
}

// The accessor for a port selector, or nullptr when sel names no port or has
// a type a port cannot have.
IMP portAccessor(SEL sel) {
    const char* name = sel_getName(sel);
    const char* types = sel_getTypeEncoding(sel);
    if (name == nullptr || types == nullptr) return nullptr;  // untyped: not a port call

    if (hasPrefix(name, "setInput_")) fail("a node cannot write an input port", sel);
    const bool getter = hasPrefix(name, "input_") || hasPrefix(name, "output_");
    const bool setter = hasPrefix(name, "setOutput_");
    if (!getter && !setter) return nullptr;

    NSMethodSignature* sig = [NSMethodSignature signatureWithObjCTypes:types];
    const char* ret = [sig methodReturnType];
    if (getter && [sig numberOfArguments] == 2) {
        if (isType(ret, @encode(BOOL))) return asIMP(portBool);
        if (isType(ret, @encode(double))) return asIMP(portDouble);
        if (isType(ret, @encode(uint64_t)) || isType(ret, @encode(unsigned long long)))
            return asIMP(portUInt64);
        if (isType(ret, @encode(id))) return asIMP(portObject);
        fail("port of a type the host does not carry", sel);
    }
    if (setter && [sig numberOfArguments] == 3 && isType(ret, @encode(void)) &&
        isType([sig getArgumentTypeAtIndex:2], @encode(id)))
        return asIMP(setPortObject);
    return nullptr;
}

}  // namespace

@implementation QCPlugIn

- (instancetype)init {
    if ((self = [super init]) != nil) {
        ports_ = [[NSMutableDictionary alloc] init];
        serialized_ = [[NSMutableDictionary alloc] init];
    }
    return self;
}

- (void)dealloc {
    [ports_ release];
    [serialized_ release];
    [super dealloc];
}

- (void)finalize {
    [super finalize];
}

+ (BOOL)resolveInstanceMethod:(SEL)sel {
    IMP accessor = portAccessor(sel);
    if (accessor != nullptr && class_addMethod(self, sel, accessor, sel_getTypeEncoding(sel)))
        return YES;
    return [super resolveInstanceMethod:sel];
}

- (id)serializedValueForKey:(NSString*)key {
    return key != nil ? [serialized_ objectForKey:key] : nil;
}

- (void)setSerializedValue:(id)serializedValue forKey:(NSString*)key {
    if (key == nil) return;
    if (serializedValue != nil)
        [serialized_ setObject:serializedValue forKey:key];
    else
        [serialized_ removeObjectForKey:key];
}

@end

@implementation QCPlugIn (StandinPortStore)

- (void)standinSetPortValue:(id)value forKey:(NSString*)key {
    if (value != nil)
        [ports_ setObject:value forKey:key];
    else
        [ports_ removeObjectForKey:key];
}

- (id)standinPortValueForKey:(NSString*)key {
    return [ports_ objectForKey:key];
}

@end

@implementation QCPlugInViewController

- (instancetype)initWithPlugIn:(QCPlugIn*)plugIn viewNibName:(NSString*)name {
    if ((self = [super init]) != nil) {
        plugIn_ = [plugIn retain];
        viewNibName_ = [name copy];
    }
    return self;
}

- (void)dealloc {
    [plugIn_ release];
    [viewNibName_ release];
    [super dealloc];
}

- (QCPlugIn*)plugIn {
    return plugIn_;
}

- (NSString*)viewNibName {
    return viewNibName_;
}

@end
