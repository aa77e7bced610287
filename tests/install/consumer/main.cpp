/*
 * Resets a node, steps three frames with add-level set and two divisions, and exits 0 only if 12
 * entries come out.
 */
#include <tarvelin/core/tarvelinPlugIn.h>

#include <cstdio>
#include <memory>

int main() {
    auto node = std::make_unique<tarvelin::tarvelinPlugIn>();
    node->resetTree();
    node->input_delay = 0.9;
    node->input_numDiv = 2;
    node->input_addLevel = true;
    for (int k = 0; k < 3; ++k) node->stepFrame(nullptr);
    std::printf("entries %zu\n", node->outputVertices.size());
    return node->outputVertices.size() == 12 ? 0 : 1;
}
