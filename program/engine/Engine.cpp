// The engines made by kind, see Engine.h.
#include "engine/Engine.h"

#include "engine/CoreEngine.h"
#include "engine/PluginEngine.h"

namespace tarvelin::program {

std::unique_ptr<Engine> makeEngine(EngineKind kind) {
    if (kind == EngineKind::core) return std::make_unique<CoreEngine>();
    return std::make_unique<PluginEngine>();
}

}  // namespace tarvelin::program
