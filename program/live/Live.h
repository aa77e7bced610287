// `tarvelin live`: the node run at frame rate for pages in a browser.
//
// runLive checks everything first (rate, the --play timeline whole, the page
// files, the address and port), then plays the timeline if given (leaving
// the node paused where it stopped), prints "tarvelin live: http://ADDR:PORT/"
// on standard output and serves until SIGINT or SIGTERM; then it stops the
// node, closes every connection and returns 0. It returns 2 for a bad option,
// timeline, address or a port in use, 1 when the page files are missing, the
// node misbehaves during --play, or the trace cannot be written.
#pragma once

#include <cstdint>
#include <string>

namespace tarvelin::program::live {

constexpr uint16_t kDefaultPort = 8417;

struct LiveOptions {
    std::string host = "127.0.0.1";
    uint16_t port = kDefaultPort;
    double rate = 30;
    std::string trace;  // "-": standard output
    std::string play;   // a timeline file, "-": standard input
};

int runLive(const LiveOptions& options);

}  // namespace tarvelin::program::live
