// `tarvelin live` as a child process of the test: started with its standard
// output on a pipe (the first line names the port) and its standard error in
// a file of the test's folder; every wait bounded, killed if still running
// when the object goes.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvelin::program::live::harness {

class LiveProcess {
public:
    LiveProcess() = default;
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;
    ~LiveProcess();

    // The child's limit of open files (RLIMIT_NOFILE), when set before start.
    void limitFiles(rlim_t files) { files_ = files; }
    // Before start, for a test of resident memory: the allocator gives freed
    // memory back to the system at once rather than after a delay, which
    // otherwise leaves up to 30 MiB already let go in the resident figure, more
    // or less by chance; the figure is then what the server holds.
    void giveBackFreedMemoryAtOnce();

    // `tarvelin live ARGS...`, its standard error in FOLDER/stderr.txt.
    bool start(const std::vector<std::string>& args, const std::string& folder);

    // The first line of standard output, or "" when none comes in time.
    std::string firstLine(std::chrono::milliseconds within = std::chrono::seconds(20));
    // What standard output holds after the first line, to its end (once the
    // program has ended), or what came within the bound.
    std::string rest(std::chrono::milliseconds within = std::chrono::seconds(15));
    // The port of "tarvelin live: http://127.0.0.1:PORT/", or 0.
    uint16_t port();

    // Waits for the exit (killing it after `within`); its status, -1 if killed.
    int wait(std::chrono::milliseconds within = std::chrono::seconds(15));
    int terminate(int signal = SIGTERM);

    pid_t pid() const { return pid_; }
    std::string err() const;

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string errPath_;
    std::string read_;  // read from standard output, not yet taken
    rlim_t files_ = 0;
    std::vector<std::pair<std::string, std::string>> env_;
};

}  // namespace tarvelin::program::live::harness
