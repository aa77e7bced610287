// Exports of a snapshot and the whole-or-nothing file writer.
//
// writeWhole runs `body` on a new file next to `path` (same folder, hidden
// temporary name) and renames it to `path` only when the body and every write
// succeeded; otherwise the temporary file is removed and `path` is left as it
// was. CSV is a header "x,y,z,w" and one entry a line, each number in the
// shortest form that reads back to the same float. OBJ has one `v` per
// distinct point (bitwise, -0 as +0) and one `l` element per segment.
#pragma once

#include "Snapshot.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace tarvelin::program {

bool writeWhole(const std::string& path, const std::function<bool(std::FILE*)>& body,
                std::string* error);

bool writeCsv(std::FILE* out, const Snapshot& s);
// Reads what writeCsv writes; false with a message naming the line otherwise.
bool readCsv(std::string_view text, Snapshot* out, std::string* error);

bool writeObj(std::FILE* out, const Snapshot& s);

}  // namespace tarvelin::program
