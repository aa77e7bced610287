// The program's exit statuses and its way out on an error: one line on
// standard error, "tarvelin: " and the message.
#pragma once

#include <string>

namespace tarvelin::program {

constexpr int kFailed = 1;  // an output could not be written or the node misbehaved
constexpr int kUsage = 2;   // bad command line or bad timeline: nothing run, nothing written

[[noreturn]] void die(int status, const std::string& message);

// A failure that does not stop the rest (an output whose reader went away):
// said now, as die says it, and the program ends with kFailed once the other
// outputs are written.
void failLater(const std::string& message);

// The status a command ends with once standard output is flushed: `status`,
// or kFailed with the reason on standard error when standard output could not
// be written whole (a full disk, a closed stream), or after a failLater.
int flushedStatus(int status);

}  // namespace tarvelin::program
