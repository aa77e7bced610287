// The program's help: the texts of each command and the layout --help
// prints them in, CLI11's generated help laid out as
//
//   usage: tarvelin COMMAND ... [OPTIONS]
//
//   what the command does
//
//   arguments: / commands: / options:   one line per item, NAME TYPE, then
//                                       its text and its default in brackets
//   footer
// A command's text is its CLI11 footer; its description is the one line the
// program's help lists it with.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace tarvelin::program {

std::shared_ptr<CLI::FormatterBase> helpFormatter();

extern const char kProgramText[];
extern const char kProgramFooter[];
extern const char kGrowText[];
extern const char kPlayText[];
extern const char kInfoText[];
// --tubes, with what the largest tree's tube mesh costs
std::string tubesHelp();
extern const char kLiveText[];

}  // namespace tarvelin::program
