// Shared by the end-to-end tests: the built program run in a fresh folder,
// with what it printed and wrote, and the pictures it drew read back.
#pragma once

#include "support/Files.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarvelin::program {

using testsupport::slurp;
using testsupport::spit;

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Ran {
    int status = -1;
    std::string out, err;
};

// A fresh working folder per test; the program runs inside it.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<testsupport::TempFolder>();
        ASSERT_FALSE(folder_->path().empty());
        dir = folder_->path();
    }
    void TearDown() override { folder_.reset(); }

    // Standard output goes to stdoutFile when one is given (r.out is then empty).
    Ran run(const std::vector<std::string>& args, const std::string& stdinFile = "",
            const std::string& stdoutFile = "") {
        std::string cmd = "cd " + quote(dir) + " && " + launcher + quote(TARVELIN_EXE);
        for (const std::string& a : args) cmd += " " + quote(a);
        cmd += " >" + quote(stdoutFile.empty() ? dir + "/.out" : stdoutFile) + " 2>" +
               quote(dir + "/.err");
        cmd += " <" + quote(stdinFile.empty() ? "/dev/null" : stdinFile);
        const int raw = std::system(cmd.c_str());
        Ran r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir + "/.out");
        r.err = slurp(dir + "/.err");
        unlink((dir + "/.out").c_str());
        unlink((dir + "/.err").c_str());
        return r;
    }

    // What the folder (or `sub` of it) holds, hidden files included (a leftover
    // temporary shows).
    std::vector<std::string> files(const std::string& sub = "") const {
        return folder_->files(sub);
    }

    std::string dir;
    std::string launcher;  // shell words run before the program ("prlimit ... "), or ""

private:
    std::unique_ptr<testsupport::TempFolder> folder_;
};

// A picture as 0x00RRGGBB row by row; inked counts what is not the first
// pixel's colour.
struct Png {
    int width = 0, height = 0, inked = 0;
    std::vector<uint32_t> pixels;
};

inline Png readPng(const std::string& path) {
    Png p;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << path;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        p.width = cairo_image_surface_get_width(s);
        p.height = cairo_image_surface_get_height(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.pixels.push_back(*reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x) &
                                   0xffffff);
        for (uint32_t px : p.pixels) p.inked += px != p.pixels.front();
    }
    cairo_surface_destroy(s);
    return p;
}

}  // namespace tarvelin::program
