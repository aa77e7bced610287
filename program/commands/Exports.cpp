#include "commands/Exports.h"

#include "Export.h"
#include "cli/Fail.h"
#include "commands/OutputChecks.h"

namespace tarvelin::program {

void checkExports(const Exports& x) {
    checkWritable(x.csv, false);
    checkWritable(x.obj, false);
    checkWritable(x.png, false);
    checkWritable(x.frames, true);
}

void writeOrDie(const std::string& path, const std::function<bool(std::FILE*)>& body) {
    std::string why;
    if (!writeWhole(path, body, &why)) die(kFailed, why);
}

namespace {

void writePicture(const std::string& path, const Snapshot& s, const Framing& f, ImageSize size) {
    std::string cairoWhy;
    std::string why;
    if (!writeWhole(
            path, [&](std::FILE* out) { return writePng(out, s, f, size, &cairoWhy); }, &why))
        die(kFailed, cairoWhy.empty() ? why : path + ": " + cairoWhy);
}

}  // namespace

void writeExports(const Exports& x, const Snapshot& last, std::FILE* report) {
    if (!x.png.empty()) {
        Framing f;
        f.include(last);
        writePicture(x.png, last, f, x.size);
        std::fprintf(report, "wrote %s (%dx%d)\n", x.png.c_str(), x.size.width, x.size.height);
    }
    if (!x.csv.empty()) {
        writeOrDie(x.csv, [&](std::FILE* out) { return writeCsv(out, last); });
        std::fprintf(report, "wrote %s\n", x.csv.c_str());
    }
    if (!x.obj.empty()) {
        writeOrDie(x.obj, [&](std::FILE* out) { return writeObj(out, last); });
        std::fprintf(report, "wrote %s\n", x.obj.c_str());
    }
}

}  // namespace tarvelin::program
