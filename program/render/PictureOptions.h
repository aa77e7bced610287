// What the command line says of a picture: its size and the view it is seen
// from, and how each is read from text.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin::program {

struct ImageSize {
    int width = 1024;
    int height = 1024;
};

// "W" or "WxH", each 1 to kMaxPictureSide (support/Limits.h).
bool parseSize(std::string_view text, ImageSize* out, std::string* message);

// The tree turned about its vertical axis (azimuth), then its top tilted
// toward the viewer (elevation); the default is a three-quarter view that
// reads a three-way tree as 3D.
struct View {
    double azimuth = 35;    // degrees about the vertical axis
    double elevation = 20;  // degrees, top toward the viewer
};

// "AZIMUTH,ELEVATION" in degrees, each read as parseReal reads a number
// (tarvelin/core/PortText.h): finite, elevation -90 to 90.
bool parseView(std::string_view text, View* out, std::string* message);

}  // namespace tarvelin::program
