// A stand-in for the game, built once per behaviour (STUB_MODE). On start it writes
// "started.txt" into its working folder: its pid, working folder, argument count
// and whether each standard stream is the null device. Then:
//   alive:  stays running (the milliseconds in "lifetime_ms" if present, else 60 s)
//   exit0:  exits with 0 at once
//   exit3:  exits with 3 at once
//   crash:  ends by SIGSEGV
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool is_dev_null(int fd) {
    struct stat a {}, b {};
    return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void write_report(int argc) {
    {
        std::ofstream out("started.tmp");
        out << "pid=" << getpid() << "\n"
            << "cwd=" << std::filesystem::current_path().string() << "\n"
            << "argc=" << argc << "\n"
            << "stdin_null=" << is_dev_null(0) << "\n"
            << "stdout_null=" << is_dev_null(1) << "\n"
            << "stderr_null=" << is_dev_null(2) << "\n";
    }
    std::rename("started.tmp", "started.txt");
}

}  // namespace

int main(int argc, char**) {
    write_report(argc);
    const std::string mode = STUB_MODE;
    if (mode == "exit0") return 0;
    if (mode == "exit3") return 3;
    if (mode == "crash") {
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
        return 1;
    }
    long lifetime_ms = 60'000;
    if (std::ifstream in("lifetime_ms"); in) in >> lifetime_ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(lifetime_ms));
    return 0;
}
