// The time line of a run, see TimeSpent.h.
#include "support/TimeSpent.h"

#include <fmt/format.h>

namespace tarvelin::program {

std::string timeSpentText(const TimeSpent& t) {
    // The executions' total is the sum of ports, node and host form only. With 1, 2 and 0.5 it
    // prints 3.50; reading stands apart and is not in it.
    std::string line = fmt::format(
        "time: executions {:.2f} s (ports {:.2f} s, node {:.2f} s, host form {:.2f} s), "
        "reading {:.2f} s, drawing {:.2f} s, writing {:.2f} s",
        t.ports + t.node + t.hostForm, t.ports, t.node, t.hostForm, t.reading, t.drawing,
        t.writing);
    // The wait is added to none of the figures above.
    if (t.picturesAlongside)
        line += fmt::format("; pictures drawn alongside the executions, {:.2f} s waited for",
                            t.picturesWait);
    return line + "\n";
}

}  // namespace tarvelin::program
