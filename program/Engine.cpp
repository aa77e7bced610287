// The engine choice, see Engine.h.
#include "Engine.h"

#include "CoreEngine.h"
#include "Driver.h"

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
    if (message != nullptr)
        *message = "'" + std::string(text) + "' is not an engine (plugin or core)";
    return false;
}

const char* engineName(EngineKind kind) { return kind == EngineKind::core ? "core" : "plugin"; }

std::unique_ptr<Engine> makeEngine(EngineKind kind) {
    if (kind == EngineKind::core) return std::make_unique<CoreEngine>();
    return std::make_unique<Driver>();
}

}  // namespace tarvelin::program
