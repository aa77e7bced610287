// The JSON messages of the live protocol, see Protocol.h.
#include "Protocol.h"

#include "render/Palette.h"
#include "render/PictureOptions.h"
#include "render/Shading.h"

#include <tarvelin/core/PortText.h>
#include <tarvelin/core/Ports.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <string_view>

namespace tarvelin::program::live {
namespace {

using nlohmann::json;

// 2^53 is 9007199254740992. Above it a double skips integers: 2^53 + 1 rounds to 2^53, so a larger
// count in a page's number may already be a neighbour of the one meant.
constexpr uint64_t kMaxExactInteger = uint64_t{1} << 53;  // what a page's number holds exactly

// Port's values index the patch's port table, whose inputs come first.
static_assert(static_cast<std::size_t>(Port::numDiv) + 1 == kInputPortCount &&
                  kPorts[static_cast<int>(Port::delay)].real == &FrameInputs::delay,
              "Port in the table's order");

// A port's value as the state and the description carry it: booleans as
// JSON booleans, numbers as the text that reads back exactly.
json portValue(const tarvelin::Port& port, const Inputs& in) {
    // Text is used for the other kinds because JSON has no form for nan or inf, and a count above
    // 2^53 would lose its last digits when a page reads it as a number.
    if (port.kind == PortKind::boolean) return in.*port.flag;
    return writePort(port, in);
}

// The result is false whatever the text, so a reader can store its reason and refuse in one
// statement: return fail(message, ...).
bool fail(std::string* message, std::string text) {
    *message = std::move(text);
    return false;
}

// A member that must be a string; false when absent or of another type.
bool stringMember(const json& j, const char* name, std::string* out) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return false;
    *out = it->get<std::string>();
    return true;
}

// Strict about the type: 1, 0 and "true" are refused, and *out is then left as it was.
bool readBool(const json& v, bool* out, std::string* message) {
    if (!v.is_boolean()) return fail(message, "value must be true or false");
    *out = v.get<bool>();
    return true;
}

// Takes a JSON number as it is. A string goes to parseReal, which is how a page sends what JSON
// cannot write as a number, such as "nan" or "-inf".
bool readReal(const json& v, double* out, std::string* message) {
    if (v.is_number()) {
        *out = v.get<double>();
        return true;
    }
    if (!v.is_string()) return fail(message, "value must be a number or a string of one");
    std::string why;
    if (!parseReal(v.get_ref<const std::string&>(), out, &why)) return fail(message, why);
    return true;
}

// Three forms arrive here: integers and whole reals, both limited to 2^53, and decimal strings,
// which skip that limit so that the full 64-bit range can be sent.
bool readCount(const json& v, uint64_t* out, std::string* message) {
    if (v.is_number_integer()) {
        // the reader keeps integers from 2^63 up as unsigned: only a signed one can be negative
        if (!v.is_number_unsigned() && v.get<int64_t>() < 0)
            return fail(message, "value must not be negative");
        // The sign is checked before this conversion because -1 would become 18446744073709551615
        // here and be refused as too large instead of as negative.
        const uint64_t n = v.get<uint64_t>();
        if (n > kMaxExactInteger)
            return fail(message,
                        "value too large: a number above 2^53 must be sent as a decimal string");
        *out = n;
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // All three tests come before the cast, which is undefined for a double outside the
        // target's range. 3.0 passes and 2.5 fails, as its floor is 2. A -0, which
        // keepNegativeZeros has turned into -0.0, passes too and gives 0.
        if (!(d >= 0) || d != std::floor(d) || d > static_cast<double>(kMaxExactInteger))
            return fail(message, "value must be a whole number from 0 to 2^53");
        *out = static_cast<uint64_t>(d);
        return true;
    }
    if (!v.is_string()) return fail(message, "value must be a whole number or a decimal string");
    std::string why;
    if (!parseCount(v.get_ref<const std::string&>(), out, &why)) return fail(message, why);
    return true;
}

// The port is looked up before the value is read, since its kind decides which forms the value may
// take. A failure can leave *out partly filled; parseRequest passes a local Request, so its own
// caller does not see that.
bool readSet(const json& j, Request* out, std::string* message) {
    std::string key;
    if (!stringMember(j, "port", &key)) return fail(message, "set needs a port name");
    const tarvelin::Port* port = findInputPort(key);
    // At most 40 bytes of the page's text are echoed, which keeps the reply short. The cut may
    // fall inside a UTF-8 character; errorMessage replaces the broken bytes.
    if (port == nullptr) return fail(message, "unknown port '" + key.substr(0, 40) + "'");
    auto v = j.find("value");
    if (v == j.end()) return fail(message, "set needs a value");
    // The entry's distance from the start of kPorts is the enum value, which needs the table and
    // the enum in the same order: input_delay is entry 3 and Port::delay is 3.
    out->port = static_cast<Port>(port - kPorts);
    // The member is optional, and without it hold stays false. An explicit false is accepted for
    // any port; only true is limited to the two Boolean ones.
    if (auto h = j.find("hold"); h != j.end()) {
        if (!h->is_boolean()) return fail(message, key + ": hold must be true or false");
        if (h->get<bool>() && out->port != Port::addLevel && out->port != Port::removeLevel)
            return fail(message, key + ": only a Boolean port is held");
        out->hold = h->get<bool>();
    }
    std::string why;
    bool ok = false;
    // Each reader writes straight into the one field of out->value that the table's member pointer
    // selects; the other fields keep their defaults, and applySet does not read them.
    switch (port->kind) {
        case PortKind::boolean:
            ok = readBool(*v, &(out->value.*port->flag), &why);
            break;
        case PortKind::real:
            ok = readReal(*v, &(out->value.*port->real), &why);
            break;
        case PortKind::count:
            ok = readCount(*v, &(out->value.*port->count), &why);
            break;
        case PortKind::structure:
            // Nothing is read for this kind, so ok stays false and the request is refused.
            break;
    }
    // The readers' reasons name no port, so the key is put in front: "input_addLevel: value must
    // be true or false".
    return ok || fail(message, key + ": " + why);
}

// The JSON writer turns nan and inf into null; a 0 keeps the member a number for the page.
// executedMessage uses this for the reached rate as well as for the times.
double ms(double v) { return std::isfinite(v) ? v : 0.0; }

// The text with every number written as the integer -0 made "-0.0": the JSON
// reader takes an integer's sign away from a zero, and keeps a real's.
std::string keepNegativeZeros(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Tracks whether the scan is inside a string, where a "-0" is text and must stay as sent: the
    // value in {"value":-0} changes, the one in {"value":"-0"} does not.
    bool inString = false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        out += c;
        if (inString) {
            // The character after a backslash is copied along with it, so that an escaped quote
            // does not end the string early and flip the tracking for the rest of the text.
            if (c == '\\' && k + 1 < text.size())
                out += text[++k];
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '-' && k + 1 < text.size() && text[k + 1] == '0' &&
                   (k + 2 == text.size() || std::string_view(".eE0123456789").find(text[k + 2]) ==
                                                std::string_view::npos)) {
            // The minus is already in out, so this completes "-0.0"; the step skips the 0 it
            // replaces.
            out += "0.0";
            ++k;
        }
    }
    return out;
}

// The text read as JSON, discarded when it is not JSON; false with a message
// when it is JSON but holds a number no double holds (1e309).
bool readJson(std::string_view text, json* out, std::string* message) {
    // the JSON reader takes a NUL for the end of the text: nothing may follow unread
    if (text.find('\0') != std::string_view::npos) {
        *out = json(json::value_t::discarded);
        return true;
    }
    const std::string kept = keepNegativeZeros(text);
    // The order of the handlers matters: out_of_range derives from exception, so the general
    // handler placed first would take the overflow too and report it as "not JSON".
    try {
        *out = json::parse(kept);
    } catch (const json::out_of_range&) {
        // the reader's only range error: "number overflow parsing '1e309'"
        return fail(message, "a number out of range (send it as a string: \"inf\", \"1e309\")");
    } catch (const json::exception&) {
        *out = json(json::value_t::discarded);
    }
    return true;
}

// The defaults come from the values the server started with, not the current ones, which the
// state's own "ports" member carries.
json description(const Inputs& start) {
    json ports = json::array();
    for (std::size_t k = 0; k < kInputPortCount; ++k) {
        const tarvelin::Port& port = kPorts[k];
        json p = {{"key", port.key},
                  {"name", port.displayName},
                  {"kind", kindName(port.kind)},
                  {"default", portValue(port, start)}};
        if (port.step > 0)  // a slider; a switch has none
            p.update({{"min", port.minimum}, {"max", port.maximum}, {"step", port.step}});
        ports.push_back(std::move(p));
    }
    // Made an array explicitly, because a default json is null and would be written as null if
    // nothing were added.
    json hooks = json::array();
    for (const HookName& h : kHooks) hooks.push_back(h.name);
    // the page's view draws as the PNG does, from the PNG's default view
    const View view;
    json picture = {{"background", kBackground},
                    {"nearWood", kNearWood},
                    {"nearLeaf", kNearLeaf},
                    {"farTint", kFarTint},
                    {"shading",
                     {{"widthPerLength", kShading.widthPerLength},
                      {"minWidth", kShading.minWidth},
                      {"maxWidth", kShading.maxWidth},
                      {"bandsPerOctave", kShading.bandsPerOctave},
                      {"leafBands", kShading.leafBands},
                      {"fog", kShading.fog}}},
                    {"view", {{"azimuth", view.azimuth}, {"elevation", view.elevation}}}};
    return json{{"ports", std::move(ports)},
                {"hooks", std::move(hooks)},
                {"rate", {{"min", kMinRate}, {"max", kMaxRate}}},
                {"picture", std::move(picture)}};
}

}  // namespace

const char* portKey(Port port) { return kPorts[static_cast<int>(port)].key; }

// The whole target must match: "/ws?text&a" or "/ws/" gives no value.
std::optional<Carries> socketCarries(std::string_view target) {
    if (target == "/ws") return Carries::everything;
    if (target == "/ws?text") return Carries::text;
    if (target == "/ws?lists") return Carries::lists;
    return std::nullopt;
}

// Checks run from the outside in: size, JSON, object, type, then the members of that type. The
// result is built in a local and copied to *out at the end, so a refused message leaves *out
// unchanged.
bool parseRequest(std::string_view text, Request* out, std::string* message) {
    // Measured before parsing, which bounds the work one message can cause. Exactly 4096 bytes are
    // still accepted.
    if (text.size() > kMaxControlBytes)
        return fail(message, "message longer than " + std::to_string(kMaxControlBytes) + " bytes");
    json j;
    if (!readJson(text, &j, message)) return false;
    if (j.is_discarded()) return fail(message, "not JSON");
    if (!j.is_object()) return fail(message, "not a JSON object");
    std::string type;
    if (!stringMember(j, "type", &type)) return fail(message, "no message type");
    Request r;
    if (type == "set") {
        r.kind = Request::Kind::set;
        if (!readSet(j, &r, message)) return false;
    } else if (type == "hook") {
        r.kind = Request::Kind::hook;
        std::string name;
        if (!stringMember(j, "name", &name)) return fail(message, "hook needs a name");
        if (!findHook(name, &r.hook))
            return fail(message, "unknown hook '" + name.substr(0, 40) + "' (" + hookList() + ")");
    } else if (type == "run") {
        r.kind = Request::Kind::run;
        std::string state;
        if (!stringMember(j, "state", &state) || (state != "running" && state != "paused"))
            return fail(message, "run state must be \"running\" or \"paused\"");
        r.running = state == "running";
    } else if (type == "step") {
        r.kind = Request::Kind::step;
    } else if (type == "drawn") {
        r.kind = Request::Kind::drawn;
    } else if (type == "regrow") {
        r.kind = Request::Kind::regrow;
    } else if (type == "rate") {
        r.kind = Request::Kind::rate;
        auto v = j.find("value");
        // Unlike the value of a set, the rate is not taken as a string.
        if (v == j.end() || !v->is_number()) return fail(message, "rate needs a number");
        r.rate = v->get<double>();
        // Both ends are allowed. Written as "not within" rather than "below or above", the test
        // would refuse a nan too.
        if (!(r.rate >= kMinRate && r.rate <= kMaxRate))
            return fail(message, "rate must be from " + formatReal(kMinRate) + " to " +
                                     formatReal(kMaxRate) + " executions per second");
    } else {
        return fail(message, "unknown message type '" + type.substr(0, 40) + "'");
    }
    *out = r;
    return true;
}

// Copies one field only. Copying all of set.value would reset the other ports to the defaults of
// an Inputs the page never sent.
void applySet(const Request& set, Inputs* ports) {
    const tarvelin::Port& port = kPorts[static_cast<int>(set.port)];
    switch (port.kind) {
        case PortKind::boolean:
            ports->*port.flag = set.value.*port.flag;
            break;
        case PortKind::real:
            ports->*port.real = set.value.*port.real;
            break;
        case PortKind::count:
            ports->*port.count = set.value.*port.count;
            break;
        case PortKind::structure:
            break;
    }
}

// Values stand in port table order with one space between: "1 0 0.5 1 3" is addLevel on,
// removeLevel off, aperture 0.5, delay 1, numDiv 3.
std::string timelineLine(const Inputs& in) {
    std::string line;
    for (std::size_t k = 0; k < kInputPortCount; ++k) {
        if (k > 0) line += ' ';
        line += writePort(kPorts[k], in);
    }
    return line;
}

namespace {
// The members common to both forms of the state message; stateHead and stateMessage add theirs to
// it.
json stateObject(const LoopState& s) {
    json ports = json::object();
    for (std::size_t k = 0; k < kInputPortCount; ++k)
        ports[kPorts[k].key] = portValue(kPorts[k], s.ports);
    json j = {{"type", "state"},
              {"ports", std::move(ports)},
              {"run", s.running ? "running" : "paused"},
              {"rate", s.rate},
              {"executions", s.executions},
              {"engine", s.engine},
              {"stopped", s.stopped},
              {"holdMs", kHoldLeaseMs}};
    // The member is left out when no replay runs, so its presence alone tells a page that one
    // does.
    if (s.replay) j["replay"] = {{"done", s.replay->first}, {"of", s.replay->second}};
    return j;
}
}  // namespace

// Without a history this is the short state, with neither description nor historyDropped. With
// one, the text is put together from the same pieces a caller can send separately, and
// historyDropped is 0.
std::string stateMessage(const LoopState& s, const std::string* history, const Executed* last) {
    if (history == nullptr) {
        json j = stateObject(s);
        // Parsed back from the finished message, so that "last" has exactly the members of an
        // "executed" message.
        if (last != nullptr) j["last"] = json::parse(executedMessage(*last));
        return j.dump();
    }
    std::string out = stateHead(s, 0, last);
    appendJsonText(&out, *history);
    out += kStateTail;
    return out;
}

// The result is not yet valid JSON: it ends inside the open history string. The caller must follow
// it with text escaped by appendJsonText and then kStateTail, which closes the string and the
// object.
std::string stateHead(const LoopState& s, uint64_t historyDropped, const Executed* last) {
    json j = stateObject(s);
    j["description"] = description(s.start);
    if (last != nullptr) j["last"] = json::parse(executedMessage(*last));
    j["historyDropped"] = historyDropped;
    // the object without its closing brace, then the history member opened
    std::string out = j.dump();
    // dump() without an indent ends in the closing brace, so one character is removed. The object
    // has members already, which makes the comma that follows correct.
    out.pop_back();
    out += ",\"history\":\"";
    return out;
}

// Works byte by byte and keeps nothing between calls, so a text escaped in pieces equals the same
// text escaped whole. Bytes from 0x80 up pass unchanged, which leaves UTF-8 intact.
void appendJsonText(std::string* out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += c;
        } else if (c == '\n') {
            *out += "\\n";
        } else if (u < 0x20) {
            *out += "\\u00";
            *out += kHex[u >> 4];
            *out += kHex[u & 15];
        } else {
            *out += c;
        }
    }
}

std::string hookMessage(Hook hook) {
    return json{{"type", "hook"}, {"name", hookName(hook)}, {"line", hookName(hook)}}.dump();
}

// levels and hostMs start as null and are overwritten when known, so a page finds the same members
// in every such message.
std::string executedMessage(const Executed& e) {
    json j = {{"type", "executed"},
              {"n", e.n},
              {"line", timelineLine(e.inputs)},
              {"entries", e.entries},
              {"regenerated", e.regenerated},
              {"changed", e.changed},
              {"levels", nullptr},
              {"nodeMs", ms(e.nodeMs)},
              {"hostMs", nullptr},
              {"rate", ms(e.rate)}};
    if (e.levels) j["levels"] = *e.levels;
    if (e.hostMs) j["hostMs"] = ms(*e.hostMs);
    return j.dump();
}

// The first three arguments of dump are its defaults, compact and without ASCII escapes; they are
// spelled out only to reach the fourth.
std::string errorMessage(std::string_view message) {
    // invalid UTF-8 from a page's text is replaced, never thrown on
    return json{{"type", "error"}, {"message", std::string(message)}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tarvelin::program::live
