/*
 * Forks and executes the program, then follows it through a pipe and its process id. Settings for
 * the child's environment and file limit must come before the start, since they are applied
 * between fork and exec. Output is then taken in order, the first line or port before the rest,
 * with bytes read too far kept in a shared buffer. Once the exit is collected the id is reset to
 * -1, so the destructor does not kill or wait for it again.
 */
#include "LiveProcess.h"

#include "support/Files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace tarvelin::program::live::harness {

using namespace std::chrono_literals;

void LiveProcess::giveBackFreedMemoryAtOnce() {
    env_ = {{"MIMALLOC_RESET_DELAY", "0"}, {"MIMALLOC_SEGMENT_DECOMMIT_DELAY", "0"}};
}

bool LiveProcess::start(const std::vector<std::string>& args, const std::string& folder) {
    errPath_ = folder + "/stderr.txt";
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both copies are made before close_range, which closes the original descriptors.
        dup2(out[1], 1);
        dup2(err, 2);
        // nothing else of this process's: a page's socket or a pipe of a
        // server started at the same time, held by this one, would stay open
        close_range(3, ~0u, 0);
        // 0 leaves the inherited limit. Soft and hard limits are set alike, so an unprivileged
        // program cannot raise its own again; status 126 tells this failure from a failed exec,
        // 127.
        if (files_ != 0) {
            const rlimit limit{files_, files_};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        for (const auto& [name, value] : env_) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(TARVELIN_EXE), const_cast<char*>("live")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TARVELIN_EXE, argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    // With the parent's write end open, reading would never meet the end of output after the child
    // exits.
    close(out[1]);
    out_ = out[0];
    // True means only that the fork worked; a failed exec shows later, as exit status 127.
    return pid_ > 0;
}

std::string LiveProcess::firstLine(std::chrono::milliseconds within) {
    std::string& line = read_;
    const auto end = std::chrono::steady_clock::now() + within;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
        char c[256];
        const ssize_t n = read(out_, c, sizeof c);
        // Output that ended without a newline is returned as it is and stays in the buffer.
        if (n <= 0) return line;
        line.append(c, static_cast<std::size_t>(n));
    }
    const std::string first = line.substr(0, line.find('\n'));
    // The newline goes too: from "a\nbc", "a" is returned and "bc" is left for rest().
    line.erase(0, first.size() + 1);
    return first;
}

std::string LiveProcess::rest(std::chrono::milliseconds within) {
    std::string text = std::move(read_);
    read_.clear();
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char c[4096];
        const ssize_t n = read(out_, c, sizeof c);
        if (n <= 0) break;
        text.append(c, static_cast<std::size_t>(n));
    }
    return text;
}

uint16_t LiveProcess::port() {
    // a long --play timeline is read and checked whole before the address
    // comes, which under the sanitizer on a loaded machine took over 20 s
    const std::string line = firstLine(60s);
    const std::string head = "tarvelin live: http://127.0.0.1:";
    if (line.rfind(head, 0) != 0) return 0;
    return static_cast<uint16_t>(std::atoi(line.c_str() + head.size()));
}

int LiveProcess::wait(std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    int status = 0;
    // WNOHANG gives 0 while the child runs, so the exit is noticed within about 10 ms.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    // Death by a signal gives -1 as well, the same as running out of time.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives the program's own status only if it handles the signal and exits. The child must not have
// been waited for yet, as kill with -1 addresses every process it may signal.
int LiveProcess::terminate(int signal) {
    kill(pid_, signal);
    return wait();
}

std::string LiveProcess::err() const { return testsupport::slurp(errPath_); }

LiveProcess::~LiveProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
}

}  // namespace tarvelin::program::live::harness
