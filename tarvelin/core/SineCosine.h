// Single-precision sine and cosine, correctly rounded (to nearest, ties to
// even) for every float: the float nearest the exact sine or cosine of the
// input. NaN and both infinities give NaN; sine(-0) is -0, cosine(±0) is 1.
//
// Computed with IEEE double operations alone (no maths library, no fused
// multiply-add; the build turns contraction off), so each input gives the
// same bits on every compiler and target. The generators take every angle's
// sine and cosine from here, which is what makes a tree the same everywhere.
#pragma once

namespace tarvelin {

struct SineCosine {
    float sine, cosine;
};

// Both of one input from one argument reduction: the same bits as sine(x)
// and cosine(x), which are its two halves.
SineCosine sineCosine(float x);
float sine(float x);
float cosine(float x);

}  // namespace tarvelin
