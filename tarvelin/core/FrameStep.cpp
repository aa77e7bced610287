// The frame step: sample the inputs, step levels and growth, regenerate the
// tree and the vertex list when a growth value was stepped.
#include "tarvelinPlugIn.h"

#include "Angles.h"
#include "FastGenerator.h"

#include <cassert>

namespace tarvelin {
namespace {

// The list from the index store, one entry per index, w always 1.0.
void gatherList(tarvelinPlugIn& node) {
    const std::size_t n = static_cast<std::size_t>(node.currIndex);
    Entry* out = node.outputVertices.resizeForOverwrite(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Vertex& v = node.pos[static_cast<std::size_t>(node.i[k])];
        out[k] = Entry{v.x, v.y, v.z, 1.0f};
    }
}

}  // namespace

void tarvelinPlugIn::stepFrame(void* context) {
    // currTM and cLevel are fields because the node's state keeps them (a
    // binding or tool reads the whole state), but nothing carries over in
    // them: every frame sets the root transform to the identity and the
    // level counter to 0 before the generator reads them.
    currTM = Transform(1.0f);
    addLevel = input_addLevel;
    removeLevel = input_removeLevel;
    delay = easingDivisor(input_delay);
    numDiv = clampDivisions(input_numDiv);
    stepLevels();
    updateGrowth();
    curlx = tiltDegrees(input_aperture);
    cLevel = 0;

    regenerated_ = currLevels != 0 && updateVertices;
    if (!regenerated_) return;  // the list stays as the last regeneration left it

    currPos = 0;
    currIndex = 0;
    pos[static_cast<std::size_t>(currPos)] = Vertex(0.0f, 0.0f, 0.0f, 1.0f);
    currPos = 1;
    if (path == Path::literal) {
        branch(context, 0.5f, cLevel + 1, currTM, 0);
        gatherList(*this);
    } else {
        detail::generateFast(*this);
    }

    assert(currIndex == 2 * (currPos - 1));
    assert(outputVertices.size() == static_cast<std::size_t>(currIndex));
}

}  // namespace tarvelin
