// A program that embeds the installed library: the core driven by hand, and
// a session playing a timeline's text, whose list, levels, digest and tubes
// it reads. Each part is checked against the other, so a header, a target or
// a library left out of the install fails to build, link or agree.
#include <tarvelin/core/tarvelinPlugIn.h>
#include <tarvelin/digest/Digest.h>
#include <tarvelin/session/Session.h>
#include <tarvelin/timeline/Parser.h>
#include <tarvelin/timeline/Player.h>
#include <tarvelin/tubes/Tubes.h>

#include <cstdio>
#include <memory>

int main() {
    auto node = std::make_unique<tarvelin::tarvelinPlugIn>();
    node->resetTree();
    node->input_aperture = 0.5;
    node->input_delay = 0.9;
    node->input_numDiv = 2;
    node->input_addLevel = true;
    for (int k = 0; k < 3; ++k) node->stepFrame(nullptr);
    std::printf("entries %zu\n", node->outputVertices.size());
    if (node->outputVertices.size() != 12) return 1;

    const auto parsed =
        tarvelin::parseTimeline("start\n1 0 0.5 0.9 2\n1 0 0.5 0.9 2\n1 0 0.5 0.9 2\n");
    if (parsed.error) return 1;
    tarvelin::Session session;
    bool started = false;
    for (const auto& step : parsed.steps) {
        const bool ok = tarvelin::applyStep(
            step, &started,
            [&](tarvelin::Hook h, bool) {
                session.hook(h);
                return true;
            },
            [&](const tarvelin::FrameInputs& in) { return session.execute(in); });
        if (!ok) return 1;
    }
    const tarvelin::ListView list = session.snapshot();
    const auto levels = session.levels();
    const auto mesh = tarvelin::makeTubes(list, {});
    std::printf("session entries %zu levels %llu tubes %zu\n", list.size(),
                static_cast<unsigned long long>(levels.value_or(0)), mesh.tubes);
    const bool same = tarvelin::digest(list) ==
                      tarvelin::digest(node->outputVertices.data(), node->outputVertices.size());
    return same && list.size() == 12 && levels == 3u && mesh.tubes == 6 ? 0 : 1;
}
