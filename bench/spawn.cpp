// Starts one program under measurement and reports on it, so the timings do not include a shell.
//
//   bench_spawn map SETTLE_MS -- PROGRAM [ARGS...]
//       Time from fork to the X server mapping the program's first top-level window, then, SETTLE_MS
//       later, the peak resident memory of the whole run. Prints "map_us=N maxrss_kb=N".
//   bench_spawn idle AFTER_MS SECONDS -- PROGRAM [ARGS...]
//       CPU time all the program's threads use in SECONDS, starting AFTER_MS after the start. Prints
//       "cpu_ns=N wall_ns=N".
//
// The program is ended with SIGTERM (SIGKILL if it lingers) once measured.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_spawn: %s\n", what);
    std::exit(2);
}

pid_t spawn(char **argv)
{
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        execv(argv[0], argv);
        std::fprintf(stderr, "bench_spawn: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    return pid;
}

// Ends the child and returns its resource use. Fails if it had died on its own before.
rusage finish(pid_t pid)
{
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, WNOHANG, &usage) == pid)
        fail("the program ended before it was measured");
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid)
            return usage;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    return usage;
}

// The window's _NET_WM_PID, or 0 when it has none.
long windowPid(Display *display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = *reinterpret_cast<long *>(data);
        XFree(data);
    }
    return pid;
}

int runMap(int settleMs, char **argv)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        fail("cannot open the X display");
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const long long start = nowNs();
    const pid_t pid = spawn(argv);
    long long mapped = -1;
    const int fd = ConnectionNumber(display);
    while (mapped < 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.event != root || event.xmap.override_redirect)
                continue;
            const long long at = nowNs();
            const long owner = windowPid(display, event.xmap.window);
            if (owner == 0 || owner == pid) {
                mapped = at;
                break;
            }
        }
        if (mapped >= 0)
            break;
        if (nowNs() - start > 20000000000LL)
            fail("no window was mapped within 20 s");
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            fail("the program ended before it mapped a window");
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
    }
    usleep(static_cast<useconds_t>(settleMs) * 1000);
    const rusage usage = finish(pid);
    std::printf("map_us=%lld maxrss_kb=%ld\n", (mapped - start) / 1000, usage.ru_maxrss);
    XCloseDisplay(display);
    return 0;
}

// CPU time of all live threads of pid, in ns, from the scheduler's own accounting.
long long threadsCpuNs(pid_t pid)
{
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(taskDir.c_str());
    if (!dir)
        fail("cannot read the program's threads");
    long long total = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = taskDir + "/" + entry->d_name + "/schedstat";
        if (FILE *f = std::fopen(path.c_str(), "r")) {
            long long onCpu = 0;
            if (std::fscanf(f, "%lld", &onCpu) == 1)
                total += onCpu;
            std::fclose(f);
        }
    }
    closedir(dir);
    return total;
}

int runIdle(int afterMs, int seconds, char **argv)
{
    const pid_t pid = spawn(argv);
    usleep(static_cast<useconds_t>(afterMs) * 1000);
    const long long cpu0 = threadsCpuNs(pid);
    const long long wall0 = nowNs();
    sleep(static_cast<unsigned>(seconds));
    const long long cpu1 = threadsCpuNs(pid);
    const long long wall1 = nowNs();
    finish(pid);
    std::printf("cpu_ns=%lld wall_ns=%lld\n", cpu1 - cpu0, wall1 - wall0);
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_spawn map SETTLE_MS -- PROGRAM [ARGS...]\n"
                         "       bench_spawn idle AFTER_MS SECONDS -- PROGRAM [ARGS...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "map") == 0 && std::strcmp(argv[3], "--") == 0)
        return runMap(std::atoi(argv[2]), argv + 4);
    if (argc >= 6 && std::strcmp(argv[1], "idle") == 0 && std::strcmp(argv[4], "--") == 0)
        return runIdle(std::atoi(argv[2]), std::atoi(argv[3]), argv + 5);
    return usage();
}
