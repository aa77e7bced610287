/*
 * Turns a timeline file into steps in two stages, bounded read then parse, either of which can end
 * the program.
 */
#include "commands/TimelineFile.h"

#include <tarvelin/timeline/Parser.h>

#include <tarvelin/core/Printable.h>
#include "cli/Fail.h"

namespace tarvelin::program {

Timeline loadTimeline(const std::string& file) {
    std::string text, why;
    if (!readTimelineFile(file, kTimelineLimit, &text, &why)) die(kUsage, why);
    // the whole file is checked before anything runs
    ParseResult parsed = parseTimeline(text);
    if (parsed.error) {
        const std::string shown = file == "-" ? "<stdin>" : printable(file);
        die(kUsage,
            shown + ":" + std::to_string(parsed.error->line) + ": " + parsed.error->message);
    }
    // A member of a local is not moved implicitly; without std::move the steps would be copied.
    return std::move(parsed.steps);
}

}  // namespace tarvelin::program
