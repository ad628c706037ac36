// The live server's HTTP session layer fed whole byte streams: requests,
// pipelined requests, chunked bodies, WebSocket handshakes and frames, as
// one connection's bytes. A server on 127.0.0.1 answers with every kind
// of answer (at once, deferred, a stream of server-sent events, a
// WebSocket, a handler that throws, a feed that throws); each input is
// sent on a new connection, whose sending side is then closed, and read to
// the end. Whatever comes, the server answers in HTTP (or not at all),
// closes the connection and keeps serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/sinks/live/http_server.h"

namespace {

using namespace panelhost::web;
using namespace std::chrono_literals;

// Two messages, then nothing; the third call throws.
class TwoThenThrow : public ClientStream {
public:
    std::vector<Message> next() override {
        if (++calls_ == 3) throw std::runtime_error("a feed's fault");
        if (calls_ > 2) return {};
        return {Message{std::make_shared<const std::string>("data: x\n\n"), calls_ == 2}};
    }

private:
    int calls_ = 0;
};

void handle(const Request& req, Exchange& x) {
    if (req.path == "/defer") {
        auto answer = x.defer(200ms, textResponse(503, "late"));
        answer(textResponse(200, "deferred"));
        return;
    }
    if (req.path == "/late") {
        x.defer(1ms, textResponse(503, "late"));
        return;
    }
    if (req.path == "/stream" || req.path == "/ws") {
        if (req.upgrade) return x.websocket(std::make_shared<TwoThenThrow>());
        Response head;
        head.type = "text/event-stream";
        return x.stream(std::move(head), std::make_shared<TwoThenThrow>());
    }
    if (req.path == "/throw") throw std::runtime_error("a handler's fault");
    if (req.path == "/") return x.reply(textResponse(200, "body " + req.body));
    x.reply(textResponse(404, "not found"));
}

Server& server() {
    static Server* s = [] {
        Limits limits;
        limits.idle = 300ms;
        limits.requestDeadline = 500ms;
        limits.writeDeadline = 500ms;
        auto* made = new Server("127.0.0.1", 0, {}, limits, handle);
        made->setHosts({"127.0.0.1:" + std::to_string(made->port()), "a"});
        made->start();
        return made;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Server& s = server();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(s.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) __builtin_trap();  // the server went
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server closed first: fine
        sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) __builtin_trap();  // the connection was never closed
        if (::poll(&p, 1, int(left.count())) != 1) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        if (answer.size() < 64) answer.append(buffer, size_t(n));
    }
    ::close(fd);
    if (!answer.empty() && answer.rfind("HTTP/1.", 0) != 0 && answer.size() >= 7) __builtin_trap();
    return 0;
}
