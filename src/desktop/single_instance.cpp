#include "desktop/single_instance.hpp"

#include "platform/process_spawn.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace brask::desktop {
namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr auto kConnectPatience = std::chrono::seconds(3);

bool fill_address(sockaddr_un& address, const std::filesystem::path& path) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

int open_socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

std::string current_dir() {
    std::error_code error;
    auto dir = std::filesystem::current_path(error);
    return error ? std::string() : dir.string();
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Whether the process at the other end of `fd` runs as this user: for a connected
// socket, the listener as it was when it began listening.
bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

enum class HandOver { handed, no_answer, foreign };

// The later start: connect (the first may still be setting up its socket), make
// sure the listener is this user's, send, and wait until the first has read
// everything and closed. A listener of another user is sent nothing.
HandOver hand_over(const std::filesystem::path& socket_path, const std::vector<std::string>& args) {
    sockaddr_un address;
    if (!fill_address(address, socket_path)) return HandOver::no_answer;
    nlohmann::json message = {{"args", args}, {"cwd", current_dir()}};
    std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    while (true) {
        int fd = open_socket();
        if (fd < 0) return HandOver::no_answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            if (!same_user(fd)) {
                ::close(fd);
                return HandOver::foreign;
            }
            bool sent = write_all(fd, text) && ::shutdown(fd, SHUT_WR) == 0;
            if (sent) {
                pollfd wait{fd, POLLIN, 0};
                char byte;
                if (::poll(&wait, 1, 2000) > 0) (void)::read(fd, &byte, 1);
            }
            ::close(fd);
            return sent ? HandOver::handed : HandOver::no_answer;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) return HandOver::no_answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int listen_on(const std::filesystem::path& socket_path) {
    sockaddr_un address;
    if (!fill_address(address, socket_path)) return -1;
    int fd = open_socket();
    if (fd < 0) return -1;
    ::unlink(socket_path.c_str());  // left over from a run that ended abnormally
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

std::optional<SecondStart> parse_message(const std::string& text) {
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    SecondStart start;
    if (auto args = message.find("args"); args != message.end() && args->is_array())
        for (const auto& arg : *args)
            if (arg.is_string()) start.args.push_back(arg.get<std::string>());
    if (auto cwd = message.find("cwd"); cwd != message.end() && cwd->is_string()) start.cwd = cwd->get<std::string>();
    return start;
}

// One hand-over connection, read without blocking the event loop.
struct Connection {
    std::string received;
    std::function<void(SecondStart)>* on_second_start;
};

gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    char buffer[4096];
    ssize_t count = ::read(fd, buffer, sizeof(buffer));
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (count > 0) {
        connection->received.append(buffer, static_cast<std::size_t>(count));
        if (connection->received.size() <= kMaxMessage) return G_SOURCE_CONTINUE;
    }
    // End of the message (or an error, or a peer sending too much).
    if (count == 0 && *connection->on_second_start)
        if (auto start = parse_message(connection->received)) (*connection->on_second_start)(std::move(*start));
    ::close(fd);
    delete connection;
    return G_SOURCE_REMOVE;
}

// Why `folder` is no private folder of this user, or nothing when it is one. The
// folder itself is looked at, never what a link points to.
std::optional<std::string> not_private(const std::filesystem::path& folder) {
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0) return folder.string() + ": " + platform::os_error_text(errno);
    if (S_ISLNK(info.st_mode)) return folder.string() + " is a link, not a folder";
    if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
    if (info.st_uid != ::geteuid()) return folder.string() + " belongs to another user";
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return folder.string() + " is open to other users";
    return std::nullopt;
}

std::filesystem::path temporary_folder() {
    std::error_code error;
    auto temp = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temp;
}

}  // namespace

struct InstanceGuardAccess {
    static gboolean on_accept(gint listen_fd, GIOCondition, gpointer data) {
        auto* guard = static_cast<InstanceGuard*>(data);
        while (true) {
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) break;
            if (!same_user(fd)) {
                ::close(fd);
                continue;
            }
            g_unix_fd_add(fd, G_IO_IN, on_readable, new Connection{{}, &guard->on_second_start_});
        }
        return G_SOURCE_CONTINUE;
    }
};

Result<std::filesystem::path> instance_folder(std::string_view identifier) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && !not_private(runtime))
        return std::filesystem::path(runtime);

    auto folder = temporary_folder() / (std::string(identifier) + "-" + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return fail("No private folder for the single-instance guard: " + folder.string() + ": " +
                    platform::os_error_text(errno));
    if (auto why = not_private(folder)) return fail("No private folder for the single-instance guard: " + *why);
    return folder;
}

InstanceClaim claim_instance(std::string_view identifier, const std::vector<std::string>& args) {
    auto folder = instance_folder(identifier);
    if (!folder) return {.refused = std::move(folder.error())};
    auto lock_path = *folder / (std::string(identifier) + ".lock");
    auto socket_path = *folder / (std::string(identifier) + ".sock");

    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return {};
    struct stat lock{};
    if (::fstat(lock_fd, &lock) != 0 || lock.st_uid != ::geteuid()) {
        ::close(lock_fd);
        return {.refused = "The single-instance lock " + lock_path.string() + " belongs to another user"};
    }
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd);
        switch (hand_over(socket_path, args)) {
            case HandOver::handed:
                break;
            case HandOver::no_answer:
                std::fputs("Another instance is running but did not answer.\n", stderr);
                break;
            case HandOver::foreign:
                return {.refused = "The instance listening on " + socket_path.string() +
                                   " belongs to another user; nothing was handed to it"};
        }
        return {.other_instance = true};
    }
    int listen_fd = listen_on(socket_path);
    if (listen_fd < 0) {
        ::close(lock_fd);
        return {};
    }
    return {.guard = std::make_unique<InstanceGuard>(lock_fd, listen_fd, socket_path)};
}

InstanceGuard::InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

InstanceGuard::~InstanceGuard() {
    release();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void InstanceGuard::listen(std::function<void(SecondStart)> on_second_start) {
    on_second_start_ = std::move(on_second_start);
    if (lock_fd_ >= 0 && listen_fd_ >= 0 && accept_source_ == 0)
        accept_source_ = g_unix_fd_add(listen_fd_, G_IO_IN, InstanceGuardAccess::on_accept, this);
}

void InstanceGuard::release() {
    if (unsigned source = accept_source_.exchange(0); source != 0) g_source_remove(source);
    int lock_fd = lock_fd_.exchange(-1);
    if (lock_fd < 0) return;
    // The socket's name goes while the lock is still held, so it is never the
    // name that the next first instance has bound. The listening socket stays
    // open until the guard ends: nobody can reach it without its name.
    ::unlink(socket_path_.c_str());
    ::close(lock_fd);
}

}  // namespace brask::desktop
