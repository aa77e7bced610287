// A published vertex list in plain form: the entries in list order, each the
// four single-precision numbers x, y, z, w exactly as the node published them
// (the core's Entry). A Snapshot owns its entries; a ListView reads entries
// that someone else owns (an engine's published list, valid until its next
// call), so that reading what an execution published copies nothing.
#pragma once

#include <tarvelin/core/Types.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace tarvelin {

using Snapshot = std::vector<Entry>;

class ListView {
public:
    ListView() = default;
    ListView(const Entry* data, std::size_t size) : data_(size > 0 ? data : nullptr), size_(size) {}
    ListView(const Snapshot& s) : ListView(s.data(), s.size()) {}

    const Entry* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Entry* begin() const { return data_; }
    const Entry* end() const { return data_ + size_; }
    const Entry& operator[](std::size_t k) const { return data_[k]; }
    const Entry& front() const { return data_[0]; }
    const Entry& back() const { return data_[size_ - 1]; }
    // A copy that owns its entries.
    Snapshot copy() const { return Snapshot(begin(), end()); }

private:
    const Entry* data_ = nullptr;
    std::size_t size_ = 0;
};

// Whether x, y and z are all finite: what a picture, a 3D file or a bound
// can use (w is not looked at).
inline bool finitePoint(const Entry& e) {
    return std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z);
}

}  // namespace tarvelin
