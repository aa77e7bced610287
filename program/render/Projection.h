// The view's projection and the framing of many pictures.
//
// A Projection turns a point as a View sees it and projects it
// orthographically. A Framing is the box, in view space, that is fitted into
// the image with a margin (any finite box, however large or small); one
// framing used for many pictures keeps them aligned.
#pragma once

#include <tarvelin/core/Snapshot.h>
#include "render/PictureOptions.h"

namespace tarvelin::program {

// The view's rotation, worked out once for many points; any finite azimuth.
class Projection {
public:
    explicit Projection(const View& view = {});
    // The point as the view sees it: x right, y up, z toward the viewer.
    void apply(const Entry& e, float out[3]) const;

private:
    double cy_, sy_, cp_, sp_;
};

struct Framing {
    float min[3] = {0, 0, 0};  // view space
    float max[3] = {0, 0, 0};
    bool empty = true;

    // Grows the box to hold every finite entry of s as `view` sees it.
    void include(ListView s, const View& view = {});
};

}  // namespace tarvelin::program
