#include "cli/Fail.h"

#include <cstdio>
#include <cstdlib>

namespace tarvelin::program {

void die(int status, const std::string& message) {
    std::fprintf(stderr, "tarvelin: %s\n", message.c_str());
    std::exit(status);
}

}  // namespace tarvelin::program
