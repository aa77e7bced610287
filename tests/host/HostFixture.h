// A node driven through the stand-in host, and what the tests read back.
#pragma once

#import <StandinHost.h>
#import <tarvelin/host/tarvelinPlugIn+Core.h>

#include <gtest/gtest.h>

#include "support/CoreFrame.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace hosttest {

using tarvelin::Entry;
using tarvelin::Vertex;
using tarvelin::VertexList;

// The five input port values of one execution.
using Inputs = tarvelin::FrameInputs;

// delay 0.9 eases a new level to full length in one frame
const Inputs kGrow{.addLevel = true, .aperture = 1.5707963267948966, .delay = 0.9, .numDiv = 2};
const Inputs kHold{.aperture = 1.5707963267948966, .delay = 0.9, .numDiv = 2};

using tarvelin::testsupport::bitsOf;

// One published entry as the bits of its four floats; all ones where an
// entry is not four float numbers.
using EntryBits = std::array<uint32_t, 4>;

inline std::vector<EntryBits> contents(NSArray* snapshot) {
    std::vector<EntryBits> out;
    for (NSUInteger k = 0; k < [snapshot count]; ++k) {
        NSArray* entry = [snapshot objectAtIndex:k];
        EntryBits e{~0u, ~0u, ~0u, ~0u};
        if ([entry isKindOfClass:[NSArray class]] && [entry count] == 4) {
            for (NSUInteger c = 0; c < 4; ++c) {
                NSNumber* n = [entry objectAtIndex:c];
                if ([n isKindOfClass:[NSNumber class]] &&
                    std::strcmp([n objCType], @encode(float)) == 0)
                    e[c] = bitsOf([n floatValue]);
            }
        }
        out.push_back(e);
    }
    return out;
}

inline std::vector<EntryBits> contents(const VertexList& list) {
    std::vector<EntryBits> out;
    for (const Entry& e : list) out.push_back({bitsOf(e.x), bitsOf(e.y), bitsOf(e.z), bitsOf(e.w)});
    return out;
}

inline void setInputs(TVStandinHost* host, const Inputs& in) {
    [host setInputValue:[NSNumber numberWithBool:in.addLevel] forKey:@"input_addLevel"];
    [host setInputValue:[NSNumber numberWithBool:in.removeLevel] forKey:@"input_removeLevel"];
    [host setInputValue:[NSNumber numberWithDouble:in.aperture] forKey:@"input_aperture"];
    [host setInputValue:[NSNumber numberWithDouble:in.delay] forKey:@"input_delay"];
    [host setInputValue:[NSNumber numberWithUnsignedLongLong:in.numDiv] forKey:@"input_numDiv"];
}

class HostTest : public testing::Test {
protected:
    void SetUp() override {
        host = [[TVStandinHost alloc] initWithPlugInClass:[tarvelinPlugIn class]];
    }
    void TearDown() override { [host release]; }

    tarvelinPlugIn* node() const { return static_cast<tarvelinPlugIn*>([host plugIn]); }
    const tarvelin::tarvelinPlugIn& core() const { return [node() core]; }

    // One execution; returns what was published on output_struct.
    NSArray* execute(const Inputs& in, double time = 0.0, NSDictionary* arguments = nil) {
        setInputs(host, in);
        EXPECT_TRUE([host executeAtTime:time arguments:arguments]);
        return [host outputValueForKey:@"output_struct"];
    }

    // Starts, then executes `levels` times with add-level set.
    NSArray* startAndGrow(int levels, Inputs in = kGrow) {
        EXPECT_TRUE([host startExecution]);
        NSArray* out = nil;
        for (int k = 0; k < levels; ++k) out = execute(in);
        return out;
    }

    TVStandinHost* host = nil;
};

}  // namespace hosttest
