// Opening a name that is written in place, as a stream: a character or block
// device, a FIFO (waiting for its reader, and saying so), or a socket (one
// of our own standard streams, or a listening Unix socket to connect to).
#pragma once

#include <sys/stat.h>

#include <string>

namespace tarvelin::program::output {

// A descriptor open for writing on `path`, whose stat is `st`; -1 with errno
// set. A FIFO with no reader yet says "tarvelin: waiting for a reader of
// PATH" on standard error first, after standard output's buffer is flushed.
int openStream(const std::string& path, const struct stat& st);

}  // namespace tarvelin::program::output
