// Following a path's symbolic links to the name a write reaches, and this
// process's descriptor links (/dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N,
// /proc/thread-self/fd/N), which are written through the descriptor held
// rather than followed.
#pragma once

#include <string>

namespace tarvelin::program::output {

// The descriptor N when `path` is one of this process's descriptor links
// (/proc/PID/fd/N or /proc/PID/task/TID/fd/N, however reached), else -1.
int heldDescriptor(const std::string& path);

// Follows the links that end `*path` to the first name that is not one,
// which may not exist (a dangling link). A descriptor link of this process
// stops the walk with *held set (when held is given). False with *err set
// (ELOOP after 40 links).
bool followLinks(std::string* path, int* err, int* held = nullptr);

}  // namespace tarvelin::program::output
