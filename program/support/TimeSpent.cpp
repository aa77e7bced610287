// The time line of a run, see TimeSpent.h.
#include "support/TimeSpent.h"

#include <cstdio>

namespace tarvelin::program {

std::string timeSpentText(const TimeSpent& t) {
    char line[320];
    int n =
        std::snprintf(line, sizeof line,
                      "time: executions %.2f s (ports %.2f s, node %.2f s, host form %.2f s), "
                      "reading %.2f s, drawing %.2f s, writing %.2f s",
                      t.ports + t.node + t.hostForm, t.ports, t.node, t.hostForm, t.reading,
                      t.drawing, t.writing);
    if (t.picturesAlongside && n > 0 && n < static_cast<int>(sizeof line))
        std::snprintf(line + n, sizeof line - n,
                      "; pictures drawn alongside the executions, %.2f s waited for",
                      t.picturesWait);
    return std::string(line) + "\n";
}

}  // namespace tarvelin::program
