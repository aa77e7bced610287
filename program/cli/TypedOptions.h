// Typed command-line options whose values read exactly as a timeline's fields
// do (the core's readers, tarvelin/core/PortText.h) and --size as parseSize reads it. Each adder
// puts a validator on the option that refuses a bad value with the reader's
// message ("--levels: '-1' is not an unsigned decimal integer"), and shows
// the target's value as the default in --help. Ranges are further validators
// (atLeast, atMost) chained with ->check().
#pragma once

#include "engine/Engine.h"
#include "render/PictureOptions.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace tarvelin::program {

CLI::Option* addCount(CLI::App& app, const std::string& name, uint64_t* target,
                      const std::string& help);
CLI::Option* addReal(CLI::App& app, const std::string& name, double* target,
                     const std::string& help);
CLI::Option* addSize(CLI::App& app, const std::string& name, ImageSize* target,
                     const std::string& help);
CLI::Option* addEngine(CLI::App& app, const std::string& name, EngineKind* target,
                       const std::string& help);
CLI::Option* addView(CLI::App& app, const std::string& name, View* target, const std::string& help);
// A file or folder to write: a non-empty name, and "-" (standard output)
// only where `standardOutput` says so.
CLI::Option* addOutput(CLI::App& app, const std::string& name, std::string* target,
                       const std::string& help, bool standardOutput = false);

// Whether an option's value names a file or folder (its type is FILE, DIR
// or TIMELINE): those of addOutput, and --play.
bool takesFileName(const CLI::Option& opt);

// For counts: the value is at least / at most `bound`; a refusal says `why`
// after the bound when it is given.
CLI::Validator atLeast(uint64_t bound);
CLI::Validator atMost(uint64_t bound, const std::string& why = "");

}  // namespace tarvelin::program
