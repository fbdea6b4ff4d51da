// A stand-in for a launcher installer: writes its own path and arguments, one a
// line, to the file named after "--marker". With "--lock <file>", it first tries
// that lock file as a new launcher's single-instance guard would, and adds the
// line "lock free" or "lock held".
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

std::string try_lock(const char* file) {
    int fd = ::open(file, O_RDWR | O_CLOEXEC);
    if (fd < 0) return "lock missing";
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free ? "lock free" : "lock held";
}

}  // namespace

int main(int argc, char** argv) {
    std::string lock;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--lock") lock = try_lock(argv[i + 1]);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) != "--marker") continue;
        std::ofstream marker(argv[i + 1] + std::string(".part"));
        for (int j = 0; j < argc; ++j) marker << argv[j] << '\n';
        if (!lock.empty()) marker << lock << '\n';
        marker.close();
        // Appears whole or not at all.
        std::rename((argv[i + 1] + std::string(".part")).c_str(), argv[i + 1]);
        return 0;
    }
    return 1;
}
