// The temporary files a fatal signal or an exit removes.
//
// A signal handler may call only async-signal-safe functions, so the
// registry is a fixed table of paths: a writer claims a slot for its
// temporary file and releases it once the file is renamed or removed; the
// handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT (and exit) unlink what is
// in the table, then the process dies by that signal. A signal that was
// ignored (nohup) or handled by someone else stays so. SIGPIPE and SIGXFSZ
// are ignored, so a closed pipe or the file-size limit fails a write.
#pragma once

#include <string>

namespace tarvelin::program::output {

// Installs the dispositions above, once; safe to call from any thread.
void installCleanup();

// The slot now holding `path`, or -1 when the table is full or the path is
// too long (that file is then not removed on a signal).
int claimTempSlot(const std::string& path);
void releaseTempSlot(int slot);

}  // namespace tarvelin::program::output
