// The program's exit statuses and its way out on an error: one line on
// standard error, "tarvelin: " and the message.
#pragma once

#include <string>

namespace tarvelin::program {

constexpr int kFailed = 1;  // an output could not be written or the node misbehaved
constexpr int kUsage = 2;   // bad command line or bad timeline: nothing run, nothing written

[[noreturn]] void die(int status, const std::string& message);

}  // namespace tarvelin::program
