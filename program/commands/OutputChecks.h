// Checks made before a run so that an output that cannot be written is
// reported before the run, not after it. Each ends the program (exit status
// 1, see cli/Fail.h) when the check fails.
//
// - checkWritable: "" and "-" pass; a file must not be a folder and its
//   folder must exist and be writable; a folder must be one and writable if
//   it exists, or have a writable parent.
// - makeFolder: makes the folder, or accepts a folder that is there.
#pragma once

#include <string>

namespace tarvelin::program {

void checkWritable(const std::string& path, bool folder);
void makeFolder(const std::string& dir);

}  // namespace tarvelin::program
