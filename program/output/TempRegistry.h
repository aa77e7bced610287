// The temporary files a fatal signal or an exit removes.
//
// A signal handler may call only async-signal-safe functions, so the
// registry is a fixed table of paths. A writer claims a slot for its
// temporary file's name before the file is made (its thread blocking the
// fatal signals meanwhile) and releases it once the file is renamed or
// removed. The handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT first stop any
// new file being made, wait for those being made, unlink what is in the
// table, then the process dies by that signal (exit sweeps the table too).
// A signal that was ignored (nohup) or handled by someone else stays so.
// SIGPIPE and SIGXFSZ are ignored, so a closed pipe or the file-size limit
// fails a write.
#pragma once

#include <string>

namespace tarvelin::program::output {

// Installs the dispositions above, once; safe to call from any thread.
void installCleanup();

// Makes the file `path` with `make` (which returns a descriptor, or -1 with
// errno set), its name in the table before it exists, so that no signal
// finds it made and unlisted; *slot is the slot to release, or -1 when the
// table is full or the path too long (that file is then not removed on a
// signal). Once a fatal signal is being handled no file is made: the thread
// waits for the end the handler gives the process.
int makeListed(const std::string& path, int (*make)(const char* path), int* slot);
void releaseTempSlot(int slot);

}  // namespace tarvelin::program::output
