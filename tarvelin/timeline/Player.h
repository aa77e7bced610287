// The timeline player: how one step of a timeline (a hook or an execution)
// is applied to a node, for every front end that plays steps (`play`,
// `live --play` and the page's hooks, the C interface and so Python's play).
//
// The one rule: a node never started is started before any step that is not
// itself a start. A host begins a node's life with startExecution: and calls
// no other hook before it, so a hook line before any start lands on a started
// node, as it would in the host. (Start resets the tree and empties the list,
// so the executions publish the same with or without that start.)
//
// applyStep calls `hook` for each hook to run (the implicit start first) and
// `execute` for an execution; either returning false stops at once and
// applyStep returns false. *started is the player's memory of the node: set
// once a start ran.
#pragma once

#include <tarvelin/timeline/Step.h>

#include <tarvelin/core/Ports.h>

namespace tarvelin {

template <class HookFn, class ExecuteFn>
bool applyStep(const Step& step, bool* started, HookFn&& hook, ExecuteFn&& execute) {
    Hook h = Hook::start;
    const bool isHook = stepHook(step.kind, &h);
    if (!*started && !(isHook && h == Hook::start)) {
        if (!hook(Hook::start, /*implicit=*/true)) return false;
        *started = true;
    }
    if (!isHook) return execute(step.inputs);
    if (!hook(h, /*implicit=*/false)) return false;
    if (h == Hook::start) *started = true;
    return true;
}

}  // namespace tarvelin
