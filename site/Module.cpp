// The WebAssembly module's functions for the page's worker (node.js): one
// PageHost, its requests in and its messages out. Text crosses as UTF-8 in
// the module's memory; a message stays valid until the next call.
#include "PageHost.h"

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {
std::unique_ptr<tarvelin::site::PageHost> host;
tarvelin::site::PageHost::Message message;
std::string result;
std::vector<float> lines;
tarvelin::TubeMesh tubes;
}  // namespace

extern "C" {

// A page opens on a tree of `levels` levels.
EMSCRIPTEN_KEEPALIVE void site_open(unsigned levels) {
    host = std::make_unique<tarvelin::site::PageHost>(levels);
    host->join();
}

EMSCRIPTEN_KEEPALIVE void site_join() { host->join(); }

EMSCRIPTEN_KEEPALIVE void site_request(const char* text, std::size_t length) {
    host->request(std::string_view(text, length));
}

EMSCRIPTEN_KEEPALIVE double site_tick() { return host->tick(); }

EMSCRIPTEN_KEEPALIVE void site_settle() { host->settle(); }

// The next message's bytes (null when none), its length and kind in *length
// and *binary.
EMSCRIPTEN_KEEPALIVE const char* site_message(std::size_t* length, int* binary) {
    if (!host->hasMessage()) return nullptr;
    message = host->takeMessage();
    *length = message.bytes.size();
    *binary = message.binary ? 1 : 0;
    return message.bytes.data();
}

// 1 when the timeline's first `steps` steps played (a negative number: all
// of them), *all set to its number of steps; 0 with the reason as the result.
EMSCRIPTEN_KEEPALIVE int site_play(const char* text, std::size_t length, double steps,
                                   std::size_t* all) {
    const std::size_t limit = steps < 0 ? SIZE_MAX : static_cast<std::size_t>(steps);
    if (!host->play(std::string_view(text, length), &result, limit)) return 0;
    *all = host->steps();
    return 1;
}

// "trace", "csv" or "obj" as the result's text; its length in *length, null
// when it could not be made.
EMSCRIPTEN_KEEPALIVE const char* site_text(const char* what, std::size_t* length) {
    const std::string kind(what);
    bool ok = true;
    if (kind == "trace")
        result = host->trace();
    else if (kind == "csv")
        ok = host->csv(&result);
    else if (kind == "obj")
        ok = host->obj(&result);
    else
        ok = false;
    if (!ok) return nullptr;
    *length = result.size();
    return result.data();
}

// The current list's finite segments as x, y, z floats, their number in
// *length (see PageHost::lines).
EMSCRIPTEN_KEEPALIVE const float* site_lines(std::size_t* length) {
    lines = host->lines();
    *length = lines.size();
    return lines.data();
}

// The tube mesh with every front end's defaults: its vertices (position, normal: six floats
// each), their number in *vertices, the indices' number in *indices; the
// indices themselves at site_tube_indices().
EMSCRIPTEN_KEEPALIVE const float* site_tubes(std::size_t* vertices, std::size_t* indices) {
    tubes = host->tubes(tarvelin::TubeOptions{});
    *vertices = tubes.vertices.size();
    *indices = tubes.indices.size();
    return tubes.vertices.empty() ? nullptr : tubes.vertices.front().position;
}

EMSCRIPTEN_KEEPALIVE const uint32_t* site_tube_indices() { return tubes.indices.data(); }

EMSCRIPTEN_KEEPALIVE const char* site_result(std::size_t* length) {
    *length = result.size();
    return result.data();
}
}
