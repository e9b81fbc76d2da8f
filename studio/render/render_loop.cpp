// SPDX-License-Identifier: MIT
// The render loop: the frames of a plan rendered in this process or in a pool of worker
// processes, under the output lock, with progress, signals and the last line's missing frames.
//
// Sections:
//   Stopping         SIGINT and SIGTERM kept for the abort queries; the summary and exit code
//   In this process  every frame in turn
//   In workers       the pool: start, give frames, read records, reap, report
//   The loop         lock, prepare, fit the workers in memory, render
#include "studio/render/render_loop.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "studio/image/image_io.h"
#include "studio/image/output_file.h"
#include "studio/render/exit_codes.h"
#include "studio/render/frame_names.h"
#include "studio/render/output_lock.h"
#include "studio/render/render_progress.h"
#include "studio/render/worker_protocol.h"
#include "studio/text/escape.h"

namespace studio {

namespace {

// ---------------------------------------------------------------------------------------
// Stopping

// SIGINT and SIGTERM: the first one received is kept; the module's next abort query and the
// loops below see it. The handler also wakes the parent's poll through a pipe.

volatile sig_atomic_t stopSignal = 0;
int wakeWrite = -1;

void OnStopSignal(int sig) {
    if (stopSignal == 0) stopSignal = sig;
    if (wakeWrite >= 0) {
        const int saved = errno;
        ssize_t ignored = ::write(wakeWrite, "!", 1);
        (void)ignored;
        errno = saved;
    }
}

void InstallStopHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a worker blocked on its pipe wakes to stop
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A dead worker's pipe answers EPIPE, and its end of file says the rest.
    ::signal(SIGPIPE, SIG_IGN);
}

bool StopAsked() { return stopSignal != 0; }

std::string SignalName(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? fmt::format("SIG{}", abbrev) : fmt::format("signal {}", sig);
}

// The end of every render: the summary, why it stopped, and last the frames not written.
int Finish(RenderProgress& progress, std::vector<FrameRange> missing, int code, long long madeOtherwise) {
    if (madeOtherwise > 0)
        progress.Message(
            fmt::format("tervane render: {} frame{} {} there complete but made otherwise (other settings, "
                        "scene, plate, star database, size, program or module): rendered again",
                        madeOtherwise, madeOtherwise == 1 ? "" : "s", madeOtherwise == 1 ? "was" : "were"));
    progress.Summary();
    if (StopAsked()) {
        progress.Message(fmt::format("tervane render: stopped by {}", SignalName(stopSignal)));
        code = 128 + stopSignal;
    }
    if (!missing.empty()) {
        const FrameList list = MergeFrames(std::move(missing));
        const long long n = list.Count();
        progress.Message(fmt::format("tervane render: {} frame{} not written; render {} with --frames {}", n,
                                     n == 1 ? "" : "s", n == 1 ? "it" : "them", FormatFrameList(list)));
    }
    return code;
}

// ---------------------------------------------------------------------------------------
// In this process.

int RenderHere(FrameRenderer& renderer, const RenderPlan& plan, RenderProgress& progress) {
    renderer.SetEvents({[&](const std::string& line) { progress.Message(line); },
                        [&](int i, int n) { progress.Subframe(i, n); }, [] { return StopAsked(); }});
    FrameCursor cursor(plan.frames);
    std::vector<FrameRange> missing;
    int code = ExitOk;
    long long madeOtherwise = 0;
    for (int frame = 0; !StopAsked() && cursor.Next(frame);) {
        const FrameOutcome outcome = renderer.Render(frame);
        madeOtherwise += renderer.MadeOtherwise() ? 1 : 0;
        switch (outcome) {
        case FrameOutcome::Written:
            progress.Written();
            break;
        case FrameOutcome::Skipped:
            progress.Skipped();
            break;
        case FrameOutcome::Failed:
            progress.Failed();
            missing.push_back({frame, frame});
            code = std::max(code, ExitFailed);
            break;
        case FrameOutcome::Interrupted:
            missing.push_back({frame, frame});
            break;
        case FrameOutcome::Stop:
            progress.Failed();
            missing.push_back({frame, frame});
            code = std::max(code, renderer.StopExitCode());
            cursor.TakeRest(missing);
            break;
        }
    }
    cursor.TakeRest(missing);
    return Finish(progress, std::move(missing), code, madeOtherwise);
}

// ---------------------------------------------------------------------------------------
// In workers, speaking the protocol of worker_protocol.h.

// When a frame begins, by the worker's clock: kept with the frame in the parent's book. The
// file's own times are not what decides whether a dead worker's frame was written.
std::int64_t WallClockNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// False at the end of the file, on an error, and when a stop signal interrupts the wait.
bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR && !StopAsked()) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

[[noreturn]] void WorkerMain(FrameRenderer& renderer, int commands, int results, pid_t parent) {
    // A worker whose parent is gone stops as if told to: at the next abort query.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) OnStopSignal(SIGTERM);
    bool parentGone = false;
    auto send = [&](Record r, const std::string& text = {}) {
        r.textLength = static_cast<std::uint32_t>(text.size());
        if (!WriteAll(results, &r, sizeof r) || !WriteAll(results, text.data(), text.size())) parentGone = true;
    };
    renderer.SetEvents({[&](const std::string& line) {
                            Record r;
                            r.kind = RecordKind::Line;
                            send(r, line);
                        },
                        [&](int i, int n) {
                            Record r;
                            r.kind = RecordKind::Subframe;
                            r.subframe = i;
                            r.subframes = n;
                            send(r);
                        },
                        [] { return StopAsked(); }});
    std::vector<std::int32_t> chunk;
    while (!StopAsked() && !parentGone) {
        std::int32_t count = 0;
        if (!ReadAll(commands, &count, sizeof count) || count <= 0) break;
        chunk.resize(size_t(count));
        if (!ReadAll(commands, chunk.data(), chunk.size() * sizeof(std::int32_t))) break;
        for (std::int32_t frame : chunk) {
            // Anything from the parent in the middle of a chunk means: finish now.
            if (StopAsked() || parentGone || Readable(commands)) break;
            Record begin;
            begin.kind = RecordKind::Begin;
            begin.frame = frame;
            begin.began = WallClockNanoseconds();
            begin.before = IdentityOf(renderer.FileName(frame));
            send(begin);
            const FrameOutcome outcome = renderer.Render(frame);
            Record end;
            end.kind = RecordKind::End;
            end.frame = frame;
            end.outcome = static_cast<std::int32_t>(outcome);
            end.stopCode = renderer.StopExitCode();
            end.madeOtherwise = renderer.MadeOtherwise() ? 1 : 0;
            send(end);
            if (outcome == FrameOutcome::Interrupted || outcome == FrameOutcome::Stop) break;
        }
        Record done;
        done.kind = RecordKind::ChunkDone;
        send(done);
    }
    if (StopAsked()) {
        // Ended by the signal itself, as the parent and the user expect of it.
        const int sig = stopSignal;
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        ::_exit(128 + sig);
    }
    ::_exit(parentGone ? ExitFailed : ExitOk);
}

struct Worker {
    int number = 0;  // from 1, as the messages name it
    pid_t pid = -1;
    int commands = -1;
    int results = -1;
    WorkerBook book;
    bool finishSent = false;
    std::string buffer;
};

class WorkerPool {
public:
    WorkerPool(FrameRenderer& renderer, const RenderPlan& plan, RenderProgress& progress)
        : renderer_(renderer), plan_(plan), progress_(progress), cursor_(plan.frames) {}

    int Run(int jobs);

private:
    bool Start(int number);
    void Give(Worker& w);
    void StopAll();
    void Receive(Worker& w);
    void Handle(Worker& w, const Record& r, const std::string& text);
    void Reap(Worker& w);
    int ChunkSize() const;
    // Brings the progress line up to the tally.
    void Report();
    double Partial() const {
        double sum = 0;
        for (const Worker& w : workers_) sum += w.pid > 0 ? w.book.partial : 0;
        return sum;
    }

    FrameRenderer& renderer_;
    const RenderPlan& plan_;
    RenderProgress& progress_;
    FrameCursor cursor_;
    std::vector<Worker> workers_;
    FrameTally tally_;
    long long shownWritten_ = 0, shownSkipped_ = 0, shownFailed_ = 0;
    bool stopping_ = false;
    int forwarded_ = 0;
    int jobs_ = 1;
};

void WorkerPool::Report() {
    for (; shownWritten_ < tally_.written; ++shownWritten_) progress_.Written();
    for (; shownSkipped_ < tally_.skipped; ++shownSkipped_) progress_.Skipped();
    for (; shownFailed_ < tally_.failed; ++shownFailed_) progress_.Failed();
    progress_.Partial(Partial());
}

int WorkerPool::ChunkSize() const {
    // Small enough that the last frames spread over every worker, large enough that a
    // worker seldom waits for the next chunk.
    const long long perWorker = cursor_.Remaining() / (4 * std::max<size_t>(1, workers_.size()));
    return static_cast<int>(std::clamp<long long>(perWorker, 1, 8));
}

bool WorkerPool::Start(int number) {
    int commands[2], results[2];
    if (::pipe2(commands, O_CLOEXEC) != 0) return false;
    if (::pipe2(results, O_CLOEXEC) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        return false;
    }
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {commands[0], commands[1], results[0], results[1]}) ::close(fd);
        return false;
    }
    if (pid == 0) {
        for (const Worker& other : workers_) {
            ::close(other.commands);
            ::close(other.results);
        }
        ::close(commands[1]);
        ::close(results[0]);
        if (wakeWrite >= 0) ::close(wakeWrite);
        wakeWrite = -1;
        // The workers share the cores between their files' compression threads too.
        SetWriteThreads(std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / jobs_));
        WorkerMain(renderer_, commands[0], results[1], parent);
    }
    ::close(commands[0]);
    ::close(results[1]);
    Worker w;
    w.number = number;
    w.pid = pid;
    w.commands = commands[1];
    w.results = results[0];
    workers_.push_back(std::move(w));
    return true;
}

void WorkerPool::Give(Worker& w) {
    if (w.finishSent) return;
    std::vector<std::int32_t> message{0};
    if (!stopping_) {
        const int size = ChunkSize();
        for (int frame = 0; int(message.size()) <= size && cursor_.Next(frame);) {
            message.push_back(frame);
            w.book.sent.push_back(frame);
        }
        message[0] = static_cast<std::int32_t>(message.size() - 1);
    }
    w.finishSent = message[0] == 0;
    // A worker that died meanwhile shows as the end of its results.
    WriteAll(w.commands, message.data(), message.size() * sizeof(std::int32_t));
}

void WorkerPool::StopAll() {
    if (stopping_) return;
    stopping_ = true;
    for (Worker& w : workers_)
        if (w.pid > 0) Give(w);
}

void WorkerPool::Handle(Worker& w, const Record& r, const std::string& text) {
    if (r.kind == RecordKind::Line) progress_.Message(text);
    switch (HandleRecord(w.book, r, stopping_, cursor_, tally_)) {
    case AfterRecord::Nothing:
        break;
    case AfterRecord::GiveChunk:
        Give(w);
        break;
    case AfterRecord::StopAll:
        StopAll();
        break;
    }
    Report();
}

void WorkerPool::Receive(Worker& w) {
    char bytes[4096];
    const ssize_t n = ::read(w.results, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        Reap(w);
        return;
    }
    w.buffer.append(bytes, size_t(n));
    while (w.buffer.size() >= sizeof(Record)) {
        Record r;
        std::memcpy(&r, w.buffer.data(), sizeof r);
        if (w.buffer.size() < sizeof r + r.textLength) break;
        std::string text = w.buffer.substr(sizeof r, r.textLength);
        w.buffer.erase(0, sizeof r + r.textLength);
        Handle(w, r, text);
    }
}

void WorkerPool::Reap(Worker& w) {
    ::close(w.commands);
    ::close(w.results);
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const pid_t pid = w.pid;
    w.pid = -1;
    // Anything it left half-written goes; the frame it was in counts only if its file came after.
    if (w.book.rendering && !w.book.sent.empty()) RemoveLeftovers(renderer_.FileName(w.book.sent.front()), pid);
    ReapWorker(w.book, stopping_, cursor_, tally_, [&](int frame, const FileIdentity& before) {
        return plan_.write && ReplacedSince(renderer_.FileName(frame), before) &&
               renderer_.Existing(frame) == ExistingFrame::Matches;
    });
    Report();

    const bool signalled = WIFSIGNALED(status);
    const int sig = signalled ? WTERMSIG(status) : 0;
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    // Workers that stop on the signal the parent passed on have nothing to explain.
    if (StopAsked() && (sig == stopSignal || exitStatus == 128 + stopSignal)) return;
    if (!signalled && exitStatus == ExitOk && w.book.lost.empty()) return;

    std::string why = signalled
                          ? fmt::format("was {} by {} ({})", sig == SIGTERM || sig == SIGINT ? "stopped" : "killed",
                                        SignalName(sig), strsignal(sig))
                          : fmt::format("exited with status {}", exitStatus);
    std::string frames;
    if (!w.book.lost.empty()) {
        std::vector<FrameRange> lost;
        for (int f : w.book.lost) {
            lost.push_back({f, f});
            ++tally_.failed;
        }
        Report();
        frames = fmt::format(" while rendering frame {}; not written: --frames {}", w.book.lost.back(),
                             FormatFrameList(MergeFrames(std::move(lost))));
    }
    progress_.Message(fmt::format("tervane render: worker {} (pid {}) {}{}", w.number, pid, why, frames));
    tally_.code = std::max(tally_.code, int(ExitFailed));
}

int WorkerPool::Run(int jobs) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        progress_.Message(fmt::format("tervane render: cannot make a pipe: {}", std::strerror(errno)));
        return ExitFailed;
    }
    wakeWrite = wake[1];
    jobs_ = jobs;
    workers_.reserve(size_t(jobs));
    for (int j = 1; j <= jobs && !StopAsked(); ++j) {
        if (!Start(j)) {
            progress_.Message(fmt::format("tervane render: cannot start worker {}: {}", j, std::strerror(errno)));
            tally_.code = ExitFailed;
            break;
        }
    }
    for (Worker& w : workers_) Give(w);

    std::vector<pollfd> fds;
    std::vector<Worker*> polled;
    while (true) {
        if (StopAsked() && forwarded_ != stopSignal) {
            // Sent to the parent alone, the signal reaches every worker all the same.
            forwarded_ = stopSignal;
            stopping_ = true;
            for (Worker& w : workers_)
                if (w.pid > 0) ::kill(w.pid, stopSignal);
        }
        fds.assign(1, pollfd{wake[0], POLLIN, 0});
        polled.clear();
        for (Worker& w : workers_)
            if (w.pid > 0) {
                fds.push_back(pollfd{w.results, POLLIN, 0});
                polled.push_back(&w);
            }
        if (polled.empty()) break;
        const int ready = ::poll(fds.data(), fds.size(), 1000);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            char drain[64];
            while (::read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents) Receive(*polled[i - 1]);
        progress_.Tick();
    }
    wakeWrite = -1;
    ::close(wake[0]);
    ::close(wake[1]);
    if (cursor_.Remaining() > 0 && !stopping_ && !StopAsked()) {
        progress_.Message("tervane render: no worker is left to render the other frames");
        tally_.code = std::max(tally_.code, int(ExitFailed));
    }
    cursor_.TakeRest(tally_.missing);
    return Finish(progress_, std::move(tally_.missing), tally_.code, tally_.madeOtherwise);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The loop

int RunRenderLoop(const RenderPlan& plan) {
    InstallStopHandlers();
    // Every frame allocates and frees buffers of 8 bytes a pixel (the bitmap, the image, the
    // encoder's rows). Left to the allocator's defaults, those of a frame are mapped afresh and
    // page-faulted in for every frame, in every worker; kept in the heap, the next frame reuses
    // them. Two arenas keep what the encoder's threads free from piling up in one arena each.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_ARENA_MAX, 2);
    // The output folder is opened once and its frames locked before anything is loaded, so
    // that a second render into the same frames is refused at once.
    std::unique_ptr<OutputLock> lock;
    if (plan.write) {
        std::string error;
        if (!PinOutputFolder(FolderOf(plan.out), error)) {
            fmt::print(stderr, "tervane render: {}\n", Escaped(error, 0));
            return ExitBadInput;
        }
        switch (OutputLock::Take(
            plan.out, plan.frames, plan.waitLock, [] { return StopAsked(); }, lock, error)) {
        case OutputLock::Result::Locked:
            break;
        case OutputLock::Result::Busy:
            fmt::print(stderr, "tervane render: {}\n", Escaped(error, 0));
            return ExitBadInput;
        case OutputLock::Result::Stopped:
            fmt::print(stderr, "tervane render: stopped by {} while waiting for the lock\n", SignalName(stopSignal));
            return 128 + stopSignal;
        case OutputLock::Result::Unwritable:
            break;
        case OutputLock::Result::Unlockable:
            fmt::print(stderr, "tervane render: warning: {}; rendering without the lock\n", Escaped(error, 0));
            break;
        }
        if (lock && !plan.quiet)
            if (const int removed = lock->RemoveDeadTemporaries(); removed > 0)
                fmt::print(stderr, "tervane render: removed {} temporary file{} of renders that died\n", removed,
                           removed == 1 ? "" : "s");
        if (lock && plan.quiet) lock->RemoveDeadTemporaries();
    }
    RenderProgress progress(RenderProgress::StyleFor(plan.quiet), plan.frames.Count(),
                            plan.write ? plan.out : std::string());
    std::string error;
    std::unique_ptr<FrameRenderer> renderer = FrameRenderer::Prepare(
        plan, {[&](const std::string& line) { progress.Message(line); }, {}, [] { return StopAsked(); }}, error);
    if (!renderer) {
        fmt::print(stderr, "tervane render: {}\n", Escaped(error, 0));
        return ExitBadInput;
    }
    if (!renderer->ChosenCamera().empty() && !plan.quiet)
        progress.Message(
            fmt::format("tervane render: looking through camera \"{}\"", Escaped(renderer->ChosenCamera())));
    const long long count = plan.frames.Count();
    int jobs = static_cast<int>(std::min<long long>(plan.jobs, count));
    // Before any frame: workers that would not fit in memory together are refused, or fewer
    // of them run when the count was not asked for.
    const JobsDecision fit = FitJobs(renderer->Estimate(), jobs, plan.jobsGiven, AvailableMemory());
    if (fit.jobs == 0) {
        fmt::print(stderr, "tervane render: {}\n", fit.message);
        return ExitBadInput;
    }
    if (!fit.message.empty()) progress.Message("tervane render: warning: " + fit.message);
    jobs = fit.jobs;
    if (jobs > 1) return WorkerPool(*renderer, plan, progress).Run(jobs);
    return RenderHere(*renderer, plan, progress);
}

}  // namespace studio
