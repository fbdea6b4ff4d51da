/*
 * Owns the facility's destinations and writes each passing line to standard output, then to the
 * user log file, then to the program log file. install opens both files, creating their folders,
 * before it opens the level gate, so no line reaches a half-prepared facility. write checks the
 * filters, formats the line once and guards each destination with its own lock. A destination that
 * fails gets a report on stderr, and no error or exception ever reaches the caller.
 */
#include "log/filter.hpp"
#include "log/install.hpp"
#include "log/line.hpp"
#include "log/log_file.hpp"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <system_error>

namespace brask::log {
namespace {

// The destinations after standard output, each with its own lock. Never destroyed,
// so a thread still writing while the process ends finds them intact.
struct Destinations {
    std::mutex stdout_mutex;
    std::mutex stderr_mutex;
    LogFile user_file;
    LogFile program_file;
};

Destinations& destinations() {
    static auto* instance = new Destinations;
    return *instance;
}

void report_unwritten(Destinations& to, std::string_view reason, std::string_view line) {
    const std::string report = fmt::format("log line not written: {}: {}", reason, line);
    // stderr has its own lock, so a report can be written while the stdout lock is still held by
    // write.
    std::lock_guard lock(to.stderr_mutex);
    (void)write_all(STDERR_FILENO, report);
}

Status open_in(LogFile& file, const std::filesystem::path& folder, std::string_view name) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(fmt::format("cannot create log folder {}: {} (os error {})", folder.string(), error.message(),
                                error.value()));
    return file.open(folder / with_log_extension(name));
}

}  // namespace

Status install(const LogSetup& setup) {
    Destinations& to = destinations();
    if (auto opened = open_in(to.user_file, setup.user_folder, setup.user_name); !opened) return opened;
    // If this open fails, the user file stays open but the gate stays closed, so no line is
    // written anywhere.
    if (auto opened = open_in(to.program_file, setup.program_folder, setup.program_name); !opened) return opened;
    // The gate opens last, so lines pass only once both files are ready.
    open_gate();
    return {};
}

void write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level, target)) return;
    try {
        const std::string line = format_line(level, target, message, std::chrono::system_clock::now());
        Destinations& to = destinations();
        {
            std::lock_guard lock(to.stdout_mutex);
            if (auto written = write_all(STDOUT_FILENO, line); !written)
                report_unwritten(to, fmt::format("cannot write to standard output: {}", written.error()), line);
        }
        // Each file takes its own lock inside append, so no facility-wide lock is held here.
        for (LogFile* file : {&to.user_file, &to.program_file})
            if (auto written = file->append(line); !written) report_unwritten(to, written.error(), line);
    } catch (...) {
        // Writing a line never fails for the caller, not even when memory runs out.
    }
}

namespace detail {

void uninstall() {
    // Closing the gate first stops new lines; a line already past the gate meets a file whose path
    // has been cleared and is dropped silently.
    close_gate();
    destinations().user_file.close();
    destinations().program_file.close();
}

}  // namespace detail

}  // namespace brask::log
