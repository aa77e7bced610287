// The engine's name on the command line, see Engine.h; plain C++, so the
// command line reads it without a node.
#include "engine/Engine.h"

#include <tarvelin/core/Printable.h>

namespace tarvelin::program {

bool parseEngineKind(std::string_view text, EngineKind* out, std::string* message) {
    if (text == "plugin") {
        *out = EngineKind::plugin;
        return true;
    }
    if (text == "core") {
        *out = EngineKind::core;
        return true;
    }
    if (message != nullptr) *message = inQuotes(text) + " is not an engine (plugin or core)";
    return false;
}

const char* engineName(EngineKind kind) { return kind == EngineKind::core ? "core" : "plugin"; }

}  // namespace tarvelin::program
