// Shared by the test suites: a fresh folder, removed with everything in it
// (links are removed, never followed), and what it holds.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tarvelin::testsupport {

class TempFolder {
public:
    TempFolder() {
        std::string name = ::testing::TempDir() + "tarvelin-test-XXXXXX";
        if (mkdtemp(name.data()) != nullptr) path_ = name;
        EXPECT_FALSE(path_.empty()) << "no temporary folder";
    }
    ~TempFolder() {
        std::error_code ignored;  // what cannot be removed stays in the system's temporary folder
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // The names in the folder (or in `sub` of it), hidden ones included, sorted.
    std::vector<std::string> files(const std::string& sub = "") const {
        std::vector<std::string> out;
        std::error_code missing;  // a folder that is not there holds nothing
        for (const auto& e :
             std::filesystem::directory_iterator(sub.empty() ? path_ : path_ + "/" + sub, missing))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

}  // namespace tarvelin::testsupport
