// End to end: what a run leaves when one of its outputs cannot be written
// (a full filesystem, the file-size limit) or a signal ends it early.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tarvelin::program {
namespace {

std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int k = 0; k < times; ++k) text += line;
    return text;
}

// Every file under `sub` of the test's folder, by its path there, with what
// it holds: a leftover temporary file shows as a name of its own.
std::map<std::string, std::string> contents(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            out[std::filesystem::relative(it->path(), root).string()] = slurp(it->path().string());
    return out;
}

bool anyTemporary(const std::map<std::string, std::string>& files) {
    return std::any_of(files.begin(), files.end(),
                       [](const auto& f) { return f.first.find(".tmp-") != std::string::npos; });
}

// A small tmpfs of our own in the test's folder, filled to the last byte, so
// that a file can still be made there but nothing written into it; unmounted
// when the case ends.
class FullFilesystem {
public:
    explicit FullFilesystem(const std::string& at) : at_(at) {
        if (mkdir(at.c_str(), 0755) != 0) return;
        if (mount("tarvelin-test", at.c_str(), "tmpfs", 0, "size=256k") != 0) {
            why_ = std::strerror(errno);
            return;
        }
        mounted_ = true;
        const int fd = open((at + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'x');
        while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
        }
        while (fd >= 0 && write(fd, block.data(), 1) > 0) {
        }
        if (fd >= 0) close(fd);
    }
    ~FullFilesystem() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
        rmdir(at_.c_str());
    }
    FullFilesystem(const FullFilesystem&) = delete;
    FullFilesystem& operator=(const FullFilesystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    std::string at_, why_;
    bool mounted_ = false;
};

// The arguments with FAIL/ and OUT/ replaced by the folders they go to.
std::vector<std::string> placed(const std::vector<std::string>& args, const std::string& fail) {
    std::vector<std::string> out;
    for (std::string a : args) {
        if (a.rfind("FAIL/", 0) == 0) a = fail + a.substr(4);
        if (a.rfind("OUT/", 0) == 0) a = "out" + a.substr(3);
        out.push_back(a);
    }
    return out;
}

// One output fails, written first; the others after it are written all the
// same, current, not left as an earlier run's. Each case names the outputs
// the issue met: the PNG before the SVG, CSV and GLB, the CSV before the OBJ
// and GLB, the trace before the CSV, the frames folder before the rest. The
// failing output goes to a full filesystem, or past the file-size limit
// (set to the largest output that should be written, in a run where
// everything is: the failing one is larger).
TEST_F(Program, EveryOutputIsWrittenWhenOneFails) {
    spit(dir + "/grown.tl", repeated("1 0 0.5 1 3\n", 8));
    spit(dir + "/six.tl", repeated("1 0 0.5 1 3\n", 6));
    // many executions of a small tree: a long trace, a short CSV
    spit(dir + "/long.tl", repeated("1 0 0.5 1 3\n", 3) + repeated("0 0 0.5 1 3\n", 6000));
    spit(dir + "/earlier.tl", repeated("1 0 0.5 1 3\n", 5));
    struct Case {
        const char* what;
        std::vector<std::string> args;  // FAIL/: the failing output's folder
        std::string failed;             // the file the failure is said of, the folder's name cut
    };
    const Case cases[] = {
        {"a PNG before the SVG, CSV and GLB",
         {"play", "grown.tl", "--png", "FAIL/t.png", "--svg", "OUT/t.svg", "--csv", "OUT/t.csv",
          "--glb", "OUT/t.glb", "--size", "2000"},
         "/t.png"},
        {"a CSV before the OBJ and GLB",
         {"play", "grown.tl", "--csv", "FAIL/t.csv", "--obj", "OUT/t.obj", "--glb", "OUT/t.glb"},
         "/t.csv"},
        // the GLB's own writer says why as the others do
        {"a GLB before the CSV",
         {"play", "grown.tl", "--glb", "FAIL/t.glb", "--tubes", "--csv", "OUT/t.csv"},
         "/t.glb"},
        {"a trace before the CSV",
         {"play", "long.tl", "--trace", "FAIL/t.txt", "--csv", "OUT/t.csv"},
         "/t.txt"},
        {"a frames folder before the rest",
         {"play", "six.tl", "--frames", "FAIL/fr", "--csv", "OUT/t.csv", "--trace", "OUT/t.txt",
          "--animation", "OUT/a.gif", "--obj", "OUT/t.obj", "--size", "800"},
         "/fr/frame-0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool frames = c.failed.find("/fr/") != std::string::npos;
        // everything written, the failing output in want/, for what each should hold
        ASSERT_EQ(mkdir((dir + "/want").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir + "/out").c_str(), 0755), 0);
        const Ran whole = run(placed(c.args, "want"));
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::map<std::string, std::string> want = contents(dir + "/out");
        const std::map<std::string, std::string> failing = contents(dir + "/want");
        ASSERT_FALSE(want.empty());
        std::size_t largestKept = 0, largestFailing = 0;
        for (const auto& f : want) largestKept = std::max(largestKept, f.second.size());
        for (const auto& f : failing) largestFailing = std::max(largestFailing, f.second.size());
        ASSERT_GT(largestFailing, largestKept) << "the failing output is the largest";

        for (const bool full : {true, false}) {
            SCOPED_TRACE(full ? "a full filesystem" : "the file-size limit");
            for (const char* sub : {"/out", "/want"}) {
                std::filesystem::remove_all(dir + sub);
                ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
            }
            std::unique_ptr<FullFilesystem> disk;
            if (full) {
                disk = std::make_unique<FullFilesystem>(dir + "/disk");
                if (!disk->mounted()) {
                    ADD_FAILURE() << "no tmpfs of our own: " << disk->why();
                    continue;
                }
            }
            const std::string failIn = full ? "disk" : "out";
            // an earlier run's outputs, which must not stand as this run's
            std::vector<std::string> before = placed(c.args, full ? "want" : "out");
            before[1] = "earlier.tl";
            const Ran earlier = run(before);
            ASSERT_EQ(earlier.status, 0) << earlier.err;
            const std::map<std::string, std::string> earlierOut = contents(dir + "/out");

            launcher = full ? "" : "prlimit --fsize=" + std::to_string(largestKept) + " ";
            const Ran r = run(placed(c.args, failIn));
            launcher = "";
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err.rfind("tarvelin: " + failIn + c.failed, 0), 0u) << r.err;
            EXPECT_NE(r.err.find(full ? ": No space left on device\n" : ": File too large\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one failure: " << r.err;
            EXPECT_EQ(r.out.find("frames in"), std::string::npos) << "frames not said written";

            std::map<std::string, std::string> out = contents(dir + "/out");
            EXPECT_FALSE(anyTemporary(out));
            if (!full) {
                // the failing output is left as it was, or holds the frames before the failure
                for (auto it = out.begin(); it != out.end();) {
                    if (!failing.count("fr/" + it->first.substr(3)) && !failing.count(it->first)) {
                        ++it;
                        continue;
                    }
                    if (frames)
                        EXPECT_TRUE(it->second == failing.at(it->first)) << it->first;
                    else
                        EXPECT_TRUE(it->second == earlierOut.at(it->first)) << it->first;
                    it = out.erase(it);
                }
            }
            EXPECT_EQ(out.size(), want.size());
            for (const auto& f : want) EXPECT_TRUE(out[f.first] == f.second) << f.first;
            if (disk) {
                const std::map<std::string, std::string> onDisk = contents(dir + "/disk");
                EXPECT_EQ(onDisk.size(), 1u) << "the filler alone";
            }
        }
        for (const char* sub : {"/out", "/want"}) std::filesystem::remove_all(dir + sub);
    }
}

// The program run in `dir` with its output in files there, killed by `sig`
// after `delay`; false when it did not end by that signal (it had finished).
bool killedAfter(const std::string& dir, const std::vector<std::string>& args, int sig,
                 std::chrono::microseconds delay) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const rlimit noCore{0, 0};  // SIGQUIT would leave one
        setrlimit(RLIMIT_CORE, &noCore);
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int out = open(".said", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) _exit(127);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv = {const_cast<char*>(TARVELIN_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TARVELIN_EXE, argv.data());
        _exit(127);
    }
    std::this_thread::sleep_for(delay);
    kill(child, sig);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

// A signal at any moment of a run's start (the checks, the framing pass, the
// first frames and the trace being opened) leaves no temporary file: each is
// in the table before it exists, and none is made once the handler has
// swept. The kills are spread over the first part of a run, under each of
// the four signals, each a case of its own.
class SignalEarly : public Program, public ::testing::WithParamInterface<int> {};

TEST_P(SignalEarly, LeavesNoTemporaryFile) {
    spit(dir + "/grow.tl", repeated("1 0 0.5 1 3\n", 9) + repeated("0 0 0.5 1 3\n", 20));
    const std::vector<std::string> args = {"play",    "grow.tl", "--frames",    "fr",    "--size",
                                           "96",      "--png",   "p.png",       "--csv", "c.csv",
                                           "--trace", "t.txt",   "--animation", "a.gif"};
    const auto started = std::chrono::steady_clock::now();
    const Ran whole = run(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    // the first 120 ms of a run, or its first half when it is shorter
    const auto span = std::min(took / 2, std::chrono::microseconds(120000));
    constexpr int kKills = 100;
    const int sig = GetParam();
    int ended = 0;
    for (int k = 0; k < kKills; ++k) {
        const auto delay = span * k / kKills;
        ended += killedAfter(dir, args, sig, delay);
        for (const char* sub : {"", "fr"})
            for (const std::string& f : files(sub))
                ASSERT_EQ(f.find(".tmp-"), std::string::npos)
                    << (*sub ? "fr/" : "") << f << " after " << delay.count() << " us";
    }
    EXPECT_GT(ended, kKills / 2) << "most runs were ended by the signal";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEarly, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace tarvelin::program
