/*
 * Adds options to a CLI11 app whose values are read by the program's own text readers instead of
 * CLI11's conversions. The typed adders go through addRead, which uses one reader twice: in a
 * validator that can refuse the text, then in the callback that stores the value. File and folder
 * names go through addOutput, which binds the string directly and checks it. Targets are kept by
 * pointer or reference, so they must outlive the parse.
 */
#include "cli/TypedOptions.h"

#include <tarvelin/timeline/Step.h>

#include <tarvelin/core/PortText.h>

#include <fmt/format.h>

#include <cstdio>

namespace tarvelin::program {

namespace {

// A reader returns true with the value stored, or false with the reason in the string.
template <typename T>
using Reader = bool (*)(std::string_view, T*, std::string*);

// The reader validates the value, then the option's callback stores it.
template <typename T>
CLI::Option* addRead(CLI::App& app, const std::string& name, T* target, Reader<T> read,
                     const std::string& help) {
    CLI::Option* opt = app.add_option_function<std::string>(
        name,
        [target, read](const std::string& text) {
            // CLI11 runs the validators before this callback, so the text has already been
            // accepted and the result needs no second look.
            std::string why;
            read(text, target, &why);
        },
        help);
    // The empty description matters: CLI11 appends a validator's description to the type name,
    // which the help prints.
    opt->check(CLI::Validator(
        [read](std::string& text) {
            // Read into a scratch value, so checking leaves the target alone.
            T value{};
            std::string why;
            return read(text, &value, &why) ? std::string() : why;
        },
        ""));
    return opt;
}

// Makes an inclusive bound. With an upper bound of 240 and a reason, "240" passes and "300" is
// refused as "at most 240: " and the reason. The lambda holds copies because it runs during the
// parse, long after this call.
CLI::Validator countBound(uint64_t bound, bool lower, const std::string& reason) {
    return CLI::Validator(
        [bound, lower, reason](std::string& text) {
            // A validator receives text, not the value an earlier one read, so the count is parsed
            // again here.
            uint64_t v = 0;
            std::string why;
            if (!parseCount(text, &v, &why)) return why;
            if (lower ? v >= bound : v <= bound) return std::string();
            return std::string(lower ? "at least " : "at most ") + std::to_string(bound) +
                   (reason.empty() ? "" : ": " + reason);
        },
        "");
}

}  // namespace

// The default shown is taken from the target at this moment, so the target must hold its default
// before the option is added. The other adders rely on the same order.
CLI::Option* addCount(CLI::App& app, const std::string& name, uint64_t* target,
                      const std::string& help) {
    return addRead(app, name, target, &parseCount, help)
        ->type_name("N")
        ->default_str(std::to_string(*target));
}

CLI::Option* addReal(CLI::App& app, const std::string& name, double* target,
                     const std::string& help) {
    return addRead(app, name, target, &parseReal, help)
        ->type_name("X")
        ->default_str(fmt::format("{:g}", *target));
}

CLI::Option* addSize(CLI::App& app, const std::string& name, ImageSize* target,
                     const std::string& help) {
    const std::string shown = std::to_string(target->width) + "x" + std::to_string(target->height);
    return addRead(app, name, target, &parseSize, help)->type_name("W[xH]")->default_str(shown);
}

CLI::Option* addEngine(CLI::App& app, const std::string& name, EngineKind* target,
                       const std::string& help) {
    return addRead(app, name, target, &parseEngineKind, help)
        ->type_name("KIND")
        ->default_str(engineName(*target));
}

CLI::Option* addView(CLI::App& app, const std::string& name, View* target,
                     const std::string& help) {
    return addRead(app, name, target, &parseView, help)
        ->type_name("AZIMUTH,ELEVATION")
        ->default_str(fmt::format("{:g},{:g}", target->azimuth, target->elevation));
}

CLI::Option* addOutput(CLI::App& app, const std::string& name, std::string* target,
                       const std::string& help, bool standardOutput) {
    CLI::Option* opt = app.add_option(name, *target, help)->type_name("FILE");
    opt->default_str(*target);
    opt->check(CLI::Validator(
        [standardOutput](std::string& text) {
            if (text.empty()) return std::string("needs a non-empty value");
            // only the trace goes to standard output; a file named "-" is a slip
            if (text == "-" && !standardOutput)
                return std::string("needs a file name ('-' is only for --trace)");
            return std::string();
        },
        ""));
    return opt;
}

bool takesFileName(const CLI::Option& opt) {
    // An exact comparison, which works because addOutput's validator has an empty description;
    // with one, CLI11 would report "FILE:" and more.
    const std::string type = opt.get_type_name();
    return !opt.get_positional() && (type == "FILE" || type == "DIR" || type == "TIMELINE");
}

CLI::Validator atLeast(uint64_t bound) { return countBound(bound, true, ""); }
CLI::Validator atMost(uint64_t bound, const std::string& why) {
    return countBound(bound, false, why);
}

}  // namespace tarvelin::program
