// Grows a three-level tree with the core alone and prints its vertex list.
#include <tarvelin/core/tarvelinPlugIn.h>

#include <cstdio>
#include <memory>

int main() {
    auto node = std::make_unique<tarvelin::tarvelinPlugIn>();
    node->resetTree();
    node->input_delay = 0.9;  // each new level reaches full length at once
    node->input_numDiv = 2;
    node->input_aperture = 1.5707963267948966;  // 90 degrees
    for (int frame = 0; frame < 4; ++frame) {
        node->input_addLevel = frame < 3;
        node->stepFrame(nullptr);
    }
    std::printf("levels %d, segments %d, entries %zu\n", node->currLevels, node->currPos - 1,
                node->outputVertices.size());
    for (const tarvelin::Entry& e : node->outputVertices)
        std::printf("% .6f % .6f % .6f %.1f\n", e.x, e.y, e.z, e.w);
    return 0;
}
