// The output writer: what each kind of path becomes, the checks before a
// run, and the temporary files on failure and on a fatal signal.
#include "output/Output.h"

#include "support/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarvelin::program {
namespace {

using testsupport::TempFolder;

using testsupport::slurp;
using testsupport::spit;

std::function<bool(std::FILE*)> writes(const std::string& text) {
    return
        [text](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); };
}

// Some megabyte of numbered lines: more than any pipe holds, order visible.
std::string numberedLines() {
    std::string text;
    for (int k = 0; k < 100000; ++k) text += std::to_string(k) + " of the trace\n";
    return text;
}

bool hasTemporary(const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (n.find(".tmp-") != std::string::npos) return true;
    return false;
}

// A body for writeWhole in a forked child: writes `text`, tells the parent
// through the pipe's write end `ready` that its temporary file is there, then
// waits (ten seconds at most) for the signal the parent sends.
std::function<bool(std::FILE*)> writesThenWaits(const char* text, int ready) {
    return [text, ready](std::FILE* f) {
        std::fputs(text, f);
        std::fflush(f);
        const char one = '1';
        if (write(ready, &one, 1) != 1) _exit(4);
        for (int k = 0; k < 100; ++k) usleep(100000);
        return true;
    };
}

// Whether the child said, on the pipe's read end (which this closes), that it
// is ready, within `ms` milliseconds.
bool childReady(int ready, int ms) {
    char got = 0;
    pollfd p{ready, POLLIN, 0};
    const bool started = poll(&p, 1, ms) == 1 && read(ready, &got, 1) == 1;
    close(ready);
    return started;
}

// A device node of our own; false when this machine does not let us make one.
bool makeDevice(const std::string& path, unsigned major, unsigned minor) {
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

TEST(WriteWhole, ReplacesARegularFileWholeOrNotAtAll) {
    TempFolder dir;
    const std::string path = dir / "out.txt";
    std::string why;
    ASSERT_TRUE(writeWhole(path, writes("first\n"), &why)) << why;
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    // while the body runs, the file still holds the old text and the new one
    // goes to a hidden name beside it
    bool sawOld = false, sawTemporary = false;
    ASSERT_TRUE(writeWhole(
        path,
        [&](std::FILE* f) {
            sawOld = slurp(path) == "first\n";
            sawTemporary = hasTemporary(dir.files());
            return std::fputs("second\n", f) >= 0;
        },
        &why))
        << why;
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawTemporary);
    EXPECT_EQ(slurp(path), "second\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before.st_ino) << "renamed over, not rewritten in place";
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions carry over";

    // a body that fails halfway leaves the file and no temporary behind
    EXPECT_FALSE(writeWhole(
        path,
        [](std::FILE* f) {
            std::fputs("half of the thi", f);
            return false;
        },
        &why));
    EXPECT_EQ(slurp(path), "second\n");
    EXPECT_EQ(why, path + ": could not be written");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"out.txt"}));

    // one that gives its own reason is named by it, with the path
    EXPECT_FALSE(writeWhole(
        path,
        [](std::FILE* f, std::string* reason) {
            std::fputs("half", f);
            *reason = "no picture to encode";
            return false;
        },
        &why));
    EXPECT_EQ(slurp(path), "second\n");
    EXPECT_EQ(why, path + ": no picture to encode");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"out.txt"}));
}

TEST(WriteWhole, SymlinkStaysAndItsTargetIsReplaced) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name -> what it points at
        std::string written;                                     // the name given to writeWhole
        std::string target;  // the file that must end up holding the text
        bool targetExists;
    };
    const Case cases[] = {
        {"relative, same folder", {{"l", "t.txt"}}, "l", "t.txt", true},
        {"relative, into a folder", {{"l", "sub/t.txt"}}, "l", "sub/t.txt", true},
        {"absolute", {{"l", "@/sub/t.txt"}}, "l", "sub/t.txt", true},
        {"a chain of two", {{"l1", "sub/l2"}, {"sub/l2", "t.txt"}}, "l1", "sub/t.txt", true},
        {"dangling: a new file at its target", {{"l", "sub/new.txt"}}, "l", "sub/new.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
        if (c.targetExists) spit(dir / c.target, "old\n");
        for (const auto& [name, to] : c.links) {
            const std::string where = to[0] == '@' ? dir.path() + to.substr(1) : to;
            ASSERT_EQ(symlink(where.c_str(), (dir / name).c_str()), 0);
        }
        const std::string targetFolder =
            c.target.find('/') == std::string::npos ? "" : c.target.substr(0, c.target.rfind('/'));
        bool temporaryByTarget = false;
        std::string why;
        ASSERT_TRUE(writeWhole(
            dir / c.written,
            [&](std::FILE* f) {
                temporaryByTarget = hasTemporary(dir.files(targetFolder));
                return std::fputs("new\n", f) >= 0;
            },
            &why))
            << why;
        EXPECT_TRUE(temporaryByTarget) << "the temporary file goes next to the target";
        EXPECT_EQ(slurp(dir / c.target), "new\n");
        for (const auto& [name, to] : c.links) {
            struct stat st;
            ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " is still a link";
        }
        EXPECT_FALSE(hasTemporary(dir.files()));
        EXPECT_FALSE(hasTemporary(dir.files("sub")));
    }
}

// A reader of a FIFO or a socket, on a thread, until the writer closes it.
class Reader {
public:
    // FIFO: opened here for reading (which waits for the writer).
    static void fifo(const std::string& path, std::string* got) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0) drain(fd, got);
    }
    // A listening socket: one connection, within ten seconds.
    static void socket(int listener, std::string* got) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return;
        const int fd = accept(listener, nullptr, nullptr);
        if (fd >= 0) drain(fd, got);
    }

private:
    static void drain(int fd, std::string* got) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) got->append(buf, static_cast<std::size_t>(n));
        close(fd);
    }
};

TEST(WriteWhole, FifoIsWrittenInPlaceInOrderToItsReader) {
    TempFolder dir;
    const std::string path = dir / "pipe";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    ASSERT_TRUE(writtenInPlace(path));
    const std::string text = numberedLines();
    std::string got;
    std::thread reader(Reader::fifo, path, &got);
    std::string why;
    const bool ok = writeWhole(path, writes(text), &why);
    // if the writer never opened it, a writer of our own lets the reader go
    const int release = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "the reader got the whole text, in order";
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.files(), std::vector<std::string>{"pipe"});
}

TEST(WriteWhole, SocketIsWrittenInPlaceToWhoeverListens) {
    TempFolder dir;
    const std::string path = dir / "sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const std::string text = numberedLines();
    std::string got;
    std::thread reader(Reader::socket, listener, &got);
    std::string why;
    const bool ok = writeWhole(path, writes(text), &why);
    reader.join();
    close(listener);
    ASSERT_TRUE(ok) << why;
    EXPECT_TRUE(got == text);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"sock"});
}

TEST(WriteWhole, DevicesAreWrittenInPlaceAndSayWhyTheyFail) {
    TempFolder dir;
    if (!makeDevice(dir / "null", 1, 3) || !makeDevice(dir / "full", 1, 7))
        GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
    std::string why;
    EXPECT_TRUE(writtenInPlace(dir / "null"));
    EXPECT_TRUE(writeWhole(dir / "null", writes(numberedLines()), &why)) << why;
    // a full device refuses every write: the reason is the write's own
    EXPECT_FALSE(writeWhole(dir / "full", writes("x\n"), &why));
    EXPECT_EQ(why, dir / "full" + ": No space left on device");
    for (const char* name : {"null", "full"}) {
        struct stat st;
        ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << name << " is still a device";
    }
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"full", "null"}));
}

TEST(WriteWhole, WhatCannotBeWrittenFailsBeforeTheBodyRuns) {
    TempFolder dir;
    spit(dir / "file", "x");
    ASSERT_EQ(mkdir((dir / "taken").c_str(), 0755), 0);
    ASSERT_EQ(symlink("nowhere/new.txt", (dir / "dangling").c_str()), 0);
    struct Case {
        std::string path, message;  // message after "PATH: "
    };
    const Case cases[] = {
        {dir / "missing/out.txt", "the folder " + dir / "missing" + " does not exist"},
        {dir / "missing/deeper/out.txt", "the folder " + dir / "missing" + " does not exist"},
        {dir / "dangling", "the folder " + dir / "nowhere" + " does not exist"},
        {dir / "taken", "is a folder, not a file name"},
        {dir / "new/", "ends in '/': a folder, not a file name"},
        {dir / "file/out.txt", "Not a directory"},
        {"", ""},
    };
    for (const Case& c : cases) {
        bool ran = false;
        std::string why;
        EXPECT_FALSE(writeWhole(
            c.path,
            [&](std::FILE*) {
                ran = true;
                return true;
            },
            &why));
        EXPECT_EQ(why, c.path.empty() ? "an empty file name" : c.path + ": " + c.message);
        EXPECT_FALSE(ran) << c.path;
        std::string pre;
        EXPECT_FALSE(checkOutput(c.path, &pre)) << c.path;
        EXPECT_EQ(pre, why) << "the check before the run says the same";
    }
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"dangling", "file", "taken"}));
}

TEST(WriteWhole, TemporaryNameStaysWithinTheFolderNameLimit) {
    TempFolder dir;
    const long limit = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 20);
    std::string umlauts;  // two bytes a character: a cut must not split one
    while (umlauts.size() + 2 <= static_cast<std::size_t>(limit)) umlauts += "\xc3\xa4";
    const std::string names[] = {std::string(249, 'n'), std::string(limit, 'n'), umlauts};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        std::string why;
        ASSERT_TRUE(checkOutput(dir / name, &why)) << why;
        std::string temporary;
        ASSERT_TRUE(writeWhole(
            dir / name,
            [&](std::FILE* f) {
                for (const std::string& n : dir.files())
                    if (n != name) temporary = n;
                return std::fputs("x", f) >= 0;
            },
            &why))
            << why;
        EXPECT_LE(temporary.size(), static_cast<std::size_t>(limit));
        const std::size_t cut = temporary.find(".tmp-");
        ASSERT_NE(cut, std::string::npos) << temporary;
        EXPECT_EQ(temporary[0], '.');
        EXPECT_EQ(name.compare(0, cut - 1, temporary, 1, cut - 1), 0)
            << "the name's beginning, cut at a character";
        EXPECT_NE(temporary[cut - 1], '\xc3') << "no half character";
        EXPECT_EQ(dir.files(), std::vector<std::string>{name});
        unlink((dir / name).c_str());
    }
}

TEST(CheckOutput, MakesAndRemovesItsTemporaryFileWhereTheOutputGoes) {
    TempFolder dir;
    spit(dir / "old.txt", "keep");
    ASSERT_EQ(mkdir((dir / "ro").c_str(), 0555), 0);
    struct stat proc;
    const bool haveProc = stat("/proc/self", &proc) == 0;
    struct Case {
        std::string path;
        bool ok;
        std::string message;
    };
    std::vector<Case> cases = {
        {dir / "new.txt", true, ""},
        {dir / "old.txt", true, ""},
    };
    if (haveProc)  // a folder that exists but takes no new file
        cases.push_back({"/proc/x.png", false,
                         "/proc/x.png: cannot make a file in /proc (No such file or directory)"});
    if (geteuid() != 0)  // root writes anywhere
        cases.push_back(
            {dir / "ro/x.png", false,
             dir / "ro/x.png" + ": cannot make a file in " + dir / "ro" + " (Permission denied)"});
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(checkOutput(c.path, &why), c.ok) << c.path;
        EXPECT_EQ(why, c.message);
    }
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"old.txt", "ro"}));
    EXPECT_TRUE(dir.files("ro").empty());
    EXPECT_EQ(slurp(dir / "old.txt"), "keep");
}

TEST(CheckOutput, FramesFolder) {
    TempFolder dir;
    spit(dir / "file", "x");
    ASSERT_EQ(mkdir((dir / "frames").c_str(), 0755), 0);
    struct Case {
        std::string folder;
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {dir / "frames", true, ""},
        {dir / "frames/", true, ""},
        {dir / "new", true, ""},  // made when the run starts
        {dir / "file", false, dir / "file" + ": exists and is not a folder"},
        {dir / "missing/new", false,
         dir / "missing/new" + ": the folder " + dir / "missing" + " does not exist"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(checkFramesFolder(c.folder, &why), c.ok) << c.folder;
        EXPECT_EQ(why, c.message);
    }
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"file", "frames"}))
        << "nothing made, nothing left";
    EXPECT_TRUE(dir.files("frames").empty());
}

// A child writes a file whose body waits; the signal ends it there.
TEST(WriteWhole, FatalSignalRemovesTheTemporaryFileAndEndsByThatSignal) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        TempFolder dir;
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            const rlimit noCore{0, 0};  // SIGQUIT would leave one
            setrlimit(RLIMIT_CORE, &noCore);
            std::string why;
            writeWhole(dir / "out.txt", writesThenWaits("partial", ready[1]), &why);
            _exit(3);
        }
        close(ready[1]);
        EXPECT_TRUE(childReady(ready[0], 10000));
        EXPECT_TRUE(hasTemporary(dir.files())) << "the body runs on a temporary file";
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(dir.files().empty());
    }
}

// A descriptor the process holds is written through, where it stands: a
// file opened to append keeps what it held and gets each text after it.
TEST(WriteWhole, HeldDescriptorsAreWrittenThroughInPlace) {
    TempFolder dir;
    const std::string log = dir / "log.txt";
    spit(log, "earlier\n");
    const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat before;
    ASSERT_EQ(fstat(fd, &before), 0);
    const std::string n = std::to_string(fd);
    const std::string names[] = {"/dev/fd/" + n, "/proc/self/fd/" + n,
                                 "/proc/" + std::to_string(getpid()) + "/fd/" + n,
                                 "/proc/thread-self/fd/" + n};
    std::string want = "earlier\n";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string why;
        EXPECT_TRUE(writtenInPlace(name));
        EXPECT_TRUE(checkOutput(name, &why)) << why;
        ASSERT_TRUE(writeWhole(name, writes("through " + name + "\n"), &why)) << why;
        want += "through " + name + "\n";
    }
    // the descriptor is still ours, and still appends
    ASSERT_EQ(write(fd, "last\n", 5), 5);
    close(fd);
    EXPECT_EQ(slurp(log), want + "last\n");
    struct stat after;
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place, not renamed over";
    EXPECT_EQ(dir.files(), std::vector<std::string>{"log.txt"});

    // one open for reading only, and one not open at all
    const int reading = open(log.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reading, 0);
    const int closed = dup(reading);
    ASSERT_GE(closed, 0);
    close(closed);
    const struct {
        std::string path, message;
    } refused[] = {
        {"/dev/fd/" + std::to_string(reading),
         "descriptor " + std::to_string(reading) + " is open for reading only"},
        {"/proc/self/fd/" + std::to_string(closed),
         "descriptor " + std::to_string(closed) + " is not open"},
    };
    for (const auto& c : refused) {
        std::string why, pre;
        EXPECT_FALSE(writeWhole(c.path, writes("x"), &why));
        EXPECT_EQ(why, c.path + ": " + c.message);
        EXPECT_FALSE(checkOutput(c.path, &pre));
        EXPECT_EQ(pre, why);
    }
    close(reading);
    EXPECT_EQ(slurp(log), want + "last\n");
}

// A name the program makes itself (a frame's) is replaced whatever another
// user planted there: nothing is followed or opened.
TEST(WriteWhole, OwnNamesReplaceWhateverIsThere) {
    TempFolder dir, outside;
    spit(outside / "precious", "keep");
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink((outside / "precious").c_str(), (dir / "absolute").c_str()), 0);
    ASSERT_EQ(symlink("../nowhere", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // a reader of our own, so that a writer that opened the FIFO would not wait
    const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const char* name : {"absolute", "dangling", "fifo"}) {
        SCOPED_TRACE(name);
        std::string why;
        ASSERT_TRUE(writeWhole(dir / name, writes("frame"), &why, Names::own)) << why;
        struct stat st;
        ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
        if (!S_ISREG(st.st_mode)) {  // reading a FIFO here would wait
            ADD_FAILURE() << "the name itself is not replaced";
            continue;
        }
        EXPECT_EQ(slurp(dir / name), "frame");
    }
    close(reader);
    EXPECT_EQ(slurp(outside / "precious"), "keep");
    EXPECT_EQ(outside.files(), std::vector<std::string>{"precious"});
    std::string why;
    EXPECT_FALSE(writeWhole(dir / "folder", writes("frame"), &why, Names::own));
    EXPECT_EQ(why, dir / "folder" + ": is a folder, not a file name");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"absolute", "dangling", "fifo", "folder"}));
}

// Runs `job` in a child as the user nobody; its text comes back. Empty when
// the child could not drop to that user.
std::string asNobody(const std::function<std::string()>& job, bool* dropped) {
    int out[2];
    if (pipe(out) != 0) return "";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const std::string text = job();
        const ssize_t ignored = write(out[1], text.data(), text.size());
        static_cast<void>(ignored);
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    *dropped = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return text;
}

// As cp: a file the user may not write is refused, before and at the write;
// a file with other names, and a writable file in a folder the user may not
// write, are written in place.
TEST(WriteWhole, ProtectedFilesAndHardLinksAreWrittenAsCpWritesThem) {
    TempFolder dir;
    spit(dir / "a", "old");
    ASSERT_EQ(link((dir / "a").c_str(), (dir / "b").c_str()), 0);
    std::string why;
    ASSERT_TRUE(checkOutput(dir / "a", &why)) << why;
    ASSERT_TRUE(writeWhole(dir / "a", writes("new"), &why)) << why;
    EXPECT_EQ(slurp(dir / "b"), "new") << "both names hold the new text";
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"a", "b"}));

    if (geteuid() != 0) GTEST_SKIP() << "the cases as another user need root to become nobody";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "closed").c_str(), 0755), 0);  // root's: nobody makes nothing here
    spit(dir / "closed/open.txt", "old");
    ASSERT_EQ(chmod((dir / "closed/open.txt").c_str(), 0666), 0);
    spit(dir / "closed/readonly.txt", "old");
    ASSERT_EQ(chmod((dir / "closed/readonly.txt").c_str(), 0444), 0);
    bool dropped = false;
    const std::string got = asNobody(
        [&] {
            std::string text;
            for (const char* name : {"open.txt", "readonly.txt", "new.txt"}) {
                std::string pre, at;
                const bool checked = checkOutput(dir / "closed/" + name, &pre);
                const bool wrote = writeWhole(dir / "closed/" + name, writes("new"), &at);
                text += std::string(name) + " " + (checked ? "checked" : pre) + " " +
                        (wrote ? "written" : at) + "\n";
            }
            return text;
        },
        &dropped);
    if (!dropped) GTEST_SKIP() << "cannot become nobody here";
    const std::string closed = dir / "closed";
    EXPECT_EQ(got,
              "open.txt checked written\n"
              "readonly.txt " +
                  closed + "/readonly.txt: Permission denied " + closed +
                  "/readonly.txt: Permission denied\n"
                  "new.txt " +
                  closed + "/new.txt: cannot make a file in " + closed + " (Permission denied) " +
                  closed + "/new.txt: cannot make a file in " + closed + " (Permission denied)\n");
    EXPECT_EQ(slurp(dir / "closed/open.txt"), "new");
    EXPECT_EQ(slurp(dir / "closed/readonly.txt"), "old");
    EXPECT_EQ(dir.files("closed"), (std::vector<std::string>{"open.txt", "readonly.txt"}));
    // root may write any file, as cp as root does: replaced, mode kept
    ASSERT_TRUE(writeWhole(dir / "closed/readonly.txt", writes("root's"), &why)) << why;
    EXPECT_EQ(slurp(dir / "closed/readonly.txt"), "root's");
}

// Past the file-size limit a write fails as any other: the process is not
// killed, and no temporary file stays.
TEST(WriteWhole, TheFileSizeLimitIsAFailedWrite) {
    TempFolder dir;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        std::string why;
        const bool ok = writeWhole(dir / "big.txt", writes(numberedLines()), &why);
        const std::string text = (ok ? "written" : why) + "\n";
        const ssize_t ignored = write(out[1], text.data(), text.size());
        static_cast<void>(ignored);
        _exit(0);
    }
    close(out[1]);
    char buf[4096];
    const ssize_t n = read(out[0], buf, sizeof buf);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), dir / "big.txt" + ": File too large\n");
    EXPECT_TRUE(dir.files().empty());
}

// A run makes many temporary files in turn (frames, then the other outputs)
// while one it writes as it goes (a trace) stays open: a signal late in it
// removes every one still there, however many came before.
TEST(WriteWhole, FatalSignalAfterManyFilesLeavesNoTemporaryFile) {
    TempFolder dir;
    ASSERT_EQ(mkdir((dir / "frames").c_str(), 0755), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    constexpr int kFrames = 200;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        std::string why;
        OutputFile trace;
        if (!trace.open(dir / "trace.txt", &why)) _exit(4);
        std::fputs("1 0 cbf29ce484222325\n", trace.stream());
        for (int n = 1; n <= kFrames; ++n)
            if (!writeWhole(dir / ("frames/f" + std::to_string(n)), writes("frame"), &why,
                            Names::own))
                _exit(5);
        writeWhole(dir / "last.csv", writesThenWaits("x,y,z,w\n", ready[1]), &why);
        _exit(3);
    }
    close(ready[1]);
    ASSERT_TRUE(childReady(ready[0], 20000));
    const std::vector<std::string> during = dir.files();
    EXPECT_EQ(std::count_if(during.begin(), during.end(),
                            [](const std::string& n) { return n.find(".tmp-") != n.npos; }),
              2)
        << "the trace's and the CSV's";
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"frames"});
    EXPECT_EQ(dir.files("frames").size(), static_cast<std::size_t>(kFrames));
    EXPECT_FALSE(hasTemporary(dir.files("frames")));
}

// Written as it goes: each line reaches the temporary file while the writing
// runs, and the file takes its name only at the commit.
TEST(OutputFile, WritesAsItGoesAndTakesItsNameAtTheEnd) {
    TempFolder dir;
    spit(dir / "trace.txt", "earlier run\n");
    std::string why;
    {
        OutputFile out;
        ASSERT_TRUE(out.open(dir / "trace.txt", &why)) << why;
        const std::string text = numberedLines();
        std::fwrite(text.data(), 1, text.size(), out.stream());
        std::string temporary;
        for (const std::string& n : dir.files())
            if (n != "trace.txt") temporary = n;
        ASSERT_FALSE(temporary.empty());
        struct stat st;
        ASSERT_EQ(stat((dir / temporary).c_str(), &st), 0);
        EXPECT_GT(st.st_size, static_cast<off_t>(text.size() / 2)) << "not held back whole";
        EXPECT_EQ(slurp(dir / "trace.txt"), "earlier run\n");
        ASSERT_TRUE(out.commit(true, &why)) << why;
        EXPECT_EQ(slurp(dir / "trace.txt"), text);
    }
    {
        OutputFile out;  // never committed: the file stays as it was
        ASSERT_TRUE(out.open(dir / "trace.txt", &why)) << why;
        std::fputs("half", out.stream());
    }
    EXPECT_EQ(dir.files(), std::vector<std::string>{"trace.txt"});
    EXPECT_EQ(slurp(dir / "trace.txt").substr(0, 14), "0 of the trace");
}

TEST(SameFile, FollowsLinksAndKnowsNewNames) {
    TempFolder dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    spit(dir / "a", "a");
    spit(dir / "b", "b");
    ASSERT_EQ(link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir / "soft").c_str()), 0);
    ASSERT_EQ(symlink("sub/new", (dir / "dangling").c_str()), 0);
    struct Case {
        std::string x, y;
        bool same;
    };
    const Case cases[] = {
        {dir / "a", dir / "a", true},
        {dir / "a", dir / "soft", true},
        {dir / "a", dir / "hard", true},
        {dir / "a", dir / "sub/../a", true},
        {dir / "a", dir / "b", false},
        {dir / "new", dir / "sub/../new", true},
        {dir / "sub/new", dir / "dangling", true},
        {dir / "new", dir / "sub/new", false},
        {dir / "new", dir / "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameFile(c.x, c.y), c.same) << c.x << " and " << c.y;
        EXPECT_EQ(sameFile(c.y, c.x), c.same) << c.y << " and " << c.x;
    }
}

}  // namespace
}  // namespace tarvelin::program
