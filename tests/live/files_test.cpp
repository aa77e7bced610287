// The live page's files as the server loads them at start, made the way the
// build makes them (page.cmake, from the page's sources and node_modules): a
// page with its libraries loads; one whose libraries were never installed
// (no npm ci) is refused, by the loader and by `tarvelin live` itself, with
// what is missing and how to install it.
#include "Files.h"

#include "support/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvelin::program::live {
namespace {

using testsupport::slurp;
using testsupport::TempFolder;

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The page folder the build makes, from `modules` as node_modules, into `out`.
bool buildPage(const std::string& modules, const std::string& out) {
    const std::string cmd = quote(CMAKE_COMMAND) + " -DPAGE=" + quote(PAGE_SOURCE) +
                            " -DMODULES=" + quote(modules) + " -DOUT=" + quote(out) + " -P " +
                            quote(PAGE_SCRIPT) + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

const char* const kLibraries[] = {
    "vendor/lil-gui/lil-gui.esm.js", "vendor/three/build/three.core.js",
    "vendor/three/build/three.module.js", "vendor/three/examples/jsm/controls/OrbitControls.js"};

TEST(PageFiles, ThePageLoadsWithItsLibraries) {
    if (access(NODE_MODULES "/three", F_OK) != 0)
        GTEST_SKIP() << "no node_modules: npm ci was not run";
    TempFolder t;
    ASSERT_TRUE(buildPage(NODE_MODULES, t / "live"));
    PageFiles files;
    std::string why;
    ASSERT_TRUE(loadPage(t / "live", &files, &why)) << why;
    for (const char* name : kLibraries) {
        ASSERT_EQ(files.count(name), 1u) << name;
        EXPECT_EQ(files[name].contentType, "text/javascript; charset=utf-8");
        EXPECT_FALSE(files[name].body->empty()) << name;
    }
    EXPECT_EQ(files["index.html"].contentType, "text/html; charset=utf-8");
}

std::string missingLibrariesMessage(const std::string& folder) {
    std::string names;
    for (const char* name : kLibraries) names += std::string(names.empty() ? "" : ", ") + name;
    return "the live page's libraries are not installed: " + folder + " lacks " + names +
           "; install them with `npm ci` in the source folder, then build again (scripts/setup "
           "does both)";
}

TEST(PageFiles, APageWithoutItsLibrariesIsRefusedWithHowToInstallThem) {
    TempFolder t;
    ASSERT_EQ(mkdir((t / "node_modules").c_str(), 0700), 0);
    ASSERT_TRUE(buildPage(t / "node_modules", t / "live")) << "the build only warns";
    PageFiles files;
    std::string why;
    EXPECT_FALSE(loadPage(t / "live", &files, &why));
    EXPECT_EQ(why, missingLibrariesMessage(t / "live"));
}

// The program placed as an install places it, beside a page built without
// node_modules: it stops before it serves anything.
TEST(PageFiles, LiveRefusesToStartWithoutThePagesLibraries) {
    TempFolder t;
    const std::string bin = t / "bin", share = t / "share", program = bin + "/tarvelin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(share.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((share + "/tarvelin").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((t / "node_modules").c_str(), 0700), 0);
    ASSERT_TRUE(buildPage(t / "node_modules", share + "/tarvelin/live"));
    // the program finds its page from where it is, so a link would not do
    std::error_code ec;
    if (link(TARVELIN_EXE, program.c_str()) != 0) {
        ASSERT_TRUE(std::filesystem::copy_file(TARVELIN_EXE, program, ec)) << ec.message();
    }
    // bounded: a program that served would be stopped after 30 s
    const std::string cmd = "timeout 30 " + quote(program) + " live --port 0 </dev/null >" +
                            quote(t / "out") + " 2>" + quote(t / "err");
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(slurp(t / "out"), "") << "nothing served";
    EXPECT_EQ(slurp(t / "err"),
              "tarvelin: " + missingLibrariesMessage(bin + "/../share/tarvelin/live") + "\n");
}

}  // namespace
}  // namespace tarvelin::program::live
