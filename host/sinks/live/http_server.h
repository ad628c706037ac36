// The live panel's transport: a small asynchronous HTTP/1.1 server with
// WebSocket streams (Boost.Beast over Asio, one I/O thread). Every
// connection costs a socket and a little memory, never a thread, so slow
// clients cannot starve the others; requests are bounded in header size,
// field count, body size (chunked bodies too) and time; connections are
// capped per client address and in total; a request must name the server
// by one of its own names (Host), and a POST or a WebSocket from a page of
// another origin is refused. No Range requests: every answer is the whole
// body.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panelhost::web {

struct Limits {
    size_t headerBytes = 8192;  // the request line and every field
    size_t headerFields = 64;
    size_t bodyBytes = 4096;
    std::chrono::milliseconds idle{5000};              // for a request to begin
    std::chrono::milliseconds requestDeadline{10000};  // for the whole request once begun
    std::chrono::milliseconds writeDeadline{20000};    // for any one write to a client
    int perAddress = 64;                               // connections open from one client address
    int total = 256;                                   // connections open at once
};

struct Request {
    std::string method, path, query;  // the target split at '?'
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    bool upgrade = false;  // a WebSocket handshake
    // A field's value ("" when absent); names are case-insensitive.
    std::string header(std::string_view name) const;
    // A query parameter's raw value.
    std::optional<std::string> param(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};
// A short text answer: status and one line.
Response textResponse(int status, const std::string& message);

// A message on a stream: for server-sent events, bytes of the body; for a
// WebSocket, one text or binary message. Shared: every client of a frame
// sends the same bytes.
struct Message {
    std::shared_ptr<const std::string> data;
    bool binary = false;
};

// One client's stream. The server asks it for what to send whenever the
// previous write is done and whenever Server::wake() is called; a client
// that reads slowly is simply asked less often. Called on the server's
// thread; destroyed when the client goes.
class ClientStream {
public:
    virtual ~ClientStream() = default;
    // What to send now; empty: nothing new yet.
    virtual std::vector<Message> next() = 0;
};

// How a handler answers a request: exactly one of these, before it returns.
class Exchange {
public:
    // The answer now.
    void reply(Response r) { reply_ = std::move(r); }
    // The answer later, from any thread, through the function this returns
    // (once; later calls do nothing). After timeout, late is sent instead.
    std::function<void(Response)> defer(std::chrono::milliseconds timeout, Response late);
    // A stream of server-sent events: head is sent without a length, then
    // the feed's messages until either side closes.
    void stream(Response head, std::shared_ptr<ClientStream> feed);
    // For a request with upgrade set: the connection becomes a WebSocket
    // carrying the feed's messages.
    void websocket(std::shared_ptr<ClientStream> feed);

private:
    friend class Session;
    explicit Exchange(std::shared_ptr<class Session> session) : session_(std::move(session)) {}
    std::shared_ptr<class Session> session_;
    std::optional<Response> reply_;
    std::shared_ptr<ClientStream> feed_;
    bool websocket_ = false;
    std::optional<std::pair<std::chrono::milliseconds, Response>> deferred_;
};

// The client an address's connections are counted against (the per-address
// cap): an IPv4 address itself (also when mapped into IPv6), an IPv6
// address by its /64 prefix ("2001:db8::/64"), since one host holds a
// whole /64. Anything else as it is.
std::string clientKey(std::string_view address);

class Server {
public:
    using Handler = std::function<void(const Request&, Exchange&)>;
    // Binds to host:port (port 0: a free one). hosts are the Host values
    // that name this server (lower case, with the port). Throws HostError
    // when the address cannot be bound.
    Server(const std::string& host, int port, std::vector<std::string> hosts, Limits limits, Handler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const;
    // Replaces the Host values; before start().
    void setHosts(std::vector<std::string> hosts);
    // Serves on a thread of its own until stop().
    void start();
    // Closes every connection and the listening socket; waits for the thread.
    void stop();
    // From any thread: every stream that waits asks its feed again.
    void wake();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace panelhost::web
