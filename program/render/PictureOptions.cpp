// The picture's size and view read from text, see PictureOptions.h.
#include "render/PictureOptions.h"

#include <tarvelin/core/PortText.h>
#include <tarvelin/core/Printable.h>
#include "support/Limits.h"

#include <charconv>
#include <cmath>
#include <string>

namespace tarvelin::program {

// Turns command-line text into a picture size or a view. Both parsers fill a local value and copy
// it to *out only once every part has passed, so a refused text leaves *out untouched and puts the
// reason in *message.
bool parseSize(std::string_view text, ImageSize* out, std::string* message) {
    auto number = [](std::string_view s, int* v) {
        const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
        // from_chars stops quietly at the first character it cannot use, so the end pointer must
        // be checked too: "640px" reads 640 but is refused.
        return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && *v >= 1 &&
               *v <= kMaxPictureSide && s[0] != '-' && s[0] != '+';
    };
    const std::size_t x = text.find('x');
    ImageSize size;
    // Splits at the first x: "800x600" gives 800 and 600, while "800x" fails on its empty height
    // and "1x2x3" on "2x3".
    bool ok = x == std::string_view::npos ? number(text, &size.width)
                                          : number(text.substr(0, x), &size.width) &&
                                                number(text.substr(x + 1), &size.height);
    if (x == std::string_view::npos) size.height = size.width;
    if (!ok) {
        *message = "size " + inQuotes(text) + " is not W or WxH with each 1 to " +
                   std::to_string(kMaxPictureSide);
        return false;
    }
    *out = size;
    return true;
}

bool parseView(std::string_view text, View* out, std::string* message) {
    // each angle as every other number of the command line reads
    auto number = [](std::string_view t, double* v) {
        std::string why;
        return parseReal(t, v, &why) && std::isfinite(*v);
    };
    const std::size_t comma = text.find(',');
    View view;
    // The comma test must come first: without a comma, comma + 1 wraps to 0 and the whole text
    // would be read as the elevation. Azimuth needs no range, since Projection drops whole turns.
    const bool ok = comma != std::string_view::npos &&
                    number(text.substr(0, comma), &view.azimuth) &&
                    number(text.substr(comma + 1), &view.elevation) && view.elevation >= -90 &&
                    view.elevation <= 90;
    if (!ok) {
        *message = "view " + inQuotes(text) +
                   " is not AZIMUTH,ELEVATION in degrees with elevation -90 to 90";
        return false;
    }
    *out = view;
    return true;
}

}  // namespace tarvelin::program
