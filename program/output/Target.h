// What a path names for the writer, and so how it is written (Output.h gives
// the rules): a file replaced by a renamed temporary file, a file written in
// place, a stream (device, FIFO, socket) or a descriptor this process holds.
#pragma once

#include "output/Output.h"

#include <sys/stat.h>

#include <string>

namespace tarvelin::program::output {

enum class Way {
    replace,      // a temporary file renamed over it
    inPlaceFile,  // a regular file truncated and rewritten (hard links, a closed folder)
    stream,       // a device, FIFO or socket, opened by its name
    held,         // a descriptor the process holds
};

struct Target {
    Way way = Way::replace;
    bool exists = false;
    std::string path;  // where a file is written: the path, or the end of its links
    struct stat st {};
    int fd = -1;  // the held descriptor
};

// What `path` names, through its links unless `names` is Names::own; false
// with "PATH: reason" when it cannot be written at all.
bool resolve(const std::string& path, Names names, Target* t, std::string* error);

}  // namespace tarvelin::program::output
