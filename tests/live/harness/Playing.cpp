/*
 * Sets up a live server on a timeline file, runs the player through the shell, and reads the
 * replay through pages. The page helpers build on each other: pageAfterReplay has replayEnded
 * watch a replay out on a throwaway page, then opens the one it returns, which stepLine can drive.
 */
#include "Playing.h"

#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

namespace tarvelin::program::live::harness {

uint16_t startPlaying(LiveProcess& server, const std::string& folder, const std::string& timeline,
                      std::vector<std::string> args) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server starts.
    std::ofstream(folder + "/play.tl") << timeline;
    for (const char* a : {"--port", "0", "--node", "core", "--play"}) args.push_back(a);
    args.push_back(folder + "/play.tl");
    return server.start(args, folder) ? server.port() : 0;
}

std::string grownTimeline(int levels, int numDiv) {
    std::string t;
    for (int k = 0; k < levels; ++k) t += "1 0 0.5 0.9 " + std::to_string(numDiv) + "\n";
    return t;
}

int runPlay(const std::vector<std::string>& args, const std::string& out) {
    std::string cmd = std::string("'") + TARVELIN_EXE + "' play";
    for (const std::string& a : args) cmd += " '" + a + "'";
    if (!out.empty()) return std::system((cmd + " >'" + out + "' 2>&1").c_str());
    FILE* output = popen((cmd + " 2>&1").c_str(), "r");
    if (output == nullptr) return -1;
    char buf[4096];
    // Draining the pipe keeps the child from blocking on a full one while pclose waits.
    while (fread(buf, 1, sizeof buf, output) > 0) {
    }
    return pclose(output);
}

bool replayEnded(uint16_t port) {
    Page first(port);
    return first.open() == 101 && first.replayed();
}

std::unique_ptr<Page> pageAfterReplay(uint16_t port) {
    if (!replayEnded(port)) return nullptr;
    auto page = std::make_unique<Page>(port);
    if (page->open() != 101 || !page->replayed() || !page->until("list")) return nullptr;
    return page;
}

std::string stepLine(Page& page) {
    page.send(kStep);
    auto m = page.until("executed");
    return m ? m->j["line"].get<std::string>() : "";
}

}  // namespace tarvelin::program::live::harness
