// The one Objective-C++ part of the program: the host's side of the node,
// see PluginEngine.h. Manual retain/release; no Objective-C exception may be
// raised here (GCC's Objective-C++ cannot unwind through these frames), so
// every published value is checked before it is indexed.
#import <StandinHost.h>
#import <StandinRuntime.h>
#import <tarvelin/host/tarvelinPlugIn+Core.h>
#import <tarvelin/host/tarvelinPlugIn.h>

#include "engine/PluginEngine.h"

#include <objc/runtime.h>
#include <tarvelin/core/Ports.h>

#include <cstring>

// Outside our namespace, where the name means the Objective-C class (inside
// it, tarvelin::tarvelinPlugIn is the core's C++ class).
static Class plugInClass() { return [tarvelinPlugIn class]; }

namespace tarvelin::program {
namespace {

std::string str(NSString* s) {
    return s != nil && [s isKindOfClass:[NSString class]] ? std::string([s UTF8String])
                                                          : std::string();
}

// What a port carries, told by the type its accessors were declared with.
std::string portType(Class cls, const char* key) {
    const std::string type = standin::portValueType(cls, key);
    if (type.empty()) return "unknown";
    switch (type[0]) {
        case 'C':
        case 'c':
        case 'B':
            return "Boolean";
        case 'd':
            return "Number (double)";
        case 'Q':
            return "Index (unsigned 64-bit)";
        case 'L':
            return sizeof(unsigned long) == 8 ? "Index (unsigned 64-bit)"
                                              : "Index (unsigned 32-bit)";
        case '@':
            return "Structure";
        default:
            return "other (" + type + ")";
    }
}

using standin::typedIMP;

// An input's value as the host sets it on its port.
NSNumber* portValue(const Port& port, const Inputs& in) {
    switch (port.kind) {
        case PortKind::boolean:
            return [NSNumber numberWithBool:in.*port.flag ? YES : NO];
        case PortKind::real:
            return [NSNumber numberWithDouble:in.*port.real];
        case PortKind::count:
            return [NSNumber numberWithUnsignedLongLong:in.*port.count];
        case PortKind::structure:
            break;
    }
    return nil;
}

// Checks and reads one published entry. A list holds up to 1.6 million
// entries of one or two concrete classes, so the kind test and the method
// lookups are made once per class, not once per object.
class EntryReader {
public:
    bool read(id e, Entry* out) {
        if (e == nil) return false;
        Class c = object_getClass(e);
        if (c != arrayClass_) {
            if (![e isKindOfClass:[NSArray class]]) return false;
            arrayClass_ = c;
            count_ = typedIMP<CountFn>([e methodForSelector:@selector(count)]);
            const SEL getObjects = @selector(getObjects:range:);
            getObjects_ = typedIMP<GetObjectsFn>([e methodForSelector:getObjects]);
        }
        if (count_(e, @selector(count)) != 4) return false;
        id v[4];
        getObjects_(e, @selector(getObjects:range:), v, NSMakeRange(0, 4));
        return number(v[0], &out->x) && number(v[1], &out->y) && number(v[2], &out->z) &&
               number(v[3], &out->w);
    }

private:
    using CountFn = NSUInteger (*)(id, SEL);
    using GetObjectsFn = void (*)(id, SEL, id*, NSRange);
    using FloatFn = float (*)(id, SEL);

    bool number(id x, float* out) {
        if (x == nil) return false;
        Class c = object_getClass(x);
        if (c != numberClass_) {
            if (![x isKindOfClass:[NSNumber class]]) return false;
            numberClass_ = c;
            floatValue_ = typedIMP<FloatFn>([x methodForSelector:@selector(floatValue)]);
        }
        *out = floatValue_(x, @selector(floatValue));
        return true;
    }

    Class arrayClass_ = Nil;
    CountFn count_ = nullptr;
    GetObjectsFn getObjects_ = nullptr;
    Class numberClass_ = Nil;
    FloatFn floatValue_ = nullptr;
};

}  // namespace

PatchInfo describePatch() {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    Class cls = plugInClass();
    PatchInfo info;
    NSDictionary* attributes = [cls attributes];
    info.name = str([attributes objectForKey:QCPlugInAttributeNameKey]);
    info.description = str([attributes objectForKey:QCPlugInAttributeDescriptionKey]);
    info.executionMode = static_cast<long>([cls executionMode]);
    info.timeMode = static_cast<long>([cls timeMode]);
    info.hasSettingsKeys = [cls plugInKeys] != nil;
    // every port the patch may have; the class says which it has
    for (const Port& declared : kPorts) {
        const char* key = declared.key;
        NSDictionary* port =
            [cls attributesForPropertyPortWithKey:[NSString stringWithUTF8String:key]];
        if (port == nil) continue;
        PortInfo p;
        p.key = key;
        p.direction = declared.kind == PortKind::structure ? "output" : "input";
        p.type = portType(cls, key);
        p.displayName = str([port objectForKey:QCPortAttributeNameKey]);
        info.ports.push_back(p);
    }
    [pool drain];
    return info;
}

struct PluginEngine::Impl {
    TVStandinHost* host = nil;
    id node = nil;  // the host's node (the host owns it), for its host form's clock
    NSString* keys[kInputPortCount] = {};  // the input ports' keys, made once
    id first = nil;        // the first entry of the last snapshot, retained for identity
    NSUInteger count = 0;  // the last snapshot's entry count
    bool published = false;
    Snapshot snapshot;
    bool same = false;
    uint64_t executions = 0;
    std::string error;
    TimeSpent times;
};

PluginEngine::PluginEngine() : impl_(new Impl) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    // as the host does: ask the class before it makes a node
    [plugInClass() attributes];
    impl_->host = [[TVStandinHost alloc] initWithPlugInClass:plugInClass()];
    impl_->node = [impl_->host plugIn];
    for (std::size_t k = 0; k < kInputPortCount; ++k)
        impl_->keys[k] = [[NSString alloc] initWithUTF8String:kPorts[k].key];
    [pool drain];
}

PluginEngine::~PluginEngine() {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [impl_->first release];
    [impl_->host release];
    for (NSString* key : impl_->keys) [key release];
    [pool drain];
}

bool PluginEngine::start() {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    const bool ok = [impl_->host startExecution];
    [pool drain];
    return ok;
}

void PluginEngine::enable() {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [impl_->host enableExecution];
    [pool drain];
}

void PluginEngine::disable() {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [impl_->host disableExecution];
    [pool drain];
}

void PluginEngine::stop() {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [impl_->host stopExecution];
    [pool drain];
}

bool PluginEngine::execute(const Inputs& in) {
    Impl& d = *impl_;
    d.times = TimeSpent{};
    // the host's own part: the execution's pool and its five input ports
    Stopwatch clock;
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    TVStandinHost* host = d.host;
    for (std::size_t k = 0; k < kInputPortCount; ++k)
        [host setInputValue:portValue(kPorts[k], in) forKey:d.keys[k]];
    // a host frame rate of 60: time only has to increase
    const double time = static_cast<double>(d.executions) / 60.0;
    ++d.executions;
    // the node's own clock of its host form, within the execution
    const double hostFormBefore = [d.node hostFormSeconds];
    clock.lap(&d.times.ports);
    const bool ok = [host executeAtTime:time arguments:nil];
    double execution = 0;
    clock.lap(&execution);
    d.times.hostForm = [d.node hostFormSeconds] - hostFormBefore;
    d.times.node = execution - d.times.hostForm;
    id out = [host outputValueForKey:@"output_struct"];

    d.error.clear();
    bool good = ok;
    if (!ok) d.error = "execute:atTime:withArguments: returned NO";
    if (good && (out == nil || ![out isKindOfClass:[NSArray class]])) {
        d.error =
            out == nil ? "nothing was published on output_struct" : "output_struct is not an array";
        good = false;
        out = nil;
    }
    NSArray* snap = out;
    const NSUInteger n = snap != nil ? [snap count] : 0;
    id first = n > 0 ? [snap objectAtIndex:0] : nil;

    // The entries are shared while the node does not regenerate: nothing to
    // read again. The retained first entry cannot be freed, so an entry made
    // since cannot have its address.
    const bool same = good && d.published && d.count == n && first == d.first;
    if (!same && good) {
        d.snapshot.clear();
        d.snapshot.reserve(n);
        std::vector<id> now(n);
        if (n > 0) [snap getObjects:now.data() range:NSMakeRange(0, n)];
        EntryReader reader;
        for (NSUInteger k = 0; k < n; ++k) {
            Entry entry;
            if (!reader.read(now[k], &entry)) {
                d.error = "entry " + std::to_string(k) + " of output_struct is not four numbers";
                good = false;
                break;
            }
            d.snapshot.push_back(entry);
        }
    }
    if (!good) d.snapshot.clear();
    d.same = same;
    [first retain];
    [d.first release];
    d.first = good ? first : nil;
    if (!good) [first release];
    d.count = good ? n : 0;
    d.published = good;
    // read whole: the host lets go of it, so only the node holds the entries
    [host releaseOutputValueForKey:@"output_struct"];
    clock.lap(&d.times.reading);
    [pool drain];
    clock.lap(&d.times.ports);
    return good;
}

ListView PluginEngine::snapshot() const { return impl_->snapshot; }
bool PluginEngine::sameEntries() const { return impl_->same; }
int32_t PluginEngine::levels() const { return [impl_->node core].currLevels; }
uint64_t PluginEngine::executions() const { return impl_->executions; }
const std::string& PluginEngine::error() const { return impl_->error; }
TimeSpent PluginEngine::lastTimes() const { return impl_->times; }

}  // namespace tarvelin::program
