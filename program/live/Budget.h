// What the pages' sessions hold, bounded for the whole server, beside each
// page's own bounds (Session.h):
// - the lists being written: each counted once, however many pages write it.
//   A list may start only while the distinct lists in flight, itself included,
//   stay within kListBytes (or when none is in flight, however large it is);
//   a page refused waits and tries again, by then for the newest list, and
//   the Budget is pressed for a moment: a page that has been writing its list
//   for longer than Session::kRoomGrace then is closed, to make the room. The
//   lists waiting to be written are the Hub's latest, shared by every page.
// - the text waiting to be written: a page whose waiting text is above its
//   share (kTextBytes / kMaxPages) while the whole passes kTextBytes is too slow
//   to follow and is closed.
// Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tarvelin::program::live {

class Budget {
public:
    static constexpr std::size_t kListBytes = 64u << 20;
    static constexpr std::size_t kTextBytes = 32u << 20;

    explicit Budget(std::size_t pages) : textShare_(kTextBytes / pages) {}

    bool takeList(const std::string* list);  // false: over the bound, try later
    void giveList(const std::string* list);
    bool pressed() const;  // a list was refused a moment ago

    // A page with `holding` bytes of waiting text adds `bytes`; false when it
    // is to be closed instead (and nothing is added).
    bool takeText(std::size_t holding, std::size_t bytes);
    void giveText(std::size_t bytes);

private:
    mutable std::mutex mutex_;
    std::map<const std::string*, std::size_t> lists_;  // in flight, with their writers
    std::size_t listBytes_ = 0;
    std::chrono::steady_clock::time_point refused_{};
    std::size_t textBytes_ = 0;
    const std::size_t textShare_;
};

}  // namespace tarvelin::program::live
