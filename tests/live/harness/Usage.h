// What a process uses, read from /proc: its resident memory and CPU time.
#pragma once

#include <sys/types.h>

namespace tarvelin::program::live::harness {

// A process's resident memory in KiB (VmRSS), or -1.
long residentKiB(pid_t pid);
// The CPU time a process has used, user and system, in seconds.
double cpuSeconds(pid_t pid);

}  // namespace tarvelin::program::live::harness
