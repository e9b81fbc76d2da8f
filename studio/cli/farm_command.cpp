// SPDX-License-Identifier: MIT
// tervane farm: the subcommands' options, the render command's parser for a shot's command, and
// the shot's work in studio/farm.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "studio/cli/commands.h"
#include "studio/cli/version.h"
#include "studio/farm/farm_manifest.h"
#include "studio/farm/farm_shot.h"
#include "studio/farm/farm_slurm.h"

namespace studio {

namespace {

// Adds the farm command, whose submit, status, resubmit and wait subcommands fill an options
// struct and pass it to the matching Run function, which gives the exit code. Each call also gets
// a FarmContext holding the program version and ParseRenderArguments. That function reads a shot's
// render words with the same option definitions as the render command, so the two cannot drift
// apart. It fills the typed options and a list of the options given, or returns false with a
// message.
bool ParseRenderArguments(const std::vector<std::string>& arguments, ParsedRender& parsed, std::string& error) {
    CLI::App parser{"tervane"};
    parser.require_subcommand(1);
    CLI::App* render = AddRenderOptions(parser, &parsed.options);
    // The parser takes the first word as the program's name and needs the second to choose the
    // subcommand. Arguments of --frames 1-8 thus become four words.
    std::vector<std::string> words = {"tervane", "render"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of words, so words must not grow or change until the
    // parse is done.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // CLI11 reports errors and help requests by throwing. CallForHelp derives from ParseError, so
    // its handler has to come first to give its own message.
    try {
        parser.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        error = "--help: `tervane farm submit --help` and `tervane render --help` describe the options";
        return false;
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return false;
    }
    // Runs over the options in the parser's order, not in the order they were typed.
    for (const CLI::Option* opt : render->get_options()) {
        // Options left at their default are not recorded, nor are those without a long name, such
        // as a plain positional.
        if (opt->count() == 0 || opt->get_lnames().empty()) continue;
        // The first long name is used whichever spelling was typed, so an alias or a short form is
        // recorded under one name.
        std::string name = "--" + opt->get_lnames().front();
        // A flag takes its value in the same word: --quiet=true.
        if (opt->get_items_expected_max() == 0) {
            // The value list stays empty because the value is already part of the name. One entry
            // is added for each stored result.
            for (const std::string& value : opt->results()) parsed.given.push_back({name + "=" + value, {}});
            continue;
        }
        // All values stay with their option: --frames 1-8 becomes the name --frames with the list
        // {"1-8"}.
        parsed.given.emplace_back(name, opt->results());
    }
    return true;
}

FarmContext Context() { return {ParseRenderArguments, ProgramVersion()}; }

// Shared by the four subcommands so that the limit has one range and one wording. limits is bound
// by reference and must outlive the parse; the callers pass a member of the struct their callback
// keeps alive.
void AddSchedulerOptions(CLI::App* command, SchedulerLimits& limits) {
    command
        ->add_option("--scheduler-timeout", limits.seconds,
                     "Seconds each call of sbatch, squeue or scancel may take before it is stopped and counted as "
                     "no answer")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 86400.0));
}

}  // namespace

void AddFarmCommand(CLI::App& app, int& exitCode) {
    CLI::App* farm = app.add_subcommand(
        "farm",
        "Render a shot on a Slurm cluster: its frames in chunks, as a job array of `tervane render --skip-existing`, "
        "followed through a manifest beside the outputs");
    farm->require_subcommand(1);

    // The callback holds a copy of this pointer, so the struct the options are bound to outlives
    // this function. The other subcommands do the same.
    auto s = std::make_shared<SubmitOptions>();
    CLI::App* submit = farm->add_subcommand(
        "submit",
        "Check the render options as `tervane render` does, write a job script and a manifest beside the outputs, "
        "submit the script with sbatch, and print the job id and the manifest's path");
    // Words that submit does not know are collected instead of refused, which lets render options
    // be typed here. A misspelt option is collected as well and is left for the render parser to
    // reject.
    submit->allow_extras();
    submit->add_option("--chunk", s->chunk, "Frames a chunk: one array task renders each chunk")->required();
    submit->add_option("--partition", s->partition, "Slurm partition; default: the cluster's default");
    submit->add_option("--time", s->timeLimit,
                       "Time limit of each task, as sbatch takes it (MINUTES, H:MM:SS, D-HH:MM)");
    submit
        ->add_option("--cpus-per-task", s->cpusPerTask,
                     "CPUs of each task; each task renders with as many worker processes unless --jobs is given")
        ->capture_default_str();
    submit->add_flag("--dry-run", s->dryRun, "Print the job script; write and submit nothing");
    AddSchedulerOptions(submit, s->limits);
    submit->footer(fmt::format(
        "Every option of `tervane render` is taken too (`tervane render --help`); --frames A-B is required, at most "
        "{} frames in at most {} chunks. Paths are made absolute and each task runs in the current folder, which the "
        "cluster's nodes must see at the same path, as they must see the program, the module, the scene, the plates "
        "and the output folder. Exit codes: 0 submitted, 2 bad options (nothing queued), 1 sbatch refused the job.",
        MaxShotFrames, MaxShotChunks));
    // remaining() has its words only after the parse, so it is read here and before RunSubmit.
    // With --chunk 10 --frames 1-40 it gives --frames and 1-40, since submit takes --chunk itself.
    // The raw submit pointer is owned by the application and stays valid while that exists.
    submit->callback([s, submit, &exitCode] {
        s->renderArguments = submit->remaining();
        exitCode = RunSubmit(*s, Context());
    });

    // Local to this function because RunStatus takes the path and the limits as separate
    // arguments.
    struct StatusOptions {
        std::string path;
        SchedulerLimits limits;
    };
    auto st = std::make_shared<StatusOptions>();
    CLI::App* status = farm->add_subcommand(
        "status",
        "Print each chunk's Slurm state (pending, running, completed, failed with its exit code, cancelled, gone from "
        "the queue), the node it runs on or was lost on (from the chunk's log), and which of its frames exist and "
        "decode, then a summary line. Exit codes: 0 every frame is "
        "complete, 3 still running, 1 incomplete, 2 the manifest or the scheduler cannot be read");
    status->add_option("MANIFEST", st->path, "The manifest farm submit printed")->required();
    AddSchedulerOptions(status, st->limits);
    status->callback([st, &exitCode] { exitCode = RunStatus(st->path, st->limits, Context()); });

    auto r = std::make_shared<ResubmitOptions>();
    CLI::App* resubmit = farm->add_subcommand(
        "resubmit",
        "Submit a new job array for exactly the chunks with frames missing that are no longer in the queue, and "
        "record it in the manifest; each task renders only its missing frames with this program and the module it "
        "loads itself. Refused when that program, module or the settings block are not those the last submission "
        "ran");
    resubmit->add_option("MANIFEST", r->path, "The manifest farm submit printed")->required();
    resubmit->add_flag("--force", r->force,
                       "Resubmit even though the program, module or settings changed; the manifest records the new "
                       "checksums beside the old");
    resubmit->add_flag("--dry-run", r->dryRun,
                       "Print the job script; write and submit nothing, and load no module (the settings block is not "
                       "compared)");
    // The default shown in the help is captured at this call, so modulePath must already hold it.
    resubmit->add_option("--module", r->modulePath, "The module the tasks load")->capture_default_str();
    AddSchedulerOptions(resubmit, r->limits);
    resubmit->callback([r, &exitCode] { exitCode = RunResubmit(*r, Context()); });

    auto w = std::make_shared<WaitOptions>();
    CLI::App* wait = farm->add_subcommand(
        "wait",
        "Poll squeue until no chunk of the shot is pending or running, then print the status and exit with its code");
    wait->add_option("MANIFEST", w->path, "The manifest farm submit printed")->required();
    wait->add_option("--interval", w->interval, "Seconds between polls")->capture_default_str();
    wait->add_option("--timeout", w->timeout, "Give up after this many seconds (exit 3); 0 waits for ever")
        ->capture_default_str();
    wait->add_option("--grace", w->grace,
                     "Seconds of wall-clock time the scheduler may go without answering before wait gives up (exit "
                     "2)")
        ->capture_default_str();
    // This limits a single call to the scheduler's clients, whereas --timeout limits the wait as a
    // whole.
    AddSchedulerOptions(wait, w->limits);
    wait->callback([w, &exitCode] { exitCode = RunWait(*w, Context()); });
}

}  // namespace studio
