// A timeline file read whole and checked, for every command that plays one:
// the file ('-': standard input) read through the bounded reader
// (readTimelineFile, at most kTimelineLimit bytes) and parsed, or the end of
// the program with exit status 2 (cli/Fail.h) when it cannot be read or a line
// is bad ("FILE:LINE: what is wrong").
#pragma once

#include <tarvelin/timeline/FileReader.h>
#include <tarvelin/timeline/Timeline.h>

#include <string>

namespace tarvelin::program {

Timeline loadTimeline(const std::string& file);

}  // namespace tarvelin::program
