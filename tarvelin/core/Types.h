// Shared value types of the tree generator.
//
// Vertex and Transform are glm's single-precision vec4 and column-major mat4.
// FixedStore is an array whose capacity is fixed at compile time and whose
// storage is allocated (zeroed) once, with its owner; it never reallocates.
// Its pages come zeroed from the system (ZeroedPages.h): a page is touched
// only when the tree reaches it.
// VertexList is the core form of the vertex list: entries of four floats in
// storage reserved up front, grown only if a list outgrows it, and replaced
// rather than overwritten while someone holds it (a view of a published list).
// FrameInputs is what one frame samples: the five input port values.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "ZeroedPages.h"

namespace tarvelin {

using Vertex = glm::tvec4<float>;
using Transform = glm::tmat4x4<float>;

// One entry of the vertex list: x, y, z of a vertex, then exactly 1.0.
struct Entry {
    float x, y, z, w;
};

// The five input port values of one frame, in port order; a port never set
// reads as zero, as the host's do.
struct FrameInputs {
    bool addLevel = false;
    bool removeLevel = false;
    double aperture = 0.0;  // radians
    double delay = 0.0;
    uint64_t numDiv = 0;
};

template <typename T, std::size_t N>
class FixedStore {
    // zero bytes are a zero value of T, which needs no constructor to start
    static_assert(std::is_trivially_default_constructible_v<T> &&
                      std::is_trivially_destructible_v<T>,
                  "a store holds plain values");

public:
    static constexpr std::size_t capacity = N;

    FixedStore() : data_(static_cast<T*>(takeZeroedPages(N * sizeof(T)))) {}
    FixedStore(const FixedStore&) = delete;
    FixedStore& operator=(const FixedStore&) = delete;

    T& operator[](std::size_t k) {
        assert(k < N && "store written past its end");
        return data_[k];
    }
    const T& operator[](std::size_t k) const {
        assert(k < N && "store read past its end");
        return data_[k];
    }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }

private:
    struct Release {
        void operator()(T* p) const { releaseZeroedPages(p, N * sizeof(T)); }
    };
    std::unique_ptr<T[], Release> data_;
};

class VertexList {
public:
    VertexList() = default;
    VertexList(const VertexList&) = delete;
    VertexList& operator=(const VertexList&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Entry* data() const { return data_.get(); }
    const Entry* begin() const { return data_.get(); }
    const Entry* end() const { return data_.get() + size_; }
    const Entry& operator[](std::size_t k) const {
        assert(k < size_);
        return data_[k];
    }

    // Empties the list; the storage, and what it holds, is kept for the next
    // rebuild.
    void clear() { size_ = 0; }

    // Makes room for n entries without changing the size.
    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        std::shared_ptr<Entry[]> grown(new Entry[n]);
        for (std::size_t k = 0; k < size_; ++k) grown[k] = data_[k];
        data_ = std::move(grown);
        capacity_ = n;
    }

    // Makes room for n entries and sets the size to n, leaving the entries
    // unwritten: the caller fills all of them. Allocates only when n exceeds
    // the capacity, or when the storage is held (hold()): then the list moves
    // to the spare storage (prepareWrite()) or to new storage, and the held
    // storage is left as it is.
    Entry* resizeForOverwrite(std::size_t n) {
        if (n > capacity_) {
            data_.reset(new Entry[n]);
            spare_.reset();
            capacity_ = n;
        } else if (held()) {
            data_ = spare_ != nullptr ? std::move(spare_)
                                      : std::shared_ptr<Entry[]>(new Entry[capacity_]);
        }
        size_ = n;
        return data_.get();
    }

    // Shortens the list to n entries (n no more than the size).
    void truncate(std::size_t n) {
        assert(n <= size_);
        size_ = n;
    }

    std::size_t capacity() const { return capacity_; }

    // The storage, shared: what it holds now stays as it is for as long as
    // the holder keeps it, as a later rebuild writes elsewhere. Safe to
    // release from any thread; the list itself is used by one.
    std::shared_ptr<const Entry[]> hold() const { return data_; }
    // Whether a holder other than this list keeps the storage.
    bool held() const { return data_.use_count() > 1; }
    // While the storage is held, makes the room the next rebuild writes into,
    // so that the rebuild allocates nothing: the one step that can fail
    // (std::bad_alloc), for a caller that must fail before anything changes.
    void prepareWrite() {
        if (held() && spare_ == nullptr) spare_.reset(new Entry[capacity_]);
    }

private:
    std::shared_ptr<Entry[]> data_;
    std::shared_ptr<Entry[]> spare_;  // room for the next rebuild while data_ is held
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tarvelin
