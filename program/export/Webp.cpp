// Animated WebP through WebPAnimEncoder, see Webp.h.
#include "export/Webp.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <string>

namespace tarvelin::program {
namespace {

// Feeds pictures to libwebp's animation encoder and writes the finished file in one piece. The
// first encode opens the encoder at that picture's size; every call then copies its picture into a
// WebPPicture and adds it at its start time in milliseconds. finish adds the end time, assembles
// the file in memory and writes it out, so it has to come after the last encode.
static_assert(kWebpMaxSide == WEBP_MAX_DIMENSION);

class WebpAnimation : public Animation {
public:
    explicit WebpAnimation(int fps) : Animation(fps, 1000) {}  // milliseconds
    ~WebpAnimation() override {
        // Still null when no picture was encoded or opening failed.
        if (encoder_ != nullptr) WebPAnimEncoderDelete(encoder_);
    }

protected:
    bool encode(const Picture& p, int64_t start, std::string* error) override {
        if (encoder_ == nullptr && !open(p.width, p.height, error)) return false;
        WebPPicture frame;
        if (!WebPPictureInit(&frame)) return fail("libwebp version mismatch", error);
        // Must be set before WebPPictureAlloc, which otherwise allocates YUV planes and no argb.
        frame.use_argb = 1;
        frame.width = p.width;
        frame.height = p.height;
        if (!WebPPictureAlloc(&frame)) return fail("out of memory", error);
        // Cairo's ARGB32 words are libwebp's argb words, in either byte order
        for (int y = 0; y < p.height; ++y)
            std::memcpy(frame.argb + static_cast<std::size_t>(y) * frame.argb_stride,
                        p.data.data() + static_cast<std::size_t>(y) * p.stride, 4 * p.width);
        // The result is kept so that the picture is freed on failure too.
        const bool ok = WebPAnimEncoderAdd(encoder_, &frame, static_cast<int>(start), &config_);
        WebPPictureFree(&frame);
        return ok || fail(WebPAnimEncoderGetError(encoder_), error);
    }

    bool finish(int64_t end, std::FILE* out, std::string* error) override {
        // A null frame marks the end, and its time gives the last picture its length: starts at 0
        // and 40 with an end of 80 show each for 40 ms.
        if (!WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(end), nullptr))
            return fail(WebPAnimEncoderGetError(encoder_), error);
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAssemble(encoder_, &data))
            return fail(WebPAnimEncoderGetError(encoder_), error);
        const bool ok = std::fwrite(data.bytes, 1, data.size, out) == data.size;
        WebPDataClear(&data);
        return ok;
    }

private:
    // Always false, so callers can report and return in one expression.
    static bool fail(const std::string& why, std::string* error) {
        *error = "WebP: " + why;
        return false;
    }

    bool open(int width, int height, std::string* error) {
        if (width > kWebpMaxSide || height > kWebpMaxSide)
            return fail("at most " + std::to_string(kWebpMaxSide) + " pixels a side", error);
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_))
            return fail("libwebp version mismatch", error);
        options.anim_params.loop_count = 0;  // loop for ever
        // lossless and quick: flat colours and thin lines compress well as
        // they are, and a long run has many frames
        if (!WebPConfigLosslessPreset(&config_, 1)) return fail("bad settings", error);
        encoder_ = WebPAnimEncoderNew(width, height, &options);
        return encoder_ != nullptr || fail("out of memory", error);
    }

    WebPAnimEncoder* encoder_ = nullptr;
    // Filled by open and then used for every frame.
    WebPConfig config_;
};

}  // namespace

std::unique_ptr<Animation> makeWebpAnimation(int fps) {
    return std::make_unique<WebpAnimation>(fps);
}

}  // namespace tarvelin::program
