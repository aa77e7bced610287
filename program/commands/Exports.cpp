/*
 * Writes the files asked for from a run's last list and reports each one that succeeds.
 * writeExports draws the list once for both PNG and SVG, then writes the data formats straight
 * from the entries. Every file goes through writeOrSayWith, which turns a failure into a failLater
 * message and a false result, so the steps after it still run. Stopwatches in separate scopes
 * split the time between drawing and writing.
 */
#include "commands/Exports.h"

#include <tarvelin/core/Printable.h>
#include "cli/Fail.h"
#include "export/CsvObj.h"
#include "export/Glb.h"
#include "render/Render.h"
#include "support/ThreadPool.h"

#include <cinttypes>
#include <optional>

namespace tarvelin::program {

// Outputs not asked for are listed too, with an empty path. The flag is true for --frames alone,
// the one entry that is a folder.
std::vector<NamedOutput> exportOutputs(const Exports& x) {
    return {{"--png", x.png, false},     {"--svg", x.svg, false},
            {"--csv", x.csv, false},     {"--obj", x.obj, false},
            {"--glb", x.glb, false},     {"--animation", x.animation, false},
            {"--frames", x.frames, true}};
}

// Adapts a writer that has no reason of its own to the two-argument form, leaving the error string
// untouched.
bool writeOrSay(const std::string& path, const std::function<bool(std::FILE*)>& body) {
    return writeOrSayWith(path, [&](std::FILE* out, std::string*) { return body(out); });
}

bool writeOrSayWith(const std::string& path,
                    const std::function<bool(std::FILE*, std::string*)>& body) {
    std::string why;
    if (writeWhole(path, body, &why)) return true;
    failLater(why);
    return false;
}

namespace {

// The counts are filled while the file is written, so the report line is put together after a
// success; on failure writeOrSayWith has already spoken.
void writeGlbFile(const Exports& x, const Snapshot& last, std::FILE* report) {
    // Left empty, it asks writeGlb for the lines without a tube mesh.
    std::optional<TubeOptions> tubes;
    if (x.tubes) tubes = TubeOptions{x.tubeSides, static_cast<float>(x.tubeRadius)};
    GlbCounts c;
    if (!writeOrSayWith(x.glb, [&](std::FILE* out, std::string* error) {
            return writeGlb(out, last, tubes, &c, error);
        }))
        return;
    std::fprintf(report, "wrote %s (%zu line segments", printable(x.glb).c_str(), c.segments);
    if (c.leftOut > 0) std::fprintf(report, ", %zu with non-finite ends left out", c.leftOut);
    if (tubes) {
        std::fprintf(report, "; %zu tubes, %zu triangles, %zu vertices", c.tubes, c.tubeTriangles,
                     c.tubeVertices);
        if (c.tubesLeftOut > 0) std::fprintf(report, ", %zu segments left out", c.tubesLeftOut);
    }
    std::fprintf(report, ")\n");
}

}  // namespace

void writeExports(const Exports& x, const Snapshot& last, std::FILE* report, TimeSpent* spent) {
    if (!x.png.empty() || !x.svg.empty()) {
        Framing f;
        f.include(last, x.view);
        // Built inside a lambda called at once, so that the watch covers the construction alone
        // and the result can still be const. Both picture formats use this one drawing.
        const Drawing drawing = [&] {
            Stopwatch w(&spent->drawing);
            return Drawing(last, f, x.view, x.size);
        }();
        if (!x.png.empty()) {
            Picture p;
            bool drawn = false;
            {
                // The enclosing block ends this watch and the pool before the writing watch
                // starts, so no time is counted under both headings.
                Stopwatch w(&spent->drawing);
                ThreadPool pool;
                std::string why;
                drawn = drawPicture(drawing, &p, &why, &pool);
                if (!drawn) failLater(printable(x.png) + ": " + why);
            }
            Stopwatch w(&spent->writing);
            // When drawing failed the reason has been given above, and testing drawn first keeps
            // the file from being attempted.
            if (drawn && writeOrSayWith(x.png, [&](std::FILE* out, std::string* error) {
                    return writePng(out, p, error);
                }))
                std::fprintf(report, "wrote %s (%dx%d)\n", printable(x.png).c_str(), x.size.width,
                             x.size.height);
        }
        // Starts after the PNG's own block has closed, so its writing time is not added twice; the
        // watch for the data files likewise starts once this block is over.
        Stopwatch w(&spent->writing);
        if (!x.svg.empty()) {
            if (writeOrSayWith(x.svg, [&](std::FILE* out, std::string* error) {
                    return writeSvg(out, drawing, error);
                }))
                std::fprintf(report, "wrote %s (%dx%d)\n", printable(x.svg).c_str(), x.size.width,
                             x.size.height);
        }
        // written all the same, as a frame of nothing would be, but said
        if (drawing.segments() == 0)
            for (const std::string* path : {&x.png, &x.svg})
                if (!path->empty())
                    std::fprintf(stderr,
                                 "tarvelin: warning: %s: no finite segment to draw, the picture "
                                 "is blank\n",
                                 printable(*path).c_str());
    }
    Stopwatch w(&spent->writing);
    if (!x.csv.empty()) {
        if (writeOrSay(x.csv, [&](std::FILE* out) { return writeCsv(out, last); }))
            std::fprintf(report, "wrote %s\n", printable(x.csv).c_str());
    }
    if (!x.obj.empty()) {
        if (writeOrSay(x.obj, [&](std::FILE* out) { return writeObj(out, last); }))
            std::fprintf(report, "wrote %s\n", printable(x.obj).c_str());
    }
    if (!x.glb.empty()) writeGlbFile(x, last, report);
}

}  // namespace tarvelin::program
