// The steps of a timeline file (Parser.h reads one, FileReader.h reads its
// file, Player.h applies the steps to a node), stored compactly: 8 bytes per
// directive and 32 per execution.
#pragma once

#include <tarvelin/timeline/Step.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace tarvelin {

// The steps of a timeline in order, stored compactly; iterating yields each
// Step by value.
class Timeline {
public:
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Step;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Step;

        Step operator*() const;
        Iterator& operator++();
        bool operator==(const Iterator& o) const { return step_ == o.step_; }
        bool operator!=(const Iterator& o) const { return step_ != o.step_; }

    private:
        friend class Timeline;
        Iterator(const Timeline* t, std::size_t step, std::size_t values)
            : t_(t), step_(step), values_(values) {}
        const Timeline* t_;
        std::size_t step_, values_;
    };

    Iterator begin() const { return Iterator(this, 0, 0); }
    Iterator end() const { return Iterator(this, steps_.size(), values_.size()); }
    std::size_t size() const { return steps_.size(); }
    bool empty() const { return steps_.empty(); }
    std::size_t executions() const { return values_.size(); }

    void reserve(std::size_t steps, std::size_t executions);
    void push(const Step& s);  // s.line below 2^59
    void clear();

private:
    struct Values {
        double aperture, delay;
        uint64_t numDiv;
    };
    // per step: line << 5 | removeLevel << 4 | addLevel << 3 | kind
    std::vector<uint64_t> steps_;
    std::vector<Values> values_;  // one per execution, in order
};

}  // namespace tarvelin
