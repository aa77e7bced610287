// The stand-in's plug-in base class: port accessors made at run time from the
// selector's type, a port store, a serialized-value store, the attribute keys
// and the settings-view controller.
#import <Quartz/Quartz.h>

#import "PortStore.h"
#import "StandinRuntime.h"

#include <objc/runtime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

NSString* const QCPlugInAttributeNameKey = @"plugInName";
NSString* const QCPlugInAttributeDescriptionKey = @"plugInDescription";
NSString* const QCPortAttributeNameKey = @"portName";

namespace {

[[noreturn]] void fail(const char* what, SEL sel) {
    std::fprintf(stderr, "QCPlugIn (stand-in): %s: %s\n", what, sel_getName(sel));
    std::abort();
}

using tarvelin::standin::untypedIMP;

bool hasPrefix(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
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

// The accessor for a port selector and its method types, or nullptr when sel
// names no port or has a type a port cannot have.
IMP portAccessor(Class cls, SEL sel, std::string* types) {
    const char* name = sel_getName(sel);
    if (name == nullptr) return nullptr;
    if (hasPrefix(name, "setInput_")) fail("a node cannot write an input port", sel);
    const bool getter = hasPrefix(name, "input_") || hasPrefix(name, "output_");
    const bool setter = hasPrefix(name, "setOutput_");
    if (!getter && !setter) return nullptr;

    const std::string key = getter ? std::string(name) : std::string([setterKey(sel) UTF8String]);
    const std::string type = tarvelin::standin::portValueType(cls, key.c_str(), sel);
    if (type.empty()) return nullptr;  // untyped: not a port call
    if (getter) {
        *types = type + @encode(id) + @encode(SEL);
        if (type == @encode(BOOL)) return untypedIMP(portBool);
        if (type == @encode(double)) return untypedIMP(portDouble);
        if (type == @encode(uint64_t) || type == @encode(unsigned long long))
            return untypedIMP(portUInt64);
        if (type == @encode(id)) return untypedIMP(portObject);
        fail("port of a type the host does not carry", sel);
    }
    if (type != @encode(id)) return nullptr;
    *types = std::string(@encode(void)) + @encode(id) + @encode(SEL) + @encode(id);
    return untypedIMP(setPortObject);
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
    std::string types;
    IMP accessor = portAccessor(self, sel, &types);
    if (accessor != nullptr && class_addMethod(self, sel, accessor, types.c_str())) return YES;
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
