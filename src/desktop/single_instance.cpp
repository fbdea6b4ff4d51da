#include "desktop/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The later start: connect (the first may still be setting up its socket), send,
// and wait until the first has read everything and closed.
bool hand_over(const std::filesystem::path& socket_path, const std::vector<std::string>& args) {
    sockaddr_un address;
    if (!fill_address(address, socket_path)) return false;
    nlohmann::json message = {{"args", args}, {"cwd", current_dir()}};
    std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    while (true) {
        int fd = open_socket();
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            bool sent = write_all(fd, text) && ::shutdown(fd, SHUT_WR) == 0;
            if (sent) {
                pollfd wait{fd, POLLIN, 0};
                char byte;
                if (::poll(&wait, 1, 2000) > 0) (void)::read(fd, &byte, 1);
            }
            ::close(fd);
            return sent;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) return false;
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

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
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

std::filesystem::path instance_runtime_dir() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir == '/') return dir;
    std::error_code error;
    auto temp = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temp;
}

InstanceClaim claim_instance(std::string_view identifier, const std::vector<std::string>& args) {
    auto dir = instance_runtime_dir();
    std::string base(identifier);
    if (!std::getenv("XDG_RUNTIME_DIR")) base += "-" + std::to_string(::getuid());
    auto lock_path = dir / (base + ".lock");
    auto socket_path = dir / (base + ".sock");

    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return {};
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd);
        if (!hand_over(socket_path, args))
            std::fputs("Another instance is running but did not answer.\n", stderr);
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

InstanceGuard::~InstanceGuard() { release(); }

void InstanceGuard::listen(std::function<void(SecondStart)> on_second_start) {
    on_second_start_ = std::move(on_second_start);
    if (listen_fd_ >= 0 && accept_source_ == 0)
        accept_source_ = g_unix_fd_add(listen_fd_, G_IO_IN, InstanceGuardAccess::on_accept, this);
}

void InstanceGuard::release() {
    if (accept_source_ != 0) g_source_remove(accept_source_);
    accept_source_ = 0;
    if (listen_fd_ >= 0) {
        ::unlink(socket_path_.c_str());
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
}

}  // namespace brask::desktop
