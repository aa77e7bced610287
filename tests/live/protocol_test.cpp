// The live protocol's plain parts: page messages checked, values sent back so
// they read back exactly, the binary list, the request checks, and the
// server's bounds on what pages hold.
#include "Protocol.h"
#include <tarvelin/timeline/Parser.h>
#include "Budget.h"
#include "History.h"
#include "Security.h"
#include "render/Palette.h"
#include "render/PictureOptions.h"
#include "render/Shading.h"

#include "support/Bits.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace tarvelin::program::live {
namespace {

using testsupport::bitsOf;
using testsupport::fromBits;

// --- page messages: every good form, and each way of being wrong

struct Good {
    // Kept as raw text, because spellings such as -0 and 2.0 are part of what is tested.
    const char* text;
    Request::Kind kind;
    // what the request must carry, read back through applySet or its fields
    const char* expect;
};

// expect: "port=KEY value" for set (the port's value as timelineLine/formatReal
// write it, then " held" for a hold), "hook=NAME", "run=1|0", "rate=R", "" for
// step, "drawn".
std::string describe(const Request& r) {
    // There is no default label: a kind without a case falls out of the switch to the "?" below,
    // which no row expects.
    switch (r.kind) {
        case Request::Kind::set: {
            // A set is described by what applySet writes, not by the request's own value fields,
            // so parsing and applying are tested together. Only the named port is read back; that
            // the others stay untouched is left to ASetChangesOnlyItsPort.
            Inputs in;
            applySet(r, &in);
            std::string v;
            switch (r.port) {
                case Port::addLevel:
                    v = in.addLevel ? "true" : "false";
                    break;
                case Port::removeLevel:
                    v = in.removeLevel ? "true" : "false";
                    break;
                case Port::aperture:
                    v = formatReal(in.aperture);
                    break;
                case Port::delay:
                    v = formatReal(in.delay);
                    break;
                case Port::numDiv:
                    v = std::to_string(in.numDiv);
                    break;
            }
            return std::string("port=") + portKey(r.port) + " " + v + (r.hold ? " held" : "");
        }
        case Request::Kind::hook:
            return std::string("hook=") + hookName(r.hook);
        case Request::Kind::run:
            return r.running ? "run=1" : "run=0";
        case Request::Kind::rate:
            return "rate=" + formatReal(r.rate);
        case Request::Kind::step:
            return "";
        case Request::Kind::drawn:
            return "drawn";
        case Request::Kind::regrow:
            return "regrow";
    }
    return "?";
}

TEST(LiveMessages, GoodRequestsCarryTheirValues) {
    // The numeric rows mark where two routes differ. A bare count is taken up to 2^53,
    // 9007199254740992, while the text form carries one up to 2^64 - 1 without loss. The text
    // 1e400 becomes inf, though a bare JSON number of that size is refused in the next test. A
    // real port keeps the sign of -0; a count gives 0.
    const Good cases[] = {
        {R"({"type":"set","port":"input_addLevel","value":true})", Request::Kind::set,
         "port=input_addLevel true"},
        {R"({"type":"set","port":"input_removeLevel","value":false})", Request::Kind::set,
         "port=input_removeLevel false"},
        {R"({"type":"set","port":"input_aperture","value":0.5})", Request::Kind::set,
         "port=input_aperture 0.5"},
        {R"({"type":"set","port":"input_aperture","value":-3})", Request::Kind::set,
         "port=input_aperture -3"},
        // an integer zero keeps its sign, as a real's does; a string's "-0" is its own
        {R"({"type":"set","port":"input_aperture","value":-0})", Request::Kind::set,
         "port=input_aperture -0"},
        {R"({"type":"set","port":"input_aperture","value":-0.0})", Request::Kind::set,
         "port=input_aperture -0"},
        {R"({"value":-0,"type":"set","port":"input_delay","x":"\"-0"})", Request::Kind::set,
         "port=input_delay -0"},
        {R"({"type":"set","port":"input_delay","value":0})", Request::Kind::set,
         "port=input_delay 0"},
        {R"({"type":"set","port":"input_numDiv","value":-0})", Request::Kind::set,
         "port=input_numDiv 0"},
        {R"({"type":"set","port":"input_aperture","value":"nan"})", Request::Kind::set,
         "port=input_aperture nan"},
        {R"({"type":"set","port":"input_aperture","value":"-inf"})", Request::Kind::set,
         "port=input_aperture -inf"},
        {R"({"type":"set","port":"input_delay","value":"0x1p-3"})", Request::Kind::set,
         "port=input_delay 0.125"},
        {R"({"type":"set","port":"input_delay","value":"1e400"})", Request::Kind::set,
         "port=input_delay inf"},
        {R"({"type":"set","port":"input_delay","value":0.1})", Request::Kind::set,
         "port=input_delay 0.1"},
        {R"({"type":"set","port":"input_numDiv","value":3})", Request::Kind::set,
         "port=input_numDiv 3"},
        {R"({"type":"set","port":"input_numDiv","value":9007199254740992})", Request::Kind::set,
         "port=input_numDiv 9007199254740992"},
        {R"({"type":"set","port":"input_numDiv","value":2.0})", Request::Kind::set,
         "port=input_numDiv 2"},
        {R"({"type":"set","port":"input_numDiv","value":"18446744073709551615"})",
         Request::Kind::set, "port=input_numDiv 18446744073709551615"},
        {R"({"type":"hook","name":"start"})", Request::Kind::hook, "hook=start"},
        {R"({"type":"hook","name":"enable"})", Request::Kind::hook, "hook=enable"},
        {R"({"type":"hook","name":"disable"})", Request::Kind::hook, "hook=disable"},
        {R"({"type":"hook","name":"stop"})", Request::Kind::hook, "hook=stop"},
        {R"({"type":"run","state":"running"})", Request::Kind::run, "run=1"},
        {R"({"type":"run","state":"paused"})", Request::Kind::run, "run=0"},
        {R"({"type":"step"})", Request::Kind::step, ""},
        {R"({"type":"regrow"})", Request::Kind::regrow, "regrow"},
        {R"({"type":"rate","value":1})", Request::Kind::rate, "rate=1"},
        {R"({"type":"rate","value":240})", Request::Kind::rate, "rate=240"},
        {R"( {"value":true,"port":"input_addLevel","type":"set","extra":[1,2]} )",
         Request::Kind::set, "port=input_addLevel true"},
        {R"({"type":"set","port":"input_removeLevel","value":true,"hold":true})",
         Request::Kind::set, "port=input_removeLevel true held"},
        {R"({"type":"set","port":"input_addLevel","value":false,"hold":false})", Request::Kind::set,
         "port=input_addLevel false"},
        {R"({"type":"set","port":"input_aperture","value":1,"hold":false})", Request::Kind::set,
         "port=input_aperture 1"},
        {R"({"type":"drawn"})", Request::Kind::drawn, "drawn"},
    };
    for (const Good& c : cases) {
        // A fresh request for each row, so a value or a hold left by the row before cannot make
        // this one pass.
        Request r;
        std::string why;
        ASSERT_TRUE(parseRequest(c.text, &r, &why)) << c.text << ": " << why;
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(describe(r), c.expect) << c.text;
    }
}

TEST(LiveMessages, BadRequestsAreRefusedWithAReason) {
    // Each reason is a fragment the message must contain, not its full wording. 9007199254740993
    // is 2^53 + 1, the first whole number a double cannot hold. The row with a NUL gives its
    // length, 16: the 15 characters of the step message and the NUL, which a plain literal would
    // lose. The last row pads a valid step with kMaxControlBytes characters, so its length alone
    // refuses it.
    const std::pair<std::string, const char*> cases[] = {
        {"", "not JSON"},
        {"{", "not JSON"},
        {"{\"type\":\"step\"} trailing", "not JSON"},
        {"\"step\"", "not a JSON object"},
        {"[{\"type\":\"step\"}]", "not a JSON object"},
        {"{}", "no message type"},
        {"{\"type\":7}", "no message type"},
        {"{\"type\":\"jump\"}", "unknown message type"},
        {"{\"type\":\"set\",\"value\":true}", "needs a port"},
        {"{\"type\":\"set\",\"port\":\"input_addlevel\",\"value\":true}", "unknown port"},
        {"{\"type\":\"set\",\"port\":\"addLevel\",\"value\":true}", "unknown port"},
        {"{\"type\":\"set\",\"port\":\"output_struct\",\"value\":[]}", "unknown port"},
        {"{\"type\":\"set\",\"port\":\"input_addLevel\"}", "needs a value"},
        {"{\"type\":\"set\",\"port\":\"input_addLevel\",\"value\":1}", "true or false"},
        {"{\"type\":\"set\",\"port\":\"input_addLevel\",\"value\":\"true\"}", "true or false"},
        {"{\"type\":\"set\",\"port\":\"input_aperture\",\"value\":true}", "number"},
        {"{\"type\":\"set\",\"port\":\"input_aperture\",\"value\":null}", "number"},
        {"{\"type\":\"set\",\"port\":\"input_aperture\",\"value\":\"0.5x\"}", "input_aperture"},
        {"{\"type\":\"set\",\"port\":\"input_delay\",\"value\":\"\"}", "input_delay"},
        {"{\"type\":\"set\",\"port\":\"input_delay\",\"value\":\" 1\"}", "input_delay"},
        {"{\"type\":\"set\",\"port\":\"input_numDiv\",\"value\":-1}", "negative"},
        {"{\"type\":\"set\",\"port\":\"input_numDiv\",\"value\":9007199254740993}", "too large"},
        // integers the reader keeps as unsigned, never taken for negative ones
        {"{\"type\":\"set\",\"port\":\"input_numDiv\",\"value\":9223372036854775808}", "too large"},
        {"{\"type\":\"set\",\"port\":\"input_numDiv\",\"value\":18446744073709551615}",
         "too large"},
        // JSON, but out of a double's range
        {"{\"type\":\"set\",\"port\":\"input_aperture\",\"value\":1e309}", "out of range"},
        {"{\"type\":\"set\",\"port\":\"input_delay\",\"value\":-1e400}", "out of range"},
        {"{\"type\":\"set\",\"port\":\"input_numDiv\",\"value\":2.5}", "whole number"},
        {"{\"type\":\"set\",\"port\":\"input_numDiv\",\"value\":1e300}", "whole number"},
        {"{\"type\":\"set\",\"port\":\"input_numDiv\",\"value\":\"-1\"}", "input_numDiv"},
        {"{\"type\":\"set\",\"port\":\"input_numDiv\",\"value\":\"18446744073709551616\"}",
         "input_numDiv"},
        {"{\"type\":\"set\",\"port\":\"input_numDiv\",\"value\":false}", "whole number"},
        {"{\"type\":\"set\",\"port\":\"input_aperture\",\"value\":1,\"hold\":true}",
         "only a Boolean port is held"},
        {"{\"type\":\"set\",\"port\":\"input_addLevel\",\"value\":true,\"hold\":1}",
         "hold must be true or false"},
        {"{\"type\":\"hook\"}", "needs a name"},
        {"{\"type\":\"hook\",\"name\":\"Start\"}", "unknown hook"},
        {"{\"type\":\"hook\",\"name\":\"execute\"}", "unknown hook"},
        {"{\"type\":\"run\",\"state\":\"go\"}", "running"},
        {"{\"type\":\"run\",\"state\":true}", "running"},
        {"{\"type\":\"rate\",\"value\":0.5}", "1 to 240"},
        {"{\"type\":\"rate\",\"value\":241}", "1 to 240"},
        {"{\"type\":\"rate\",\"value\":\"30\"}", "needs a number"},
        {"{\"type\":\"rate\"}", "needs a number"},
        {std::string("{\"type\":\"step\"}\0", 16), "not JSON"},
        {"{\"type\":\"st\xff\"}", "not JSON"},  // invalid UTF-8
        {"{\"type\":\"step\",\"pad\":\"" + std::string(kMaxControlBytes, 'x') + "\"}", "longer"},
    };
    for (const auto& [text, reason] : cases) {
        Request r;
        // A recognisable request, kind rate at 42, is put in first: a parser that filled the
        // request in before its checks were done would overwrite it.
        r.kind = Request::Kind::rate;
        r.rate = 42;
        std::string why;
        EXPECT_FALSE(parseRequest(text, &r, &why)) << text;
        EXPECT_NE(why.find(reason), std::string::npos) << text << " gave: " << why;
        // a refused message leaves the caller's request as it was
        EXPECT_EQ(r.kind, Request::Kind::rate);
        EXPECT_EQ(r.rate, 42);
        // and the reason goes to the page as valid JSON
        EXPECT_FALSE(nlohmann::json::parse(errorMessage(why), nullptr, false).is_discarded());
    }
}

TEST(LiveMessages, ASetChangesOnlyItsPort) {
    Request r;
    std::string why;
    ASSERT_TRUE(parseRequest(R"({"type":"set","port":"input_delay","value":2})", &r, &why));
    // Positional: addLevel, removeLevel, aperture, delay, numDiv. The delay starts at 1 and must
    // become 2 while the other four keep what they hold here.
    Inputs ports{true, true, 0.25, 1.0, 3};
    applySet(r, &ports);
    EXPECT_TRUE(ports.addLevel);
    EXPECT_TRUE(ports.removeLevel);
    EXPECT_EQ(ports.aperture, 0.25);
    EXPECT_EQ(ports.delay, 2.0);
    EXPECT_EQ(ports.numDiv, 3u);
}

// --- values sent back: each reads back to the very same double, in the
// shortest text that does

TEST(LiveMessages, RealsReadBackExactlyInTheShortestForm) {
    // Hard cases for a shortest-form writer: 0.1 and 1/3 have no exact binary form, 5e-324 is the
    // smallest positive double, max the largest finite one, and the two zeros differ in sign
    // alone.
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             0.1,
                             1.0 / 3.0,
                             -1.5707963267948966,
                             1e300,
                             5e-324,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::nan("")};
    for (double v : values) {
        const std::string text = formatReal(v);
        double back = 0;
        std::string why;
        ASSERT_TRUE(parseReal(text, &back, &why)) << text << ": " << why;
        // A NaN equals nothing, itself included, so it is recognised with isnan and its text is
        // pinned to "nan".
        if (std::isnan(v)) {
            EXPECT_EQ(text, "nan");
            EXPECT_TRUE(std::isnan(back));
        } else {
            // -0.0 == 0.0 holds, so the sign is compared separately; otherwise a lost minus on
            // zero would pass.
            EXPECT_EQ(std::signbit(back), std::signbit(v)) << text;
            EXPECT_EQ(back, v) << text;
        }
    }
    // Reading back is not enough, as 0.10000000000000001 would do that for 0.1 too. These rows pin
    // the length: 0.3 needs one digit, while 0.1 + 0.2 is the neighbouring double and needs
    // seventeen.
    const std::pair<double, const char*> shortest[] = {
        {0.1, "0.1"},
        {0.3, "0.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-300, "1e-300"},
        {-0.0, "-0"},
        {0.9, "0.9"},
        {-std::numeric_limits<double>::infinity(), "-inf"}};
    for (const auto& [v, text] : shortest) EXPECT_EQ(formatReal(v), text);
}

TEST(LiveMessages, ExecutionLineParsesBackAsTheSameInputs) {
    const Inputs cases[] = {{true, false, 0.5, 1.0, 3},
                            {false, true, -0.1, 2.5, 0},
                            {true, true, std::nan(""), -std::numeric_limits<double>::infinity(),
                             18446744073709551615ull}};
    // Pins the order of the fields, the Booleans as 1 and 0, and the delay 1.0 written as 1. A
    // round trip alone would not notice a writer and a reader that changed together.
    EXPECT_EQ(timelineLine(cases[0]), "1 0 0.5 1 3");
    for (const Inputs& in : cases) {
        const ParseResult p = parseTimeline(timelineLine(in));
        ASSERT_FALSE(p.error) << timelineLine(in);
        ASSERT_EQ(p.steps.size(), 1u);
        const Inputs back = (*p.steps.begin()).inputs;
        EXPECT_EQ(back.addLevel, in.addLevel);
        EXPECT_EQ(back.removeLevel, in.removeLevel);
        EXPECT_TRUE(back.aperture == in.aperture ||
                    (std::isnan(back.aperture) && std::isnan(in.aperture)));
        EXPECT_EQ(back.delay, in.delay);
        EXPECT_EQ(back.numDiv, in.numDiv);
    }
}

TEST(LiveMessages, StateAndExecutedCarryThePortsAsTheyReadBack) {
    LoopState s;
    // Infinity has no JSON number, and 2^64 - 1 is beyond what a double holds exactly, so the
    // reals and the count are expected as text below. The Booleans stay JSON Booleans.
    s.ports =
        Inputs{true, false, 0.1, std::numeric_limits<double>::infinity(), 18446744073709551615ull};
    s.running = false;
    s.rate = 60;
    s.executions = 12;
    const std::string history = "start\n1 0 0.5 1 3\n";
    const auto j = nlohmann::json::parse(stateMessage(s, &history));
    EXPECT_EQ(j["type"], "state");
    EXPECT_EQ(j["ports"]["input_addLevel"], true);
    EXPECT_EQ(j["ports"]["input_removeLevel"], false);
    EXPECT_EQ(j["ports"]["input_aperture"], "0.1");
    EXPECT_EQ(j["ports"]["input_delay"], "inf");
    EXPECT_EQ(j["ports"]["input_numDiv"], "18446744073709551615");
    EXPECT_EQ(j["run"], "paused");
    EXPECT_EQ(j["rate"], 60);
    EXPECT_EQ(j["executions"], 12);
    EXPECT_EQ(j["history"], history);
    EXPECT_FALSE(j.contains("last"));
    EXPECT_FALSE(nlohmann::json::parse(stateMessage(s, nullptr)).contains("history"));
    EXPECT_FALSE(j.contains("replay"));
    // Until this the optional replay is empty and the key is absent. The pair is what is done and
    // the total: 40 of 438.
    s.replay.emplace(40, 438);
    const auto r = nlohmann::json::parse(stateMessage(s, nullptr));
    EXPECT_EQ(r["replay"]["done"], 40);
    EXPECT_EQ(r["replay"]["of"], 438);

    // levels and hostMs are left unset and must come out as null, so a page can tell a missing
    // reading from zero. nodeMs is a NaN, which JSON cannot express, and comes out as 0.
    Executed e;
    e.n = 7;
    e.inputs = Inputs{false, true, -0.5, 1, 2};
    e.entries = 0;
    e.nodeMs = std::nan("");  // never a bad JSON number
    const auto x = nlohmann::json::parse(executedMessage(e));
    EXPECT_EQ(x["line"], "0 1 -0.5 1 2");
    EXPECT_TRUE(x["levels"].is_null());
    EXPECT_TRUE(x["hostMs"].is_null());
    EXPECT_EQ(x["nodeMs"], 0);
    EXPECT_EQ(nlohmann::json::parse(hookMessage(Hook::disable))["line"], "disable");

    // a page that joins after executions gets the last one's readouts in the state
    e.levels = 3;
    const auto joined = nlohmann::json::parse(stateMessage(s, &history, &e));
    EXPECT_EQ(joined["last"], nlohmann::json::parse(executedMessage(e)));
    EXPECT_EQ(joined["last"]["levels"], 3);
    EXPECT_EQ(joined["last"]["n"], 7);
}

TEST(LiveMessages, TheStateAtConnectDescribesThePortsFromThePortTable) {
    LoopState s;
    // start differs from ports in each of the five fields, so a description built from the current
    // values would fail on its defaults.
    s.start = Inputs{false, true, 0.5, 1.0, 3};
    s.ports = Inputs{true, false, 2, 2, 2};  // what they hold now is not the description's
    const std::string history = "start\n";
    const auto state = nlohmann::json::parse(stateMessage(s, &history));
    EXPECT_FALSE(nlohmann::json::parse(stateMessage(s, nullptr)).contains("description"));
    const auto& j = state["description"];
    // The rows follow the order of the ports array. The name can differ from the key by more than
    // the prefix, as growDelay for input_delay does. Booleans give their default as JSON Booleans,
    // reals and the count as text.
    const struct {
        const char* key;
        const char* name;
        const char* kind;
        nlohmann::json value;
        bool ranged;
    } want[] = {
        {"input_addLevel", "addLevel", "boolean", false, false},
        {"input_removeLevel", "removeLevel", "boolean", true, false},
        {"input_aperture", "aperture", "real", "0.5", true},
        {"input_delay", "growDelay", "real", "1", true},
        {"input_numDiv", "numDiv", "count", "3", true},
    };
    // Asserted, because indexing a const JSON array past its end is undefined.
    ASSERT_EQ(j["ports"].size(), std::size(want));
    for (std::size_t k = 0; k < std::size(want); ++k) {
        const auto& p = j["ports"][k];
        EXPECT_EQ(p["key"], want[k].key);
        EXPECT_EQ(p["name"], want[k].name);
        EXPECT_EQ(p["kind"], want[k].kind);
        EXPECT_EQ(p["default"], want[k].value) << want[k].key;
        EXPECT_EQ(p.contains("min") && p.contains("max") && p.contains("step"), want[k].ranged);
        if (want[k].ranged) {
            EXPECT_LT(p["min"].get<double>(), p["max"].get<double>());
        }
        // every key described is one a set request takes
        Request r;
        std::string why;
        // The default goes back in the JSON type it was described with, the text "0.5" or the
        // Boolean false, so a page can return it without converting it.
        const nlohmann::json set = {{"type", "set"}, {"port", p["key"]}, {"value", p["default"]}};
        EXPECT_TRUE(parseRequest(set.dump(), &r, &why)) << set.dump() << ": " << why;
    }
    EXPECT_EQ(j["ports"][4]["max"], 3);
    EXPECT_EQ(j["hooks"], nlohmann::json({"start", "enable", "disable", "stop"}));
}

// The rate's range and the picture the page draws come from the server: the
// ends of the range described are what a rate request takes, and the view
// draws with the PNG's colours and shading from the PNG's default view.
TEST(LiveMessages, TheDescriptionGivesTheRatesRangeAndThePicture) {
    LoopState s;
    const std::string history = "start\n";
    const auto j = nlohmann::json::parse(stateMessage(s, &history))["description"];
    const double low = j["rate"]["min"], high = j["rate"]["max"];
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 240);
    // The tightest miss below is the double just under 1, about 0.9999999999999999, so a check
    // that rounds first would take it. Above, 241 is the nearest whole rate.
    const struct {
        double rate;
        bool taken;
    } rates[] = {{low, true}, {high, true}, {std::nextafter(low, 0.0), false}, {high + 1, false}};
    for (const auto& r : rates) {
        Request req;
        std::string why;
        // dump writes a double so that it reads back exactly, which keeps the value just under 1
        // from turning into 1 on the way.
        const nlohmann::json m = {{"type", "rate"}, {"value", r.rate}};
        EXPECT_EQ(parseRequest(m.dump(), &req, &why), r.taken) << m.dump() << ": " << why;
    }

    const auto& picture = j["picture"];
    const struct {
        const char* name;
        Rgb colour;
    } colours[] = {{"background", kBackground},
                   {"nearWood", kNearWood},
                   {"nearLeaf", kNearLeaf},
                   {"farTint", kFarTint}};
    for (const auto& c : colours) EXPECT_EQ(picture[c.name], nlohmann::json(c.colour)) << c.name;
    // the page's background is the PNG's, 0xf9f7f1 in eight bits
    std::string hex;
    for (double v : picture["background"].get<std::vector<double>>()) {
        char two[3];
        // Two hex digits and the ending NUL fill the three bytes. lround matters: 0xf9 is 249, and
        // if 249/255 times 255 lands just under 249, cutting the fraction off would give f8.
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(std::lround(v * 255)));
        hex += two;
    }
    EXPECT_EQ(hex, "f9f7f1");
    // Both checks are needed: this one pins the numbers, 35 and 20, and the next two tie them to
    // View's defaults, so neither can move alone.
    EXPECT_EQ(picture["view"], nlohmann::json({{"azimuth", 35}, {"elevation", 20}}));
    EXPECT_EQ(picture["view"]["azimuth"], View{}.azimuth);
    EXPECT_EQ(picture["view"]["elevation"], View{}.elevation);

    // the shading the PNG draws by, every number of it
    const auto& shading = picture["shading"];
    const struct {
        const char* name;
        double value;
    } numbers[] = {{"widthPerLength", kShading.widthPerLength},
                   {"minWidth", kShading.minWidth},
                   {"maxWidth", kShading.maxWidth},
                   {"bandsPerOctave", kShading.bandsPerOctave},
                   {"leafBands", kShading.leafBands},
                   {"fog", kShading.fog}};
    // The size is checked so that a number added to the description without a row here fails.
    EXPECT_EQ(shading.size(), std::size(numbers));
    for (const auto& n : numbers) EXPECT_EQ(shading[n.name], n.value) << n.name;
    // the page counts a segment's bands down from the trunk's, the widest the
    // PNG draws: its leaf ramp is the PNG's only when the widest band is the
    // ramp's wood end, leafBands above the thinnest
    const double widest = std::floor(
        shading["bandsPerOctave"].get<double>() *
        std::log2(shading["maxWidth"].get<double>() / shading["minWidth"].get<double>()));
    // log2 counts how often the thinnest width doubles to reach the widest, and bandsPerOctave
    // turns the doublings into bands. floor gives a whole double, so equality needs no tolerance.
    EXPECT_EQ(widest, shading["leafBands"].get<double>());
}

// The state at connect in parts reads as the one message, the history's
// text quoted as JSON quotes it.
TEST(LiveMessages, StateInPartsIsTheWholeStateMessage) {
    LoopState s;
    s.executions = 2;
    // The text ends in a quotation mark, a backslash, a tab, the control character 1 and a
    // newline, each of which JSON allows in a string only escaped. nan and -inf are plain text
    // here, not numbers.
    const std::string history = std::string("start\n1 0 nan -inf 3\n\"\\\t\x01") + "\n";
    // The order is fixed: the head stops inside the open history string, the escaped text goes in,
    // and the tail closes the string and the message. The second argument is the number of lines
    // dropped from the front.
    std::string parts = stateHead(s, 0, nullptr);
    appendJsonText(&parts, history);
    parts += kStateTail;
    EXPECT_EQ(parts, stateMessage(s, &history));
    const auto j = nlohmann::json::parse(parts);
    EXPECT_EQ(j["history"], history);
    EXPECT_EQ(j["historyDropped"], 0);
    EXPECT_EQ(j["executions"], 2);
    // Head and tail with nothing between them already parse, so the quotation marks around the
    // history belong to them and appendJsonText adds only the inside.
    EXPECT_EQ(
        nlohmann::json::parse(stateHead(s, 7, nullptr) + std::string(kStateTail))["historyDropped"],
        7);
}

// The history keeps its last kLimitBytes in shared chunks, and says how many
// of the first lines it gave up.
TEST(LiveHistory, KeepsTheLatestLinesWithinItsBoundShared) {
    History h;
    std::string all;
    uint64_t lines = 0;
    // Undoes the storage: parts come already escaped for JSON but without quotation marks, so they
    // are joined, quoted and parsed to get the plain text back.
    auto text = [&] {
        std::string t;
        for (const auto& part : h.parts()) t += *part;
        return nlohmann::json::parse("\"" + t + "\"").get<std::string>();
    };
    h.append("start");
    all = "start\n";
    ++lines;
    EXPECT_EQ(text(), all);
    EXPECT_EQ(h.dropped(), 0u);
    // past the bound: lines of 46 bytes
    while (all.size() < History::kLimitBytes + 3 * History::kChunkBytes) {
        // The fixed text is 44 characters; the digit and newline make 46. Held as JSON the newline
        // takes two bytes, so a line costs 47 there. The last digit runs from 0 to 9, so
        // neighbouring lines differ and the comparison below notices a missing one.
        const std::string line =
            "0 0 0.29999999999999999 0.29999999999999999 " + std::to_string(lines % 10);
        h.append(line);
        all += line + "\n";
        ++lines;
    }
    const std::string kept = text();
    ASSERT_GT(h.dropped(), 0u);
    // the bound is on the bytes sent, the text as JSON quotes it
    std::size_t sent = 0;
    for (const auto& part : h.parts()) sent += part->size();
    // One chunk of slack on either side: the history is held in chunks, so its size need not meet
    // the limit to the byte.
    EXPECT_LE(sent, History::kLimitBytes + History::kChunkBytes);
    EXPECT_GE(sent, History::kLimitBytes - History::kChunkBytes);
    EXPECT_EQ(kept, all.substr(all.size() - kept.size())) << "the latest lines, whole";
    // Each line ends in one newline, so the newlines kept plus the lines dropped must give the
    // number appended; a line lost or counted twice breaks the sum.
    EXPECT_EQ(h.dropped() + static_cast<uint64_t>(std::count(kept.begin(), kept.end(), '\n')),
              lines);
    // the sealed chunks are the same for every reader; only the open one is copied
    const auto a = h.parts(), b = h.parts();
    ASSERT_EQ(a.size(), b.size());
    // Pointers are compared, not contents. The bound leaves out the last part, the open chunk, and
    // k + 1 on the left avoids the wrap that size() - 1 would give for an empty list.
    for (std::size_t k = 0; k + 1 < a.size(); ++k) EXPECT_EQ(a[k].get(), b[k].get()) << k;
    // The open chunk must be copied per call: a later append to a shared one would change what an
    // earlier reader holds.
    EXPECT_NE(a.back().get(), b.back().get());
}

// --- the binary list

std::vector<Entry> sampleList(std::size_t n) {
    // Entry 3 is 0.75, -3, 3e-30, 1. The w is 1 throughout, so the list takes the short form until
    // a test changes it. Entry 0 has a y of -0, as negating a float zero flips its sign, and a z
    // of +0.
    std::vector<Entry> v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = Entry{static_cast<float>(k) * 0.25f, -static_cast<float>(k), 1e-30f * k, 1.0f};
    return v;
}

TEST(LiveList, EncodingDropsWWhenEveryWIsOneAndDecodesBitForBit) {
    // packed four at a time, the rest one by one: every remainder
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 1000u, 1003u}) {
        std::vector<Entry> list = sampleList(n);
        if (n > 0) list[n / 2].x = fromBits(0x7fc00001u);  // a NaN's payload survives
        if (n > 1) list[1].y = -0.0f;
        std::string bytes;
        ASSERT_TRUE(encodeList(99, list.data(), list.size(), &bytes));
        // Three floats of 4 bytes an entry, so 12: with the 20-byte header a list of 3 takes 56
        // bytes.
        ASSERT_EQ(bytes.size(), kListHeaderBytes + 12 * n);
        EXPECT_EQ(bytes.substr(0, 4), "TVL1");
        EXPECT_EQ(static_cast<unsigned char>(bytes[4]), kListEveryWIsOne);
        uint64_t execution = 0;
        Snapshot back;
        std::string why;
        ASSERT_TRUE(decodeList(bytes, &execution, &back, &why)) << why;
        EXPECT_EQ(execution, 99u);
        ASSERT_EQ(back.size(), n);
        for (std::size_t k = 0; k < n; ++k) {
            // Bits, since as floats the NaN would differ from itself and -0 would pass for 0.
            EXPECT_EQ(bitsOf(back[k].x), bitsOf(list[k].x)) << k;
            EXPECT_EQ(bitsOf(back[k].y), bitsOf(list[k].y)) << k;
            EXPECT_EQ(bitsOf(back[k].z), bitsOf(list[k].z)) << k;
            EXPECT_EQ(bitsOf(back[k].w), bitsOf(1.0f)) << k;
        }
    }
}

// Whether a list need be sent again: its entries' bits, not its execution.
TEST(LiveList, SameValuesIgnoreOnlyTheExecutionNumber) {
    const std::vector<Entry> list = sampleList(9);
    std::string a, b;
    ASSERT_TRUE(encodeList(3, list.data(), list.size(), &a));
    // 3 and 4000000000, 0xee6b2800, differ in each of the four low bytes of the number, so a
    // comparison that skips too little of the header fails.
    ASSERT_TRUE(encodeList(4000000000ull, list.data(), list.size(), &b));
    EXPECT_TRUE(sameListValues(a, b));
    std::vector<Entry> other = list;
    other[0].z = -0.0f;  // a zero's sign is a change of bits, and sent
    ASSERT_TRUE(encodeList(3, other.data(), other.size(), &b));
    EXPECT_FALSE(sameListValues(a, b));
    ASSERT_TRUE(encodeList(3, list.data(), list.size() - 1, &b));  // one entry fewer
    EXPECT_FALSE(sameListValues(a, b));
    other = list;
    other[0].w = 2.0f;  // every w sent: another flag
    ASSERT_TRUE(encodeList(3, other.data(), other.size(), &b));
    EXPECT_FALSE(sameListValues(a, b));
    std::string none, empty;
    // An empty list is given as a null pointer with length 0 and still has to encode, to a header
    // alone.
    ASSERT_TRUE(encodeList(1, nullptr, 0, &none));
    ASSERT_TRUE(encodeList(2, nullptr, 0, &empty));
    EXPECT_TRUE(sameListValues(none, empty));
    EXPECT_FALSE(sameListValues(none, a));
}

TEST(LiveList, HeaderIsLittleEndian) {
    const std::vector<Entry> list = {{1.0f, 2.0f, 3.0f, 1.0f}};
    std::string bytes;
    ASSERT_TRUE(encodeList(0x0102030405060708ull, list.data(), 1, &bytes));
    // Bytes 0 to 3 are the mark, 4 to 7 the flags, 8 to 15 the execution, 16 to 19 the count, then
    // x, y and z. 1.0f is 0x3f800000 and so goes out as 00 00 80 3f. The w is 1 and left out,
    // which makes 20 + 12 = 32 bytes.
    const unsigned char expected[] = {
        'T',  'V',  'L',  '1',  1, 0, 0, 0, 8,    7,    6,    5,
        4,    3,    2,    1,    1, 0, 0, 0, 0x00, 0x00, 0x80, 0x3f,  // 1.0f
        0x00, 0x00, 0x00, 0x40,                                      // 2.0f
        0x00, 0x00, 0x40, 0x40};                                     // 3.0f
    ASSERT_EQ(bytes.size(), sizeof expected);
    for (std::size_t k = 0; k < sizeof expected; ++k)
        EXPECT_EQ(static_cast<unsigned char>(bytes[k]), expected[k]) << "byte " << k;
}

TEST(LiveList, AnyWOtherThanOneSendsEveryW) {
    // -0 and a NaN are not 1; neither is the float just above it; at every
    // place, in a block packed four at a time and among the rest
    constexpr std::size_t n = 9;
    // The last two patterns are +0 and -1; -1 differs from 1 in the sign bit alone, so a test that
    // ignored the sign would miss it.
    for (uint32_t w : {0x80000000u, 0x7fc00000u, 0x3f800001u, 0x00000000u, 0xbf800000u}) {
        // With nine entries, places 0 to 7 fall in two blocks of four and 8 is the one left over.
        for (std::size_t at = 0; at < n; ++at) {
            std::vector<Entry> list = sampleList(n);
            list[at].w = fromBits(w);
            std::string bytes;
            ASSERT_TRUE(encodeList(1, list.data(), list.size(), &bytes));
            // One odd w is enough to send four floats for each entry: 20 + 16 * 9 = 164 bytes,
            // where the short form takes 20 + 12 * 9 = 128.
            ASSERT_EQ(bytes.size(), kListHeaderBytes + 16 * n) << at;
            EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0) << at;
            uint64_t execution;
            Snapshot back;
            std::string why;
            ASSERT_TRUE(decodeList(bytes, &execution, &back, &why)) << why;
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_EQ(bitsOf(back[k].x), bitsOf(list[k].x)) << at << " " << k;
                EXPECT_EQ(bitsOf(back[k].z), bitsOf(list[k].z)) << at << " " << k;
                EXPECT_EQ(bitsOf(back[k].w), bitsOf(list[k].w)) << at << " " << k;
            }
        }
    }
}

TEST(LiveList, DecodeRefusesWhatTheEncoderNeverWrites) {
    const std::vector<Entry> list = sampleList(3);
    std::string good;
    ASSERT_TRUE(encodeList(5, list.data(), list.size(), &good));
    std::string wrongMagic = good, unknownFlag = good, shortBody = good, longBody = good,
                countTooBig = good;
    wrongMagic[3] = '2';
    unknownFlag[4] = 3;
    shortBody.pop_back();
    // Four bytes make one float more, so a check for whole floats only would let it pass.
    longBody += "xxxx";
    // Byte 16 is the lowest of the count. It now claims four entries, which need 20 + 48 = 68
    // bytes, while the message still ends at 56.
    countTooBig[16] = 4;
    // 19 bytes are one short of a header, so the decoder must look at the length before it reads
    // the header's fields.
    for (const std::string& bad : {std::string(), good.substr(0, 19), wrongMagic, unknownFlag,
                                   shortBody, longBody, countTooBig}) {
        uint64_t execution;
        Snapshot back;
        std::string why;
        EXPECT_FALSE(decodeList(bad, &execution, &back, &why));
        EXPECT_FALSE(why.empty());
    }
}

// --- Host, Origin and the request path

TEST(LiveSecurity, HostMustNameTheAddressServed) {
    const Served loop4{"127.0.0.1", 8417}, loop6{"::1", 8417}, any{"0.0.0.0", 8417},
        lan{"192.168.1.5", 80};
    const struct {
        const char* host;
        const Served& served;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8417", loop4, true},
        {"localhost:8417", loop4, true},
        {"LOCALHOST:8417", loop4, true},
        {"127.0.0.1:8418", loop4, false},     // another port
        {"127.0.0.1", loop4, false},          // no port: 80
        {"127.0.0.2:8417", loop4, false},     // another address
        {"evil.example:8417", loop4, false},  // a rebinding name
        {"127.0.0.1.evil.example:8417", loop4, false},
        {"", loop4, false},
        {"127.0.0.1:8417 ", loop4, false},
        {"127.0.0.1:", loop4, false},
        {"[::1]:8417", loop6, true},
        {"[0:0:0:0:0:0:0:1]:8417", loop6, true},
        {"localhost:8417", loop6, true},
        {"::1:8417", loop6, false},
        {"[::1]:8417", loop4, false},
        {"192.168.1.5:8417", any, true},
        {"[fe80::1]:8417", any, true},
        {"localhost:8417", any, true},
        {"evil.example:8417", any, false},
        {"[evil]:8417", any, false},
        {"192.168.1.5", lan, true},
        {"192.168.1.5:80", lan, true},
        {"localhost", lan, false},  // not a loopback address
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostAllowed(c.host, c.served), c.allowed)
            << "'" << c.host << "' for " << c.served.address << ":" << c.served.port;
    // a NUL inside the header is refused, not cut short
    EXPECT_FALSE(hostAllowed(std::string_view("127.0.0.1:8417\0x", 16), loop4));
    // The length is given because a view built from the literal alone would stop at the NUL: 7
    // characters of address, the NUL, and 9 of evil:8417 make 17.
    EXPECT_FALSE(hostAllowed(std::string_view("0.0.0.0\0evil:8417", 17), any));
}

TEST(LiveSecurity, OriginMustBeThePagesOwn) {
    const struct {
        const char* origin;
        bool present;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8417", true, true},
        {"HTTP://127.0.0.1:8417", true, true},
        {"", false, true},  // no web page at all
        {"", true, false},
        {"null", true, false},
        {"http://evil.example", true, false},
        {"http://127.0.0.1:8417.evil.example", true, false},
        {"https://127.0.0.1:8417", true, false},
        {"http://127.0.0.1:8418", true, false},
        {"http://127.0.0.1:8417/", true, false},
        {"http://localhost:8417", true, false},  // another origin than the page's Host
    };
    for (const auto& c : cases)
        EXPECT_EQ(originAllowed(c.origin, c.present, "127.0.0.1:8417"), c.allowed)
            << "'" << c.origin << "'";
}

TEST(LiveSecurity, ExportsAreForThisServersOwnPage) {
    // The two headers are judged separately, and each that is there has to pass: same-origin with
    // a foreign Origin is refused, and so is cross-site with no Origin at all.
    const struct {
        const char* site;    // Sec-Fetch-Site, nullptr when absent
        const char* origin;  // nullptr when absent
        bool allowed;
    } cases[] = {
        {nullptr, nullptr, true},  // no web page: curl, a script
        {"same-origin", nullptr, true},
        {"Same-Origin", nullptr, true},
        {"none", nullptr, true},  // typed in, a bookmark
        {"same-origin", "http://127.0.0.1:8417", true},
        {nullptr, "http://127.0.0.1:8417", true},
        {"same-site", nullptr, false},  // another port of this machine
        {"cross-site", nullptr, false},
        {"", nullptr, false},
        {"same-origin", "http://evil.example", false},
        {nullptr, "null", false},
        {nullptr, "http://127.0.0.1:8418", false},
    };
    // A null in the table becomes an empty text with a presence flag of false. The row with an
    // empty site that is present is refused, so the flag decides, not the text.
    for (const auto& c : cases)
        EXPECT_EQ(exportAllowed(c.site ? c.site : "", c.site != nullptr, c.origin ? c.origin : "",
                                c.origin != nullptr, "127.0.0.1:8417"),
                  c.allowed)
            << (c.site ? c.site : "-") << " " << (c.origin ? c.origin : "-");
}

TEST(LiveSecurity, LoopbackIsTold) {
    for (const char* address : {"127.0.0.1", "127.3.2.1", "::1", "::ffff:127.0.0.1",
                                "::ffff:127.9.9.9", "0:0:0:0:0:ffff:7f00:1"})
        EXPECT_TRUE(isLoopback(address)) << address;
    for (const char* address : {"0.0.0.0", "::", "10.0.0.1", "128.0.0.1", "::ffff:10.0.0.1",
                                "::127.0.0.1", "::2", "localhost", ""})
        EXPECT_FALSE(isLoopback(address)) << address;
}

// --- the server's bounds on what pages hold

TEST(LiveBudget, ListsInFlightAreCountedOnceAndBounded) {
    Budget budget(256);
    // Each of the first two is one byte over half the bound, so one fits and two pass it. other
    // has the same contents as big but is another object, which shows that lists are told apart by
    // address.
    const std::string big(Budget::kListBytes / 2 + 1, 'x'), other = big,
                                                            third(Budget::kListBytes * 2, 'y');
    EXPECT_TRUE(budget.takeList(&big));
    EXPECT_TRUE(budget.takeList(&big));  // a second page writing the same list costs nothing
    EXPECT_FALSE(budget.pressed());
    EXPECT_FALSE(budget.takeList(&other));  // two distinct would pass the bound
    EXPECT_TRUE(budget.pressed());
    // big was taken twice, so it needs two gives before its bytes are free.
    budget.giveList(&big);
    EXPECT_FALSE(budget.takeList(&other));  // still written by one page
    budget.giveList(&big);
    EXPECT_TRUE(budget.takeList(&other));
    budget.giveList(&other);
    // alone, a list larger than the bound is written all the same
    EXPECT_TRUE(budget.takeList(&third));
    budget.giveList(&third);
}

TEST(LiveBudget, WaitingTextAboveItsShareIsRefusedWhenTheServersIsFull) {
    constexpr std::size_t kPages = 4;
    Budget budget(kPages);
    // The first argument of takeText is set against this share, a quarter of the bound for four
    // pages; the second is what is added to the server's total.
    const std::size_t share = Budget::kTextBytes / kPages;
    EXPECT_TRUE(budget.takeText(0, Budget::kTextBytes + 1));  // past the bound now
    EXPECT_TRUE(budget.takeText(share, 100));                 // within its share
    EXPECT_FALSE(budget.takeText(share + 1, 100));            // above it
    // Of the kTextBytes + 101 admitted, this gives back all but 100, so a page above its share is
    // served again.
    budget.giveText(Budget::kTextBytes + 1);
    EXPECT_TRUE(budget.takeText(share + 1, 100));  // room again
}

TEST(LiveSecurity, RequestPathsNameOnlyPlainPageFiles) {
    // A null means the target must be refused. The query is cut off before the path is checked, so
    // /../ after a question mark does not matter. Percent escapes are refused, not decoded, even
    // in the middle of a plain name. The row with a NUL has 11 + 1 + 4 = 16 characters.
    const std::pair<std::string, const char*> cases[] = {
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/?v=2", "index.html"},
        {"/main.js?x=/../y", "main.js"},
        {"/vendor/three/build/three.module.js", "vendor/three/build/three.module.js"},
        {"/../x", nullptr},
        {"/a/../../x", nullptr},
        {"/./index.html", nullptr},
        {"/%2e%2e/x", nullptr},
        {"/%2E%2E/x", nullptr},
        {"/index%2ehtml", nullptr},
        {"//etc/passwd", nullptr},
        {"/vendor//three.js", nullptr},
        {"/vendor/", nullptr},
        {"/..\\x", nullptr},
        {"/a\\b", nullptr},
        {std::string("/index.html\0.png", 16), nullptr},
        {"/caf\xc3\xa9.js", nullptr},
        {"http://127.0.0.1:8417/index.html", nullptr},
        {"/etc/passwd", "etc/passwd"},  // a plain name: the manifest has no such file
        {"*", nullptr},
        {"", nullptr},
    };
    for (const auto& [target, expected] : cases) {
        const std::optional<std::string> name = requestedFile(target);
        // A null expectation is handled apart, as it cannot be compared with a string. In the
        // other branch a refusal reads as "(refused)", which matches no row and shows up in the
        // failure message.
        if (expected == nullptr)
            EXPECT_FALSE(name) << "'" << target << "' gave '" << name.value_or("") << "'";
        else
            EXPECT_EQ(name.value_or("(refused)"), expected) << "'" << target << "'";
    }
}

}  // namespace
}  // namespace tarvelin::program::live
