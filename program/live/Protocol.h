// The live page's protocol: every message between `tarvelin live` and its
// page, in one place. HTTP serves the page files and two downloads
// (GET /export/list.csv, GET /export/list.obj: the current list through the
// program's own writers); a WebSocket at /ws carries the rest.
//
// A WebSocket's target says what it carries: /ws everything below; /ws?text
// the text alone, no list; /ws?lists the lists alone, no text (its requests are
// taken as any other's: "drawn" is the one it needs). The page opens one of
// each, in two workers, so a request goes out while a list of 19 MB is being
// received and decoded.
//
// Page -> server: text, one JSON object, at most kMaxControlBytes bytes (a
// larger one closes that connection with a reason; binary messages are refused).
//   {"type":"set","port":KEY,"value":V}     takes effect at the next execution
//       KEY is the node's port key: input_addLevel, input_removeLevel (V a JSON
//       boolean), input_aperture, input_delay (V a JSON number, or a string the
//       program's number reader reads whole: "nan", "-inf", "0x1p-3", "1e400"),
//       input_numDiv (V a non-negative integer JSON number up to 2^53, or a
//       decimal string up to "18446744073709551615"). A JSON -0 is kept as -0;
//       a JSON number out of a double's range (1e309) is refused as such.
//       A Boolean set to true is a press: it reaches at least one execution even
//       when set back to false before one ran (each press one execution, up to
//       kMaxUnseenPresses waiting). With "hold":true the true is a hold held
//       for kHoldLeaseMs after the message: the page sends it again while the
//       hold lasts, and a page that stops sending (blocked, gone) ends it
//       there, as a set to false does.
//   {"type":"hook","name":NAME}             between executions; NAME a hook's
//       name in the core's hook table (start, enable, disable, stop). stop
//       pauses the run; hooks and executions after it are taken as play
//       takes them
//   {"type":"run","state":"running"|"paused"}
//   {"type":"step"}                         one execution, when paused
//   {"type":"rate","value":FPS}             executions per second, 1 to 240
//   {"type":"drawn"}                        the page has drawn the last list it
//       was sent; from the first one on, that page is sent a list only after
//       each "drawn": the newest list then, none of those in between. A page
//       that never sends it is sent lists as its connection takes them.
//   {"type":"regrow"}                       the start hook, then addLevel held
//       true for as many executions as the node has levels (Engine::levels;
//       grow's --levels default when it has none); a set of addLevel ends it
//   Anything else gets {"type":"error","message":...} to that page only, and
//   nothing changes. Members other than those named are ignored.
//
// Server -> page:
//   text {"type":"state","ports":{KEY:value...},"run":"running"|"paused",
//         "rate":R,"executions":N,"engine":"plugin"|"core","stopped":B,
//         "holdMs":kHoldLeaseMs,"replay":{"done":K,"of":N},"description":{...},
//         "last":{...},"historyDropped":D,"history":"..."}
//       at connect with "history", the timeline text of the session so far
//       (beginning with "start"; "historyDropped", the number of its first
//       lines the server no longer keeps: History.h's kLimitBytes),
//       "description", and "last", the "executed" message of the last
//       execution when there was one; without those to every page after every
//       change of ports, run state or rate, or a hook (a page is written the
//       newest of them, at most one each WebSocketSession::kStateInterval: one
//       it has not been sent yet is replaced, not queued). Port values read back
//       exactly: booleans as JSON booleans, aperture and delay as strings
//       (formatReal), numDiv as a decimal string.
//       "description" is {"ports":[{"key":KEY,"name":NAME,"kind":K,
//       "default":V,"min":A,"max":B,"step":S}...],"hooks":[NAME...],
//       "rate":{"min":1,"max":240},"picture":{"background":[R,G,B],
//       "nearWood":[R,G,B],"nearLeaf":[R,G,B],"farTint":[R,G,B],
//       "shading":{"widthPerLength":0.05,"minWidth":0.55,"maxWidth":9,
//       "bandsPerOctave":3,"leafBands":12,"fog":0.75},
//       "view":{"azimuth":35,"elevation":20}}}: the input ports in port order
//       as the patch's port table names them (key, display name), each of
//       kind "boolean" (no range), "real" or "count" with the range its
//       slider spans (its field takes any value of the port's type), and the
//       value the server started it with, in the ports' form; then the hooks
//       a page may call; the executions per second a rate request takes
//       (support/Limits.h); and the picture as the PNG draws it: its colours,
//       sRGB from 0 to 1 (render/Palette.h), how it shades a segment (its
//       width, width bands, leaf ramp and fog: render/Shading.h), and its
//       default view in degrees (render/PictureOptions.h).
//       "replay" only while `live --play` replays its timeline: pages then
//       get this state about ten times a second and the latest list, no hook
//       or executed messages (their requests are refused), and when the
//       replay ends, the state with the whole "history" again.
//   text {"type":"hook","name":H,"line":H}  after hook H ran, to every page
//   text {"type":"executed","n":N,"line":L,"entries":E,"regenerated":B,
//         "changed":B,"levels":L|null,"nodeMs":x,"hostMs":y|null,"rate":reached}
//       after every execution, to every page; "line" is the execution's
//       timeline line exactly (timelineLine), so a recorder that appends the
//       history, every hook line and every executed line in order has a
//       timeline that `tarvelin play` replays to the live trace.
//       hostMs is null when the engine does not tell it apart from nodeMs.
//       "levels": the node's levels (Engine::levels), null before any or when
//       a disable emptied the list; 1 is the root alone, which has no entry.
//       "regenerated": the node published new entries; "changed": their values
//       differ from the last list sent (a settled tree with a delay above 2
//       regenerates at every execution with the same values).
//   binary list (encodeList), after an execution whose list changed, and at
//       connect: sent before that execution's "executed". A slow page
//       gets only the latest list: a newer one takes an unsent older one's
//       place in the queue, so it may come before the "executed" messages of
//       the executions between; the list a page has when "executed" n arrives
//       is never older than execution n's (for a page that sends "drawn", the
//       list comes when it asks).
//   text {"type":"error","message":...}
#pragma once

#include <tarvelin/core/Snapshot.h>
#include <tarvelin/timeline/Step.h>

#include <tarvelin/core/PortText.h>
#include "support/Limits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvelin::program::live {

constexpr std::size_t kMaxControlBytes = 4096;
// How long a hold's true lasts after the message that last held it.
constexpr int kHoldLeaseMs = 300;
// Presses that wait for an execution, per port: more than the tree's levels
// would add or remove nothing more.
constexpr unsigned kMaxUnseenPresses = 13;

// The input ports in the order of the core's port table (tarvelin/core/Ports.h).
enum class Port { addLevel, removeLevel, aperture, delay, numDiv };
using tarvelin::Hook;
using tarvelin::hookName;  // "start", ...

const char* portKey(Port port);  // its key in the port table: input_addLevel, ...

// What a WebSocket carries, by the target of its upgrade (see above); none for
// a target other than the three.
enum class Carries { everything, text, lists };
std::optional<Carries> socketCarries(std::string_view target);

// One page request, checked.
struct Request {
    enum class Kind { set, hook, run, step, rate, regrow, drawn };
    Kind kind = Kind::step;
    Port port = Port::addLevel;  // set
    Inputs value;                // set: only the field of `port` is meaningful
    bool hold = false;           // set of a Boolean to true: held while renewed
    Hook hook = Hook::start;     // hook
    bool running = false;        // run
    double rate = 0;             // rate
};

// Reads one page message; false with a message for the page otherwise.
bool parseRequest(std::string_view text, Request* out, std::string* message);

// Sets the one port a set request names.
void applySet(const Request& set, Inputs* ports);

// A double as text that the program's number reader reads back to the same
// value: the core's formatReal (tarvelin/core/PortText.h), the shortest such
// form in the C locale ("0.1", "1e-300"), or "nan", "inf", "-inf".
using tarvelin::formatReal;
// An execution's timeline line: "1 0 0.5 1 3".
std::string timelineLine(const Inputs& in);

struct LoopState {
    Inputs ports;
    bool running = false;
    bool stopped = false;  // the stop hook was the node's last call
    double rate = 30;
    uint64_t executions = 0;
    std::string engine = "plugin";
    Inputs start;  // the ports' values at start, for the description
    std::optional<std::pair<uint64_t, uint64_t>> replay;  // steps done, of all, while replaying
};
struct Executed;
// The state message; at connect (`history` given) with the description, and
// with `last` when given.
std::string stateMessage(const LoopState& s, const std::string* history,
                         const Executed* last = nullptr);
// The same at connect in parts that need no copy of the history: stateHead,
// then the history's text as appendJsonText writes it, then kStateTail.
// "historyDropped" is the number of the session's first lines left out.
std::string stateHead(const LoopState& s, uint64_t historyDropped, const Executed* last);
constexpr std::string_view kStateTail = "\"}";
// Appends `text` as it goes between the quotes of a JSON string.
void appendJsonText(std::string* out, std::string_view text);

std::string hookMessage(Hook hook);

struct Executed {
    uint64_t n = 0;
    Inputs inputs;
    uint64_t entries = 0;
    bool regenerated = false;
    bool changed = false;
    std::optional<uint64_t> levels;
    double nodeMs = 0;
    std::optional<double> hostMs;
    double rate = 0;  // executions per second reached
};
std::string executedMessage(const Executed& e);

std::string errorMessage(std::string_view message);

// The binary list: little-endian, bytes 0-3 "TVL1", 4-7 uint32 flags (bit 0:
// every w is exactly 1 and left out), 8-15 uint64 execution number, 16-19
// uint32 entry count, then the entries as float32 x,y,z (flag set) or x,y,z,w.
constexpr std::size_t kListHeaderBytes = 20;
constexpr uint32_t kListEveryWIsOne = 1;
// Encodes into *out (its capacity is reused); false when the count does not fit
// in 32 bits.
bool encodeList(uint64_t execution, const Entry* entries, std::size_t count, std::string* out);
// Two encoded lists with the same entries, whatever their execution numbers.
bool sameListValues(std::string_view a, std::string_view b);
// Reads what encodeList writes; false with a message on anything else.
bool decodeList(std::string_view bytes, uint64_t* execution, Snapshot* out, std::string* error);

}  // namespace tarvelin::program::live
