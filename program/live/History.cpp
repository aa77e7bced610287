// The session's history in shared chunks, see History.h.
#include "History.h"

#include "Protocol.h"

namespace tarvelin::program::live {

// Lines are escaped onto an open chunk, sealed as an immutable shared string once it reaches
// kChunkBytes. Sealed chunks then go from the front while they exceed kLimitBytes, and parts gives
// what is left in order.
void History::append(std::string_view line) {
    appendJsonText(&open_, line);
    appendJsonText(&open_, "\n");
    ++openLines_;
    if (open_.size() < kChunkBytes) return;
    sealedBytes_ += open_.size();
    sealed_.push_back(Chunk{std::make_shared<const std::string>(std::move(open_)), openLines_});
    open_ = std::string();
    open_.reserve(kChunkBytes + 256);
    openLines_ = 0;
    while (sealedBytes_ > kLimitBytes) {
        sealedBytes_ -= sealed_.front().text->size();
        dropped_ += sealed_.front().lines;
        sealed_.pop_front();
    }
}

std::vector<std::shared_ptr<const std::string>> History::parts() const {
    std::vector<std::shared_ptr<const std::string>> out;
    out.reserve(sealed_.size() + 1);
    for (const Chunk& c : sealed_) out.push_back(c.text);
    // A copy, since append goes on changing open_; empty right after a seal.
    out.push_back(std::make_shared<const std::string>(open_));
    return out;
}

}  // namespace tarvelin::program::live
