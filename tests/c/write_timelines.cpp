// Writes the seeded random timelines of tests/program/RandomTimeline.h as
// files, for the tests that play them through another front end:
//   tarvelin-write-timelines DIR COUNT SEED   -> DIR/random-00.tl, ...
#include "RandomTimeline.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DIR COUNT SEED\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int count = std::atoi(argv[2]);
    tarvelin::robust::Random random(std::strtoull(argv[3], nullptr, 0));
    for (int t = 0; t < count; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "/random-%02d.tl", t);
        const std::string text =
            tarvelin::program::timelineText(tarvelin::program::randomTimeline(random, 60));
        std::FILE* f = std::fopen((dir + name).c_str(), "wb");
        if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
            std::fclose(f) != 0) {
            std::perror((dir + name).c_str());
            return 1;
        }
    }
    return 0;
}
