// libtarvelin: the C interface of tarvelin.h, a thin adapter over the
// library's session (the core's PublishedList), its timeline reader and its
// timeline player. Every entry point catches what it calls, so nothing
// is thrown into the caller.
#include "tarvelin.h"

#include <tarvelin/digest/Digest.h>
#include <tarvelin/session/Session.h>
#include <tarvelin/timeline/FileReader.h>
#include <tarvelin/timeline/Parser.h>
#include <tarvelin/timeline/Player.h>
#include <tarvelin/tubes/Tubes.h>

#include <tarvelin/core/Ports.h>
#include <tarvelin/core/Printable.h>
#include <tarvelin/core/PublishedList.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// the project's version, from the build, which the header's number must match
static_assert(TARVELIN_VERSION_NUMBER == TARVELIN_PROJECT_VERSION_NUMBER,
              "TARVELIN_VERSION_NUMBER in tarvelin.h is the project's version");

// The session does the work; the three vectors only back the pointers in the mesh that
// tarvelin_node_tubes hands out. Each call there resizes and refills them, so the pointers of an
// earlier mesh must not be used after it.
struct tarvelin_node {
    tarvelin::Session session;  // its state, all a checkpoint holds
    std::vector<float> tubePositions, tubeNormals;
    std::vector<uint32_t> tubeIndices;
};

// Owns one hold on a published list. Deleting the struct drops the hold, so pointers from
// tarvelin_list_entries end with it.
struct tarvelin_list {
    tarvelin::Session::HeldList held;
};

// The state is shared and const: restoring reads it and never changes it, so one checkpoint serves
// any number of restores. tarvelin_node_save fills the pointer before it hands the struct out,
// which is why restore and size dereference it with no check.
struct tarvelin_checkpoint {
    std::shared_ptr<const tarvelin::Session::Checkpoint> state;
};

// `steps` must stay declared before `at`: members are initialised in declaration order, and `at`
// has to start from the member's begin(), not from the parameter, which has been moved from by
// then. The struct stays on the heap behind its pointer; a copy's `at` would still refer to the
// steps of the original.
struct tarvelin_timeline {
    tarvelin::Timeline steps;
    tarvelin::Timeline::Iterator at;
    explicit tarvelin_timeline(tarvelin::Timeline t) : steps(std::move(t)), at(steps.begin()) {}
};

// Two iterators into a timeline's steps and no ownership of them, so the timeline has to outlive
// every cursor made from it.
struct tarvelin_cursor {
    tarvelin::Timeline::Iterator at, end;
};

namespace {

// One message and one line per thread, so failures on different threads don't overwrite each
// other. Only fail() writes them and a success leaves them alone, so they describe the last
// failure, not the last call.
thread_local std::string lastError;
thread_local uint64_t lastLine = 0;

// Returns the status it was given, so a caller can record the failure and leave in one statement.
// The default line of 0 matters: it clears the line of an earlier timeline error when the new
// failure is about something else.
tarvelin_status fail(tarvelin_status status, std::string message, uint64_t line = 0) {
    lastError = std::move(message);
    lastLine = line;
    return status;
}

// Runs `body`, turning anything thrown into a status.
template <class Body>
tarvelin_status guarded(const char* what, Body&& body) {
    // The order of the handlers counts: std::bad_alloc derives from std::exception, so after the
    // general handler it would never be reached and running out of memory would be reported as an
    // internal fault.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(TARVELIN_ERROR_MEMORY, std::string(what) + ": out of memory");
    } catch (const std::exception& e) {
        return fail(TARVELIN_ERROR_INTERNAL, std::string(what) + ": " + e.what());
    } catch (...) {
        return fail(TARVELIN_ERROR_INTERNAL, std::string(what) + ": an unknown fault");
    }
}

// Gives messages such as "save: out is null". The entry points call it before they touch the
// pointer and before they enter guarded().
tarvelin_status nullArgument(const char* what, const char* name) {
    return fail(TARVELIN_ERROR_NULL, std::string(what) + ": " + name + " is null");
}

// Filled by position, here and in fromInputs. The two bools are of one type and so are the two
// doubles, so a swap within either pair would still compile; keep both lists in member order.
tarvelin::FrameInputs toInputs(const tarvelin_inputs& in) {
    return {in.add_level, in.remove_level, in.aperture, in.delay, in.num_div};
}

tarvelin_inputs fromInputs(const tarvelin::FrameInputs& in) {
    return {in.addLevel, in.removeLevel, in.aperture, in.delay, in.numDiv};
}

// The C struct is FrameInputs member for member, in port order.
static_assert(offsetof(tarvelin_inputs, num_div) == offsetof(tarvelin::FrameInputs, numDiv) &&
                  offsetof(tarvelin_inputs, aperture) == offsetof(tarvelin::FrameInputs, aperture),
              "tarvelin_inputs is laid out as FrameInputs");
// The list calls hand out a pointer to the first entry's x as a run of floats, and tarvelin_digest
// casts floats back to entries. Both need an entry without padding or further members.
static_assert(sizeof(tarvelin::Entry) == 4 * sizeof(float), "an entry is four floats");
// stepOut and tarvelin_node_apply convert step kinds by plain casts, with no table between the two
// enums, so their numbers have to agree.
static_assert(static_cast<int>(TARVELIN_STEP_STOP) ==
                      static_cast<int>(tarvelin::Step::Kind::stop) &&
                  static_cast<int>(TARVELIN_STEP_START) ==
                      static_cast<int>(tarvelin::Step::Kind::start),
              "the step kinds in the timeline's order");
// With start as hook 0 and step kind 1, disable is hook 2 and step kind 1 + 2 = 3. A hook inserted
// in the middle shifts the later ones and stops the build here.
static_assert(
    TARVELIN_STEP_START + static_cast<int>(tarvelin::Hook::start) == TARVELIN_STEP_START &&
        TARVELIN_STEP_START + static_cast<int>(tarvelin::Hook::enable) == TARVELIN_STEP_ENABLE &&
        TARVELIN_STEP_START + static_cast<int>(tarvelin::Hook::disable) == TARVELIN_STEP_DISABLE &&
        TARVELIN_STEP_START + static_cast<int>(tarvelin::Hook::stop) == TARVELIN_STEP_STOP,
    "hook k is the step kind TARVELIN_STEP_START + k");

// The session answers false for an execution before the first start; this turns it into a status
// with a message. Both tarvelin_node_execute and tarvelin_node_apply come through here, so they
// report it alike.
tarvelin_status execute(tarvelin_node* node, const tarvelin::FrameInputs& in) {
    if (!node->session.execute(in))
        return fail(TARVELIN_ERROR_NOT_STARTED,
                    std::string("execute: ") + tarvelin::Session::kNotStarted);
    return TARVELIN_OK;
}

// Has no failure of its own and returns a status only so that it fits guarded() and the callbacks
// of tarvelin_node_apply. What the session throws is left to the guarded() around the call.
tarvelin_status hook(tarvelin_node* node, tarvelin::Hook h) {
    node->session.hook(h);
    return TARVELIN_OK;
}

// The common body of the four hook entry points. The hook's name doubles as the prefix of its
// error messages.
tarvelin_status hookCall(tarvelin_node* node, tarvelin::Hook h) {
    if (node == nullptr) return nullArgument(tarvelin::hookName(h), "the node");
    return guarded(tarvelin::hookName(h), [&] { return hook(node, h); });
}

// Ordered by value from the lowest status up, because statusEntry indexes by status -
// kLowestStatus: TARVELIN_ERROR_NULL is -1, so -1 - (-8) = 7, the eighth entry, and TARVELIN_OK
// lands on 8.
const char* const kStatusNames[] = {"TARVELIN_ERROR_INTERNAL",
                                    "TARVELIN_ERROR_MEMORY",
                                    "TARVELIN_ERROR_FILE",
                                    "TARVELIN_ERROR_TIMELINE",
                                    "TARVELIN_ERROR_ARGUMENT",
                                    "TARVELIN_ERROR_BUFFER",
                                    "TARVELIN_ERROR_NOT_STARTED",
                                    "TARVELIN_ERROR_NULL",
                                    "TARVELIN_OK",
                                    "TARVELIN_DONE"};
// Must keep the same order and length as kStatusNames, since both are read with the same index.
const char* const kStatusMessages[] = {"a fault of the library",
                                       "out of memory",
                                       "the file could not be read",
                                       "a line of the timeline is wrong",
                                       "a value out of its range",
                                       "the buffer is too small",
                                       "an execution before the first start",
                                       "a required pointer is null",
                                       "no error",
                                       "no step left"};
// The value of the first entry in both tables. A status below it needs a new first entry in each
// table and a change here; otherwise every lookup shifts.
constexpr int kLowestStatus = TARVELIN_ERROR_INTERNAL;

// A caller's enum as the integer it holds: C lets any int through an enum
// parameter or field, and in C++ a value outside the enum's range may not be
// loaded as the enum, so a range check reads the bits as an int first.
template <class Enum>
int32_t asInteger(const Enum& value) {
    // The memcpy below reads four bytes from the enum, so an enum of another size would be read
    // past its end or only in part.
    static_assert(sizeof(Enum) == sizeof(int32_t), "the C enums are ints");
    int32_t k;
    std::memcpy(&k, &value, sizeof k);
    return k;
}

// The entry of table `table` for status `status`, or `otherwise`.
template <std::size_t N>
const char* statusEntry(const char* const (&table)[N], int32_t status, const char* otherwise) {
    // The cast of N keeps the sum signed. With ten entries the valid range is -8 to 1, and 2 gives
    // `otherwise`. Were the sum unsigned, a negative status would be compared as a huge number,
    // and every error would be taken for unknown.
    if (status < kLowestStatus || status >= kLowestStatus + static_cast<int32_t>(N))
        return otherwise;
    return table[status - kLowestStatus];
}

// Copies the inputs whatever the kind; for a hook step they carry no meaning to the caller.
tarvelin_step stepOut(const tarvelin::Step& s) {
    return {static_cast<tarvelin_step_kind>(s.kind), s.line, fromInputs(s.inputs)};
}

// Common end of parsing text and reading a file. With a name the message reads "steps.txt:12:
// reason", without one "12: reason", and the line also goes to tarvelin_last_error_line. *out is
// written only on success, and the caller then owns the timeline.
tarvelin_status parsed(tarvelin::ParseResult r, tarvelin_timeline** out, const std::string& name) {
    if (r.error)
        return fail(TARVELIN_ERROR_TIMELINE,
                    (name.empty() ? "" : name + ":") + std::to_string(r.error->line) + ": " +
                        r.error->message,
                    r.error->line);
    *out = new tarvelin_timeline(std::move(r.steps));
    return TARVELIN_OK;
}

}  // namespace

extern "C" {

unsigned tarvelin_version(void) { return TARVELIN_VERSION_NUMBER; }
const char* tarvelin_version_string(void) { return TARVELIN_VERSION; }

// The status goes through asInteger because a C caller may pass any int; a number outside the
// table gets the fallback text, not a read past the array.
const char* tarvelin_status_name(tarvelin_status status) {
    return statusEntry(kStatusNames, asInteger(status), "TARVELIN_UNKNOWN_STATUS");
}

const char* tarvelin_status_message(tarvelin_status status) {
    return statusEntry(kStatusMessages, asInteger(status), "an unknown status");
}

// Points into this thread's string, which the next failure on the thread replaces, so a caller
// that wants to keep the text must copy it first.
const char* tarvelin_last_error(void) { return lastError.c_str(); }
uint64_t tarvelin_last_error_line(void) { return lastLine; }

size_t tarvelin_port_count(void) { return tarvelin::kPortCount; }

tarvelin_status tarvelin_limits(tarvelin_limits_info* out) {
    if (out == nullptr) return nullArgument("limits", "out");
    using Core = tarvelin::tarvelinPlugIn;
    // Default-constructed for the sake of its values: the default sides and radius reported below
    // are read from the library's own options, not repeated here as numbers.
    const tarvelin::TubeOptions tubes;
    *out = {Core::kTaper,
            Core::kLevelCount,
            Core::kMaxDivisions,
            Core::kListCapacity,
            tarvelin::kMaxTubeSides,
            tarvelin::kMinTubeSides,
            tubes.sides,
            tubes.radius};
    return TARVELIN_OK;
}

tarvelin_status tarvelin_port_info(size_t index, tarvelin_port* out) {
    if (out == nullptr) return nullArgument("port_info", "out");
    // The index is unsigned, so one comparison is the whole check; a negative int from the caller
    // arrives as a huge value and fails it too.
    if (index >= tarvelin::kPortCount)
        return fail(TARVELIN_ERROR_ARGUMENT, "port_info: port " + std::to_string(index) + " of " +
                                                 std::to_string(tarvelin::kPortCount));
    const tarvelin::Port& p = tarvelin::kPorts[index];
    *out = {p.key,          p.displayName, p.field,   static_cast<tarvelin_port_kind>(p.kind),
            p.defaultValue, p.minimum,     p.maximum, p.step};
    return TARVELIN_OK;
}

tarvelin_status tarvelin_port_description(size_t index, const char** out) {
    if (out == nullptr) return nullArgument("port_description", "out");
    if (index >= tarvelin::kPortCount)
        return fail(TARVELIN_ERROR_ARGUMENT, "port_description: port " + std::to_string(index) +
                                                 " of " + std::to_string(tarvelin::kPortCount));
    *out = tarvelin::kPorts[index].description;
    return TARVELIN_OK;
}

size_t tarvelin_hook_count(void) { return std::size(tarvelin::kHooks); }

tarvelin_status tarvelin_hook_name(size_t index, const char** out) {
    if (out == nullptr) return nullArgument("hook_name", "out");
    if (index >= std::size(tarvelin::kHooks))
        return fail(TARVELIN_ERROR_ARGUMENT, "hook_name: hook " + std::to_string(index) + " of " +
                                                 std::to_string(std::size(tarvelin::kHooks)));
    *out = tarvelin::kHooks[index].name;
    return TARVELIN_OK;
}

tarvelin_status tarvelin_default_inputs(tarvelin_inputs* out) {
    if (out == nullptr) return nullArgument("default_inputs", "out");
    *out = fromInputs(tarvelin::kDefaultInputs);
    return TARVELIN_OK;
}

tarvelin_status tarvelin_node_make(tarvelin_node** out) {
    if (out == nullptr) return nullArgument("node_make", "out");
    // Making the node allocates, so it runs guarded. *out is assigned after the constructor has
    // finished, and a failure leaves it untouched.
    return guarded("node_make", [&] {
        *out = new tarvelin_node();
        return TARVELIN_OK;
    });
}

// Takes the tube arrays along with the session, so a mesh from tarvelin_node_tubes ends here as
// well.
void tarvelin_node_free(tarvelin_node* node) { delete node; }

tarvelin_status tarvelin_node_start(tarvelin_node* node) {
    return hookCall(node, tarvelin::Hook::start);
}
tarvelin_status tarvelin_node_enable(tarvelin_node* node) {
    return hookCall(node, tarvelin::Hook::enable);
}
tarvelin_status tarvelin_node_disable(tarvelin_node* node) {
    return hookCall(node, tarvelin::Hook::disable);
}
tarvelin_status tarvelin_node_stop(tarvelin_node* node) {
    return hookCall(node, tarvelin::Hook::stop);
}

tarvelin_status tarvelin_node_execute(tarvelin_node* node, const tarvelin_inputs* in) {
    if (node == nullptr) return nullArgument("execute", "the node");
    if (in == nullptr) return nullArgument("execute", "the inputs");
    // The inputs are dereferenced only here, after both null checks.
    return guarded("execute", [&] { return execute(node, toInputs(*in)); });
}

tarvelin_status tarvelin_node_list(tarvelin_node* node, const float** entries, size_t* count) {
    if (node == nullptr) return nullArgument("list", "the node");
    if (entries == nullptr || count == nullptr) return nullArgument("list", "an output");
    // A view, not a copy: the pointer handed out leads into memory that the session keeps. The
    // count is in entries, so 6 entries are 24 floats to read.
    const tarvelin::ListView s = node->session.snapshot();
    *entries = s.empty() ? nullptr : &s.data()->x;
    *count = s.size();
    return TARVELIN_OK;
}

tarvelin_status tarvelin_node_hold_list(tarvelin_node* node, tarvelin_list** out) {
    if (node == nullptr) return nullArgument("hold_list", "the node");
    if (out == nullptr) return nullArgument("hold_list", "out");
    // The hold lives in a struct of its own on the heap, apart from the node, and must be given
    // back with tarvelin_list_free.
    return guarded("hold_list", [&] {
        *out = new tarvelin_list{node->session.hold()};
        return TARVELIN_OK;
    });
}

tarvelin_status tarvelin_list_entries(const tarvelin_list* list, const float** entries,
                                      size_t* count) {
    if (list == nullptr) return nullArgument("list_entries", "the list");
    if (entries == nullptr || count == nullptr) return nullArgument("list_entries", "an output");
    // Reads the held list and not the node, so the answer is the same however far the node has
    // moved on.
    const tarvelin::ListView s = list->held.view();
    *entries = s.empty() ? nullptr : &s.data()->x;
    *count = s.size();
    return TARVELIN_OK;
}

void tarvelin_list_free(tarvelin_list* list) { delete list; }

tarvelin_status tarvelin_node_copy_list(tarvelin_node* node, float* buffer, size_t floats,
                                        size_t* count) {
    if (node == nullptr) return nullArgument("copy_list", "the node");
    if (count == nullptr) return nullArgument("copy_list", "count");
    // *count is set before the buffer is judged, which allows a sizing call: for a list of 6
    // entries, a null buffer with 0 floats sets 6 and returns TARVELIN_ERROR_BUFFER, and a second
    // call with 24 floats copies the list.
    const tarvelin::ListView s = node->session.snapshot();
    *count = s.size();
    // An empty list succeeds before the buffer is looked at, so a null buffer is fine here
    // whatever `floats` says.
    if (s.empty()) return TARVELIN_OK;
    if (buffer == nullptr && floats > 0) return nullArgument("copy_list", "the buffer");
    // Divides the room instead of multiplying the size, and so rounds a partial entry down: for 6
    // entries, 23 floats give 5 and are refused, 24 give 6 and pass.
    if (floats / 4 < s.size())
        return fail(TARVELIN_ERROR_BUFFER, "copy_list: the list has " + std::to_string(s.size()) +
                                               " entries, " + std::to_string(4 * s.size()) +
                                               " floats; the buffer holds " +
                                               std::to_string(floats));
    std::memcpy(buffer, s.data(), s.size() * sizeof(tarvelin::Entry));
    return TARVELIN_OK;
}

tarvelin_status tarvelin_node_regenerated(tarvelin_node* node, bool* out) {
    if (node == nullptr) return nullArgument("regenerated", "the node");
    if (out == nullptr) return nullArgument("regenerated", "out");
    *out = node->session.regenerated();
    return TARVELIN_OK;
}

// The session's level count may be absent; that is reported as 0, not as an error.
tarvelin_status tarvelin_node_levels(tarvelin_node* node, int32_t* out) {
    if (node == nullptr) return nullArgument("levels", "the node");
    if (out == nullptr) return nullArgument("levels", "out");
    *out = static_cast<int32_t>(node->session.levels().value_or(0));
    return TARVELIN_OK;
}

tarvelin_status tarvelin_node_executions(tarvelin_node* node, uint64_t* out) {
    if (node == nullptr) return nullArgument("executions", "the node");
    if (out == nullptr) return nullArgument("executions", "out");
    *out = node->session.executions();
    return TARVELIN_OK;
}

tarvelin_status tarvelin_node_entry_levels(tarvelin_node* node, const uint8_t** levels,
                                           size_t* count) {
    if (node == nullptr) return nullArgument("entry_levels", "the node");
    if (levels == nullptr || count == nullptr) return nullArgument("entry_levels", "an output");
    return guarded("entry_levels", [&] {
        // Bound by reference on purpose: a copy would die with this call and leave the caller's
        // pointer dangling.
        const std::vector<uint8_t>& of = node->session.entryLevels();
        *levels = of.empty() ? nullptr : of.data();
        *count = of.size();
        return TARVELIN_OK;
    });
}

tarvelin_status tarvelin_node_save(tarvelin_node* node, tarvelin_checkpoint** out) {
    if (node == nullptr) return nullArgument("save", "the node");
    if (out == nullptr) return nullArgument("save", "out");
    return guarded("save", [&] {
        // Held by a unique_ptr while save() runs, so a throw there frees the struct. Ownership
        // passes to the caller only when the state is in place.
        auto cp = std::make_unique<tarvelin_checkpoint>();
        cp->state = node->session.save();
        *out = cp.release();
        return TARVELIN_OK;
    });
}

tarvelin_status tarvelin_node_restore(tarvelin_node* node, const tarvelin_checkpoint* checkpoint) {
    if (node == nullptr) return nullArgument("restore", "the node");
    if (checkpoint == nullptr) return nullArgument("restore", "the checkpoint");
    return guarded("restore", [&] {
        node->session.restore(*checkpoint->state);
        return TARVELIN_OK;
    });
}

void tarvelin_checkpoint_free(tarvelin_checkpoint* checkpoint) { delete checkpoint; }

tarvelin_status tarvelin_checkpoint_size(const tarvelin_checkpoint* checkpoint,
                                         tarvelin_checkpoint_info* out) {
    if (checkpoint == nullptr) return nullArgument("checkpoint_size", "the checkpoint");
    if (out == nullptr) return nullArgument("checkpoint_size", "out");
    const tarvelin::Session::Checkpoint& cp = *checkpoint->state;
    *out = {cp.bytes(), cp.listBytes(), cp.listId()};
    return TARVELIN_OK;
}

// `count` is in entries, so the caller must supply 4 * count floats. With a count of 0 the pointer
// isn't read, null or not, and the result is the hash's starting value.
tarvelin_status tarvelin_digest(const float* entries, size_t count, uint64_t* out) {
    if (out == nullptr) return nullArgument("digest", "out");
    if (entries == nullptr && count > 0) return nullArgument("digest", "the entries");
    tarvelin::Entry probe;
    static_assert(sizeof probe == 16, "four floats");
    *out = count == 0 ? tarvelin::kFnvOffsetBasis
                      : tarvelin::digest(reinterpret_cast<const tarvelin::Entry*>(entries), count);
    return TARVELIN_OK;
}

tarvelin_status tarvelin_timeline_parse(const char* text, size_t length, tarvelin_timeline** out) {
    if (out == nullptr) return nullArgument("timeline_parse", "out");
    if (text == nullptr && length > 0) return nullArgument("timeline_parse", "the text");
    return guarded("timeline_parse", [&] {
        // The empty name makes a parse error start with its line number.
        return parsed(
            tarvelin::parseTimeline(std::string_view(text == nullptr ? "" : text, length)), out,
            "");
    });
}

tarvelin_status tarvelin_timeline_read(const char* path, tarvelin_timeline** out) {
    if (out == nullptr) return nullArgument("timeline_read", "out");
    if (path == nullptr) return nullArgument("timeline_read", "the path");
    // The file's text is read inside the guarded body, so running out of memory on a large file
    // becomes a status like any other failure.
    return guarded("timeline_read", [&] {
        std::string text, error;
        if (!tarvelin::readTimelineFile(path, tarvelin::kTimelineLimit, &text, &error))
            return fail(TARVELIN_ERROR_FILE, error);
        // Used only as a prefix for a wrong line; a file that can't be read has already returned
        // with the reader's own message. The path goes through printable() before it enters a
        // message.
        const std::string name = std::string(path) == "-" ? "<stdin>" : tarvelin::printable(path);
        return parsed(tarvelin::parseTimeline(text), out, name);
    });
}

void tarvelin_timeline_free(tarvelin_timeline* timeline) { delete timeline; }

tarvelin_status tarvelin_timeline_steps(const tarvelin_timeline* timeline, size_t* steps,
                                        size_t* executions) {
    if (timeline == nullptr) return nullArgument("timeline_steps", "the timeline");
    // Either output may be null when the caller wants only the other count.
    if (steps != nullptr) *steps = timeline->steps.size();
    if (executions != nullptr) *executions = timeline->steps.executions();
    return TARVELIN_OK;
}

tarvelin_status tarvelin_timeline_next(tarvelin_timeline* timeline, tarvelin_step* out) {
    if (timeline == nullptr) return nullArgument("timeline_next", "the timeline");
    if (out == nullptr) return nullArgument("timeline_next", "out");
    // At the end neither *out nor the cursor changes, so further calls keep returning
    // TARVELIN_DONE until the timeline is rewound.
    if (timeline->at == timeline->steps.end()) return TARVELIN_DONE;
    *out = stepOut(*timeline->at);
    ++timeline->at;
    return TARVELIN_OK;
}

tarvelin_status tarvelin_timeline_cursor(const tarvelin_timeline* timeline, tarvelin_cursor** out) {
    if (timeline == nullptr) return nullArgument("timeline_cursor", "the timeline");
    if (out == nullptr) return nullArgument("timeline_cursor", "out");
    // Starts at the first step, wherever the timeline's own cursor stands. The end is stored too,
    // so advancing needs no access to the timeline struct.
    return guarded("timeline_cursor", [&] {
        *out = new tarvelin_cursor{timeline->steps.begin(), timeline->steps.end()};
        return TARVELIN_OK;
    });
}

tarvelin_status tarvelin_cursor_next(tarvelin_cursor* cursor, tarvelin_step* out) {
    if (cursor == nullptr) return nullArgument("cursor_next", "the cursor");
    if (out == nullptr) return nullArgument("cursor_next", "out");
    // The same protocol as tarvelin_timeline_next, except that there is no rewind: to start over,
    // make a new cursor.
    if (cursor->at == cursor->end) return TARVELIN_DONE;
    *out = stepOut(*cursor->at);
    ++cursor->at;
    return TARVELIN_OK;
}

void tarvelin_cursor_free(tarvelin_cursor* cursor) { delete cursor; }

tarvelin_status tarvelin_timeline_rewind(tarvelin_timeline* timeline) {
    if (timeline == nullptr) return nullArgument("timeline_rewind", "the timeline");
    // Moves only the timeline's own position; separate cursors stay where they are.
    timeline->at = timeline->steps.begin();
    return TARVELIN_OK;
}

tarvelin_status tarvelin_node_apply(tarvelin_node* node, const tarvelin_step* step) {
    if (node == nullptr) return nullArgument("apply", "the node");
    if (step == nullptr) return nullArgument("apply", "the step");
    // The kind comes from a struct the caller may have filled by hand, so it is read as an integer
    // and checked before it is used as an enum. A kind of 5 is refused here with the node
    // untouched.
    const int32_t kind = asInteger(step->kind);
    if (kind < TARVELIN_STEP_EXECUTE || kind > TARVELIN_STEP_STOP)
        return fail(TARVELIN_ERROR_ARGUMENT,
                    "apply: step kind " + std::to_string(kind) +
                        " is none of TARVELIN_STEP_EXECUTE to TARVELIN_STEP_STOP");
    return guarded("apply", [&] {
        tarvelin::Step s;
        s.kind = static_cast<tarvelin::Step::Kind>(kind);
        s.line = step->line;
        s.inputs = toInputs(step->inputs);
        // Both callbacks write their result here, since applyStep learns only true or false from
        // them. After it returns, this holds the status of the last callback that ran.
        tarvelin_status status = TARVELIN_OK;
        // A local copy, read afresh from the session for each step, so nothing has to be written
        // back. For an execute step on a node never started it is false: the start hook runs
        // first, and the execution then succeeds.
        bool started = node->session.started();  // the player's memory (Player.h)
        tarvelin::applyStep(
            s, &started,
            [&](tarvelin::Hook h, bool) {
                status = hook(node, h);
                return status == TARVELIN_OK;
            },
            [&](const tarvelin::FrameInputs& in) {
                status = execute(node, in);
                return status == TARVELIN_OK;
            });
        return status;
    });
}

tarvelin_status tarvelin_node_play(tarvelin_node* node, tarvelin_timeline* timeline,
                                   tarvelin_step* out) {
    // Checked before the timeline is advanced, so a null node doesn't use up a step.
    if (node == nullptr) return nullArgument("play", "the node");
    tarvelin_step step;
    // Also does the null check of the timeline, so that message starts with "timeline_next".
    // TARVELIN_DONE leaves through the same early return as an error, and the node is not touched.
    const tarvelin_status next = tarvelin_timeline_next(timeline, &step);
    if (next != TARVELIN_OK) return next;
    if (out != nullptr) *out = step;
    return tarvelin_node_apply(node, &step);
}

tarvelin_status tarvelin_node_tubes(tarvelin_node* node, int sides, float radius,
                                    tarvelin_mesh* out) {
    if (node == nullptr) return nullArgument("tubes", "the node");
    if (out == nullptr) return nullArgument("tubes", "out");
    if (sides < tarvelin::kMinTubeSides || sides > tarvelin::kMaxTubeSides)
        return fail(TARVELIN_ERROR_ARGUMENT,
                    "tubes: sides is " + std::to_string(tarvelin::kMinTubeSides) + " to " +
                        std::to_string(tarvelin::kMaxTubeSides) + ", not " + std::to_string(sides));
    // Written as a negated range so that NaN is refused as well: each comparison with NaN is
    // false, whereas a test for radius <= 0 or radius > 1 would let it through.
    if (!(radius > 0 && radius <= 1))
        return fail(TARVELIN_ERROR_ARGUMENT, "tubes: the radius is above 0, at most 1");
    return guarded("tubes", [&] {
        // Built from the list as last published. The mesh is local and its vertices hold position
        // and normal together, so the data must be moved into the node's arrays before the
        // pointers can go out.
        const tarvelin::TubeMesh mesh =
            tarvelin::makeTubes(node->session.snapshot(), {sides, radius});
        const std::size_t v = mesh.vertices.size();
        node->tubePositions.resize(3 * v);
        node->tubeNormals.resize(3 * v);
        // Splits the vertices into two flat arrays of three floats each: vertex 2 fills elements 6
        // to 8 of both.
        for (std::size_t k = 0; k < v; ++k) {
            std::memcpy(&node->tubePositions[3 * k], mesh.vertices[k].position, 3 * sizeof(float));
            std::memcpy(&node->tubeNormals[3 * k], mesh.vertices[k].normal, 3 * sizeof(float));
        }
        // The last step that can allocate; *out is filled after it, when the arrays have their
        // final addresses. A list without tubes gives null pointers and counts of 0.
        node->tubeIndices = mesh.indices;
        *out = {v > 0 ? node->tubePositions.data() : nullptr,
                v > 0 ? node->tubeNormals.data() : nullptr,
                node->tubeIndices.empty() ? nullptr : node->tubeIndices.data(), v,
                node->tubeIndices.size()};
        return TARVELIN_OK;
    });
}

}  // extern "C"
