// The double that sine() and cosine() round to float, before their table of
// inputs where that rounding is not the correct one: what the check of all
// inputs (bench/sine_cosine_sweep.cpp) measures to find those inputs and how
// near each exact value is to a rounding boundary. Not for other callers.
#pragma once

namespace tarvelin::detail {

double sineNear(float x);
double cosineNear(float x);

}  // namespace tarvelin::detail
