// Exports of a snapshot, written through writeWhole (output/Output.h).
//
// CSV is a header "x,y,z,w" and one entry a line, each number in the
// shortest form that reads back to the same float. OBJ has one `v` per
// distinct point (bitwise, -0 as +0) and one `l` element per segment.
#pragma once

#include <tarvelin/core/Snapshot.h>
#include "output/Output.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace tarvelin::program {

bool writeCsv(std::FILE* out, const Snapshot& s);
// Reads what writeCsv writes; false with a message naming the line otherwise.
bool readCsv(std::string_view text, Snapshot* out, std::string* error);

bool writeObj(std::FILE* out, const Snapshot& s);

}  // namespace tarvelin::program
