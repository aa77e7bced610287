// The engines made by kind, see Engine.h.
#include "Engine.h"

#include "CoreEngine.h"
#include "Driver.h"

namespace tarvelin::program {

std::unique_ptr<Engine> makeEngine(EngineKind kind) {
    if (kind == EngineKind::core) return std::make_unique<CoreEngine>();
    return std::make_unique<Driver>();
}

}  // namespace tarvelin::program
