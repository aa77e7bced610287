// A published vertex list in plain form: the entries in list order, each the
// four single-precision numbers x, y, z, w exactly as the node published them.
#pragma once

#include <vector>

namespace tarvelin::program {

struct Entry4 {
    float x, y, z, w;
};

using Snapshot = std::vector<Entry4>;

}  // namespace tarvelin::program
