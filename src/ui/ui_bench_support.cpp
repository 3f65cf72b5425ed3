/*
 * Runs programs under benchmark, each session with its own folders, environment and object
 * namespace, and measures their start and idle cost. A Session supplies the environment, and a
 * Program forks into it with its standard error on a pipe that must be read to its end before the
 * exit code is taken. XPaints listens on its own X connection and turns Damage events into the
 * moment a new window is first painted. The start benchmark joins the three: forget old windows,
 * start the program, wait for its paint, shut it down, then time the floor program at the same
 * size. The /proc readers and report_idle() serve idle measurements.
 */
#include "ui/ui_bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "sim/core/named_objects.h"

extern char** environ;

namespace orvo::ui::bench {
namespace {

// The process id keeps concurrent benchmark processes apart and the counter keeps sessions within
// one apart: the third name in process 4321 is "ui-bench-4321-2".
std::string unique_name() {
    static std::atomic<int> counter{0};
    return "ui-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

// The same unique name serves the folder and the object namespace. An empty display selects Qt's
// offscreen platform; otherwise the programs draw on that X display.
Session::Session(const std::string& display) {
    const std::string name = unique_name();
    root_ = (std::filesystem::temp_directory_path() / ("orvo-" + name)).string();
    std::filesystem::create_directories(root_ + "/appdata");
    std::filesystem::create_directories(root_ + "/runtime");
    // The XDG specification wants the runtime folder open to its owner only, so the mode replaces
    // whatever the umask left.
    std::filesystem::permissions(root_ + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    env_ = {
        {"LOCALAPPDATA", root_ + "/appdata"},
        {"XDG_RUNTIME_DIR", root_ + "/runtime"},
        {"ORVO_SIM_NAMESPACE", name},
        {"QT_QPA_PLATFORM", display.empty() ? "offscreen" : "xcb"},
        {"QT_LOGGING_RULES", kFrameLoggingRule},
    };
    if (!display.empty()) env_["DISPLAY"] = display;
    // The session's named objects are this process's too, so they can be
    // removed at the end.
    sim::set_object_namespace(name);
}

// Every Program of the session should have ended before this, since the namespace and folders it
// uses are removed here.
Session::~Session() {
    // A program's threads may hold its objects for a moment after it ended.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // The wait is bounded: after five seconds the namespace is removed even if leftovers remain.
    while (!sim::object_namespace_leftovers().empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sim::remove_object_namespace();
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

// Gives this process the environment its programs get, overwriting existing values. They stay set
// after the session ends.
void Session::apply_here() const {
    for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
}

// All strings and pointer arrays are built before the fork, so the child only makes plain system
// calls and allocates nothing. That matters when the parent has other threads, as one of them
// could hold the allocator's lock at the fork.
Program::Program(const std::string& path, const std::vector<std::string>& args, const Session& session) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Inherited entries that the session also sets are left out, since with two entries of one
        // name a lookup would usually find the first, inherited one.
        if (!session.env().count(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : session.env()) env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers borrow the strings' own storage, so env_strings must not grow or change from
    // here to the execve.
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{path};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);

    int err[2];
    if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
    // Taken before the fork, so process creation and loading count towards the start time.
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Input and output go to /dev/null and standard error to the pipe. If execve fails, the
        // child leaves with 127, as a shell would report it, and _exit keeps it from running the
        // parent's exit handlers or flushing its copied buffers.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err[1], 2);
        ::close(null);
        ::close(err[0]);
        ::close(err[1]);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(err[1]);
    // The parent's write end is closed by now; otherwise the pipe would never report its end and
    // wait() would hang.
    err_fd_ = err[0];
}

Program::~Program() {
    // A program not yet waited for is killed and reaped, so none outlives its Program. Once
    // reaped, its id may belong to another process and must not be signalled.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) ::close(err_fd_);
}

// Moves at most one read of standard error into err_. True means more may come, even if nothing
// came this time; false means the stream has ended or failed. A timeout of -1 waits without limit.
bool Program::pump(int timeout_ms) {
    if (err_fd_ < 0) return false;
    pollfd fd{err_fd_, POLLIN, 0};
    const int r = ::poll(&fd, 1, timeout_ms);
    // A signal that interrupts the poll is no end of the stream, so the caller may try again.
    if (r < 0) return errno == EINTR;
    if (r == 0) return true;
    char buf[4096];
    const ssize_t got = ::read(err_fd_, buf, sizeof buf);
    if (got > 0) {
        err_.append(buf, static_cast<std::size_t>(got));
        return true;
    }
    ::close(err_fd_);
    // Marks the stream as ended: later calls return false at once and the destructor does not
    // close the descriptor twice.
    err_fd_ = -1;
    return false;
}

// Each call searches on from behind the previous match, so repeated calls find successive
// occurrences. The time returned is when this process noticed the text, not when the program wrote
// it. Nothing is returned at the limit, or sooner if the stream ends.
std::optional<Clock::time_point> Program::wait_for_error_line(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // After a miss the search resumes text.size() - 1 bytes before the end: with 100 bytes
        // read and a text of 5, at 96, as the last 4 bytes may be its beginning.
        if (const auto at = err_.find(text, searched_); at != std::string::npos) {
            searched_ = at + text.size();
            return Clock::now();
        }
        // The text may arrive split over two reads.
        searched_ = err_.size() >= text.size() ? std::max(searched_, err_.size() - text.size() + 1) : searched_;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (!pump(static_cast<int>(left.count()))) {
            if (err_.find(text, searched_) != std::string::npos) continue;
            return std::nullopt;
        }
    }
}

// Reads for the whole duration, or until the stream ends, and only then counts. Matches do not
// overlap: "aa" occurs twice in "aaaa".
int Program::count_error_lines(std::string_view text, std::chrono::milliseconds duration) {
    // Output read before this call is left out, but what still waits in the pipe is counted.
    const std::size_t from = err_.size();
    const auto deadline = Clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !pump(static_cast<int>(left.count()))) break;
    }
    int n = 0;
    for (auto at = err_.find(text, from); at != std::string::npos; at = err_.find(text, at + text.size())) ++n;
    // A later wait_for_error_line() then sees only output that came after this count.
    searched_ = err_.size();
    return n;
}

// Reads standard error to its end before reaping, so the program cannot block on a full pipe and
// error_output() is complete. A program that keeps running blocks this call, so it must be told to
// stop first. Call it once per Program.
int Program::wait() {
    while (pump(-1)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    // Death by a signal is reported the way shells do: SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run_program(const std::string& path, const std::vector<std::string>& args, const Session& session) {
    return Program(path, args, session).wait();
}

// User and system time of the whole process so far, or -1 if its stat file cannot be read. With
// 100 ticks a second, 150 user and 50 system ticks give 2000 ms.
double process_cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name is in parentheses and may hold spaces: fields count
    // from the last ')'. utime and stime are fields 14 and 15.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Skipping the parenthesis and the space behind it lands on field 3, which is why the loop
    // starts counting at 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The kernel gives VmRSS in kB; stod skips the blanks before the number and stops at the unit. The
// result is -1 when the process is gone or has no such line.
double resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
    return -1;
}

// Counts, per thread, how often it gave up the processor by itself, typically to sleep or wait,
// which stands for its wakeups. A process already gone gives an empty map.
Wakeups wakeups(pid_t pid) {
    Wakeups by_thread;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        // The match is held to the start of the line, so "nonvoluntary_ctxt_switches:" is not
        // taken for it.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                by_thread[std::stol(task.path().filename().string())] = std::stoll(line.substr(24));
    }
    return by_thread;
}

// A thread that is new since `before` counts in full and one that has ended drops out. From {10:
// 5} to {10: 8, 11: 2} the total is 3 + 2 = 5.
long long wakeups_since(pid_t pid, const Wakeups& before) {
    long long total = 0;
    for (const auto& [thread, count] : wakeups(pid)) {
        const auto earlier = before.find(thread);
        total += earlier == before.end() ? count : count - earlier->second;
    }
    return total;
}

// Sorts its own copy, so the caller's order stays. {4, 1, 3, 2} gives 2.5, and no values give 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// An unset and an empty DISPLAY are treated alike: the result is empty and `why` says what to do.
// On success `why` is left as it was.
std::string x_display(std::string& why) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "no X display: start one (e.g. `Xvfb :99 -screen 0 1920x1080x24 &`) and set DISPLAY=:99";
        return {};
    }
    return display;
}

struct XPaints::Impl {
    // What is known of one window. It starts unmapped, and its parent changes when it is embedded
    // elsewhere.
    struct Seen {
        xcb_damage_damage_t damage = 0;
        xcb_window_t parent = 0;
        bool mapped = false;
    };

    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    // The server assigns extensions their event numbers at run time, so open() stores the base
    // here and handle() adds the Damage offset to it.
    std::uint8_t damage_event = 0;
    std::unordered_map<xcb_window_t, Seen> windows;

    // A connection that failed to open must be disconnected too, which covers the early returns of
    // open().
    ~Impl() {
        if (conn) xcb_disconnect(conn);
    }

    void watch(xcb_window_t window, xcb_window_t parent) {
        // Its own structure events follow it once a tray host reparents it.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn, window, XCB_CW_EVENT_MASK, &mask);
        Seen seen;
        seen.parent = parent;
        seen.damage = xcb_generate_id(conn);
        // At this level one report comes when the damage goes from empty to non-empty, and no
        // other until it is subtracted in handle().
        xcb_damage_create(conn, seen.damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(conn);
        windows[window] = seen;
    }

    // The paint an event is, if it is one of the windows sought.
    std::optional<Paint> handle(xcb_generic_event_t* event, Where where) {
        // The high bit only marks events sent by another client, so it is masked off before
        // comparing.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (e->parent == root) watch(e->window, e->parent);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (auto it = windows.find(e->window); it != windows.end()) it->second.mapped = true;
        } else if (type == XCB_UNMAP_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            // The server unmaps a mapped window while reparenting it and maps it again afterwards,
            // so this flag goes down and up then. Children of the root report such changes twice,
            // through the root's mask and their own; setting the flag again does no harm.
            if (auto it = windows.find(e->window); it != windows.end()) it->second.mapped = false;
        } else if (type == XCB_REPARENT_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (auto it = windows.find(e->window); it != windows.end()) it->second.parent = e->parent;
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            windows.erase(e->window);
        } else if (type == damage_event + XCB_DAMAGE_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            const auto it = windows.find(e->drawable);
            // Reports for windows that forget() has dropped can still be under way and end here.
            if (it == windows.end()) return std::nullopt;
            // Reports come again only once the damage seen is taken away.
            xcb_damage_subtract(conn, e->damage, XCB_NONE, XCB_NONE);
            xcb_flush(conn);
            // Tested only after the damage was subtracted: a paint that does not count yet, say
            // before the window is embedded, must not silence the later one that does.
            const bool wanted = where == Where::top_level ? it->second.parent == root : it->second.parent != root;
            if (!it->second.mapped || !wanted) return std::nullopt;
            // The time is when the event is handled here, and the size is that of the whole
            // window, not of the damaged area.
            return Paint{Clock::now(), e->drawable, e->geometry.width, e->geometry.height};
        }
        return std::nullopt;
    }
};

XPaints::XPaints(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XPaints::~XPaints() = default;

// Returns null with the reason in `why` if the display cannot be reached or lacks Damage. Only
// windows created under the root after this call are watched.
std::unique_ptr<XPaints> XPaints::open(const std::string& display, std::string& why) {
    auto impl = std::make_unique<Impl>();
    int screen_number = 0;
    impl->conn = xcb_connect(display.c_str(), &screen_number);
    // xcb_connect returns a connection object even on failure, so the error state must be asked
    // for.
    if (xcb_connection_has_error(impl->conn)) {
        why = "cannot open the X display " + display;
        return nullptr;
    }
    // This reply belongs to the connection's cache and must not be freed, unlike the others here.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(impl->conn, &xcb_damage_id);
    if (!ext || !ext->present) {
        why = "the X display " + display + " has no Damage extension";
        return nullptr;
    }
    impl->damage_event = ext->first_event;
    // The extension must be told the version before it is used.
    free(xcb_damage_query_version_reply(
        impl->conn, xcb_damage_query_version(impl->conn, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->conn));
    // Walks to the screen the display name chose: ":99.1" gives screen number 1 and so one step.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    impl->root = it.data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Makes the server report windows created directly under the root, which is how handle()
    // learns of new ones.
    xcb_change_window_attributes(impl->conn, impl->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(impl->conn);
    return std::unique_ptr<XPaints>(new XPaints(std::move(impl)));
}

// Returns the first fitting paint, or nothing at the limit or when the connection is lost. Events
// behind that paint stay queued for the next call.
std::optional<XPaints::Paint> XPaints::wait_paint(Where where, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const int fd = xcb_get_file_descriptor(impl_->conn);
    for (;;) {
        // The queue is emptied before sleeping, because xcb may already have read events from the
        // socket and poll would not wake for those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(impl_->conn)) {
            const auto paint = impl_->handle(event, where);
            free(event);
            if (paint) return paint;
        }
        // A lost connection would keep the descriptor ready, and the loop would spin until the
        // deadline.
        if (xcb_connection_has_error(impl_->conn)) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(left.count()));
    }
}

// Call it before a program is started, not after: it discards queued events, and a creation event
// lost here leaves that window unwatched for good.
void XPaints::forget() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(impl_->conn)) free(event);
    for (const auto& [window, seen] : impl_->windows) xcb_damage_destroy(impl_->conn, seen.damage);
    xcb_flush(impl_->conn);
    impl_->windows.clear();
}

// Asks the server every 20 ms until some client owns the selection or the limit has passed. Even a
// limit of zero asks once.
bool XPaints::selection_owned(const std::string& selection, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    xcb_connection_t* conn = impl_->conn;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(selection.size()), selection.c_str()), nullptr);
    if (!atom) return false;
    const xcb_atom_t name = atom->atom;
    free(atom);
    for (;;) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, name), nullptr);
        // A failed request yields no reply and counts as not owned, so it is tried again.
        const bool owned = owner && owner->owner != XCB_NONE;
        free(owner);
        if (owned) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The first executable match in PATH order wins; without PATH or a match the result is empty.
std::string find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry in PATH means the current folder: "/bin::/opt" tries "/bin", "." and
        // "/opt".
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

namespace {

// Times the started program to the first paint of a window of `where`; the
// paint, or nothing with the state skipped.
std::optional<XPaints::Paint> started_to_paint(benchmark::State& state, XPaints& paints, Program& started,
                                               const std::string& what, XPaints::Where where, double& ms) {
    using namespace std::chrono_literals;
    // `paints` must have been cleared before the program started, or a paint of an older window
    // could be taken for this one. `ms` is written only on success.
    const auto paint = paints.wait_paint(where, 60s);
    if (!paint) {
        // Its standard error to the end says why.
        ::kill(started.pid(), SIGKILL);
        // The kill comes first because wait() reads until standard error closes. A program that
        // was still running then shows exit 137.
        const int exit_code = started.wait();
        state.SkipWithError(("no window of " + what + " was painted within a minute (exit " +
                             std::to_string(exit_code) + "): " + started.error_output())
                                .c_str());
        return std::nullopt;
    }
    ms = milliseconds(paint->at - started.started());
    return paint;
}

}  // namespace

// Each iteration starts the program in a fresh session, so nothing saved by one start speeds up
// the next. With `with_floor` the floor program is timed right after it, and again with
// `page_copy` if one is given. The benchmark must be registered for manual time, as the loop also
// covers shutdown and the floors.
void time_starts_to_paint(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
                          XPaints::Where where, const std::string& console, bool with_floor,
                          const std::string& page_copy) {
    std::string why;
    const std::string display = x_display(why);
    auto paints = display.empty() ? nullptr : XPaints::open(display, why);
    if (!paints) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<double> times, floors, page_floors;
    for (auto _ : state) {
        Session session(display);
        paints->forget();
        double ms = 0;
        std::optional<XPaints::Paint> paint;
        {
            Program started(program, args, session);
            paint = started_to_paint(state, *paints, started, program, where, ms);
            // The state already carries the error, and the loop must be left after that.
            if (!paint) break;
            // The console runs in the same session, so its shutdown command reaches this program
            // and no other. If the command fails, wait() is skipped and the destructor kills the
            // program.
            const int shutdown = run_program(console, {"shutdown"}, session);
            if (shutdown != 0 || started.wait() != 0) {
                state.SkipWithError(("did not end cleanly on `orvo shutdown`: " + started.error_output()).c_str());
                break;
            }
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        state.counters["width"] = paint->width;
        state.counters["height"] = paint->height;
        if (!with_floor) continue;
        // The floors get the size just painted, so both sides of the ratio draw the same area.
        const std::vector<std::string> size{std::to_string(paint->width), std::to_string(paint->height)};
        // The floor program runs until killed, which the Program destructor does when this
        // returns. It overwrites `ms`, so the product's time must have been stored before.
        const auto time_floor = [&](std::vector<std::string> floor_args, std::vector<double>& into) {
            paints->forget();
            Program floor(kFloorProgram, floor_args, session);
            if (!started_to_paint(state, *paints, floor, kFloorProgram + (" " + floor_args.back()),
                                  XPaints::Where::top_level, ms))
                return false;
            into.push_back(ms);
            return true;
        };
        if (!time_floor(size, floors)) break;
        if (!page_copy.empty()) {
            std::vector<std::string> page_args = size;
            page_args.push_back(page_copy);
            if (!time_floor(page_args, page_floors)) break;
        }
    }
    state.counters["median_ms"] = median(times);
    // The floor list is empty if the first iteration failed, and then no ratio is formed. Medians
    // of 300 and 150 ms give a ratio of 2.
    if (with_floor && !floors.empty()) {
        state.counters["floor_median_ms"] = median(floors);
        state.counters["ratio_to_floor"] = median(times) / median(floors);
    }
    if (!page_floors.empty()) {
        state.counters["page_floor_median_ms"] = median(page_floors);
        state.counters["ratio_to_page_floor"] = median(times) / median(page_floors);
    }
}

// `idle_ms` is the length of the measured span and must not be zero. Over 10000 ms, 50 ms of
// processor time are 0.5 percent of a core and 30 wakeups are 3 per second.
void report_idle(benchmark::State& state, double cpu_ms, double idle_ms, int frames_drawn, long long wakeups) {
    state.SetIterationTime(idle_ms / 1000.0);
    state.counters["cpu_ms"] = cpu_ms;
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu_ms / idle_ms;
    state.counters["frames_drawn"] = frames_drawn;
    state.counters["wakeups_per_second"] = static_cast<double>(wakeups) * 1000.0 / idle_ms;
}

}  // namespace orvo::ui::bench
