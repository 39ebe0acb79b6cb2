// Start-up: from launching the program in examples/ to its window "Form1" being mapped, side
// by side with a bare Qt window ("Bare") and with a Qt window that shows a table and two
// buttons ("Table"), launched the same way.
//
//   bench_startup [-n RUNS]        own virtual display and window manager; RUNS pairs (25)
//   bench_startup --once NAME PROGRAM [ARG...]
//                                  on $DISPLAY: launch PROGRAM, wait for its window NAME to
//                                  be mapped, print the milliseconds, end it
//
// The clock starts just before the fork and stops when the X server reports the window's
// MapNotify, as a window manager (openbox, as in the end-to-end tests) maps it. Each run is a
// fresh process in the examples folder, ended with SIGTERM once its window is mapped; the
// programs take turns, after one warm-up each. Prints each one's median and spread, the median
// of the per-round ratios to the bare window against the target, and to the table window: the
// share of the time that any window showing Form1's controls spends in the toolkit.
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTarget = 1.25;

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
    std::exit(1);
}

pid_t spawn(const std::vector<std::string> &argv, const char *folder, int displayFd = -1)
{
    pid_t pid = fork();
    if (pid < 0)
        die("fork failed");
    if (pid > 0)
        return pid;
    if (folder && chdir(folder) != 0)
        _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (displayFd >= 0)
        dup2(displayFd, 3);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void end(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

class Display {
public:
    explicit Display(const char *name)
    {
        m_c = xcb_connect(name, nullptr);
        if (xcb_connection_has_error(m_c))
            die(std::string("cannot open display ") + (name ? name : "$DISPLAY"));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
    }
    ~Display() { xcb_disconnect(m_c); }

    bool hasWindowManager()
    {
        xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        auto *r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, m_root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        bool found = r && xcb_get_property_value_length(r) == 4;
        free(r);
        return found;
    }

    // Forgets the windows of earlier runs and what the server still had to say about them.
    void reset()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c))
            free(e);
    }

    // Waits until a window named `name` is mapped; nullopt after `timeout` or when the
    // launched process `pid` ends first.
    std::optional<Clock::time_point> waitMapped(const std::string &name, pid_t pid, std::chrono::milliseconds timeout)
    {
        Clock::time_point deadline = Clock::now() + timeout;
        pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
        for (;;) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
                Clock::time_point at = Clock::now();
                bool found = handle(e, name);
                free(e);
                if (found)
                    return at;
            }
            if (xcb_connection_has_error(m_c))
                die("lost the display");
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return std::nullopt;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            poll(&fd, 1, int(std::min<long>(left.count(), 50)));
        }
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        if (!r)
            die(std::string("no atom ") + name);
        xcb_atom_t a = r->atom;
        free(r);
        return a;
    }

    std::string property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
    {
        auto *r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, prop, type, 0, 256), nullptr);
        std::string value;
        if (r)
            value.assign(static_cast<const char *>(xcb_get_property_value(r)),
                         size_t(xcb_get_property_value_length(r)));
        free(r);
        return value;
    }

    bool named(xcb_window_t w, const std::string &name)
    {
        std::string n = property(w, m_netWmName, m_utf8);
        if (n.empty())
            n = property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
        return n == name;
    }

    bool handle(xcb_generic_event_t *e, const std::string &name)
    {
        switch (e->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            // A new top-level window: follow its own map events. Selected only now, so a
            // window mapped in between is caught by asking for its state.
            xcb_window_t w = reinterpret_cast<xcb_create_notify_event_t *>(e)->window;
            uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_c, w, XCB_CW_EVENT_MASK, &mask);
            auto *a = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
            bool mapped = a && a->map_state != XCB_MAP_STATE_UNMAPPED;
            free(a);
            return mapped && named(w, name);
        }
        case XCB_MAP_NOTIFY: {
            auto *m = reinterpret_cast<xcb_map_notify_event_t *>(e);
            return m->event == m->window && named(m->window, name);
        }
        default: return false;
        }
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netWmName = 0;
    xcb_atom_t m_utf8 = 0;
};

struct Contender {
    const char *label;
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> ms;
};

double launchToMapped(Display &display, const Contender &c)
{
    display.reset();
    Clock::time_point start = Clock::now();
    pid_t pid = spawn(c.argv, MZSF_EXAMPLES);
    std::optional<Clock::time_point> mapped = display.waitMapped(c.name, pid, std::chrono::seconds(20));
    end(pid);
    if (!mapped)
        die(std::string(c.label) + ": no window \"" + c.name + "\" was mapped");
    return std::chrono::duration<double, std::milli>(*mapped - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A virtual display and openbox of the benchmark's own, so no one's desktop takes part.
struct OwnDisplay {
    pid_t server = 0;
    pid_t windowManager = 0;
    std::string name;
    std::string config;

    OwnDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            die("pipe failed");
        server = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                       nullptr, fds[1]);
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = 0, got;
        while (n < ssize_t(sizeof buf - 1) && (got = read(fds[0], buf + n, sizeof buf - 1 - size_t(n))) > 0) {
            n += got;
            if (memchr(buf, '\n', size_t(n)))
                break;
        }
        close(fds[0]);
        int number = atoi(buf);
        if (n <= 0)
            die("Xvfb did not start");
        name = ":" + std::to_string(number);
        setenv("DISPLAY", name.c_str(), 1);
        char dir[] = "/tmp/bench_startup.XXXXXX";
        if (!mkdtemp(dir))
            die("no temporary folder");
        config = dir;
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        windowManager = spawn({"openbox", "--sm-disable"}, nullptr);
        Display probe(name.c_str());
        for (int i = 0; i < 200 && !probe.hasWindowManager(); ++i)
            usleep(50000);
        if (!probe.hasWindowManager())
            die("openbox did not start");
    }
    ~OwnDisplay()
    {
        end(windowManager);
        end(server);
        std::string rm = "rm -rf '" + config + "'";
        if (std::system(rm.c_str()) != 0)
            std::fprintf(stderr, "bench_startup: %s left behind\n", config.c_str());
    }
};

int once(int argc, char **argv)
{
    if (argc < 4)
        die("usage: bench_startup --once NAME PROGRAM [ARG...]");
    Display display(nullptr);
    Contender c{"program", argv[2], std::vector<std::string>(argv + 3, argv + argc), {}};
    // It runs in the examples folder: a relative path is taken from here.
    if (char *path = c.argv[0].find('/') != std::string::npos ? realpath(argv[3], nullptr) : nullptr) {
        c.argv[0] = path;
        free(path);
    }
    std::printf("%.1f\n", launchToMapped(display, c));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    unsetenv("WAYLAND_DISPLAY");
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0)
        return once(argc, argv);
    int runs = 25;
    if (argc == 3 && std::strcmp(argv[1], "-n") == 0)
        runs = std::max(1, atoi(argv[2]));
    else if (argc != 1)
        die("usage: bench_startup [-n RUNS] | --once NAME PROGRAM [ARG...]");

    OwnDisplay own;
    Display display(own.name.c_str());
    Contender program{"mzsf", "Form1", {MZSF_PROGRAM}, {}};
    Contender bare{"bare Qt window", "Bare", {MZSF_BARE_WINDOW}, {}};
    Contender table{"table window", "Table", {MZSF_TABLE_WINDOW}, {}};
    launchToMapped(display, program);
    launchToMapped(display, bare);
    launchToMapped(display, table);
    std::vector<double> ratios;
    std::vector<double> tableRatios;
    for (int i = 0; i < runs; ++i) {
        program.ms.push_back(launchToMapped(display, program));
        bare.ms.push_back(launchToMapped(display, bare));
        table.ms.push_back(launchToMapped(display, table));
        ratios.push_back(program.ms.back() / bare.ms.back());
        tableRatios.push_back(program.ms.back() / table.ms.back());
    }

    const char *lang = getenv("LANG");
    std::printf("launch to mapped window, examples/, %d pairs, LANG=%s, %ld cores online\n", runs, lang ? lang : "",
                sysconf(_SC_NPROCESSORS_ONLN));
    for (const Contender *c : {&program, &bare, &table})
        std::printf("  %-16s median %7.1f ms   min %7.1f   max %7.1f\n", c->label, median(c->ms),
                    *std::min_element(c->ms.begin(), c->ms.end()), *std::max_element(c->ms.begin(), c->ms.end()));
    double r = median(ratios);
    std::printf("  ratio (median of pairs) %.2f x the bare window; target <= %.2f x: %s\n", r, kTarget,
                r <= kTarget ? "met" : "not met");
    std::printf("  ratio (median of pairs) %.2f x the table window\n", median(tableRatios));
    return 0;
}
