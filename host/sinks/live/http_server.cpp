#include "host/sinks/live/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "host/core/text.h"

namespace panelhost::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Compares without regard to case; the sizes are compared first because std::equal reads b as far
// as a reaches.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

// Whether a streaming client takes what it is sent. A write alone cannot
// tell: the system's send buffer grows and takes each small message at
// once, so a client that never reads would hold its stream for good. What
// the client took is what was written less what the socket still holds
// (framing bytes make that a little low, never high); a client that has
// taken no byte for the write deadline while bytes wait for it is stuck.
class Progress {
public:
    void start() { last_ = std::chrono::steady_clock::now(); }
    void wrote(std::size_t n) { written_ += n; }
    // False when the client is stuck.
    bool check(int fd, std::chrono::milliseconds deadline) {
        int held = 0;
        if (::ioctl(fd, SIOCOUTQ, &held) != 0) held = 0;
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t taken = written_ - std::min<std::uint64_t>(written_, std::uint64_t(held));
        if (held == 0 || taken > taken_) {
            taken_ = taken;
            last_ = now;
        }
        return now - last_ < deadline;
    }
    static std::chrono::milliseconds every(std::chrono::milliseconds deadline) {
        return std::min<std::chrono::milliseconds>(deadline / 4, 2s);
    }

private:
    std::uint64_t written_ = 0, taken_ = 0;
    std::chrono::steady_clock::time_point last_;
};

// Of the connection slots, those only a client without a connection may
// take.
int reservedSlots(const Limits& limits) { return std::max(1, limits.total / 8); }

// What a closed connection leaves unread is drained for this long (or this
// much) after an error answer, so that the answer is not lost to a reset.
constexpr auto kLinger = 1s;
constexpr size_t kLingerBytes = 64 * 1024;
constexpr auto kStreamKeepAlive = 5s;  // an SSE comment when nothing else was sent

// A feed's next messages; nothing when it failed (that client's stream
// ends, the server goes on: nothing may escape the I/O thread).
std::optional<std::vector<Message>> nextOf(ClientStream& feed) {
    try {
        return feed.next();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

namespace {

// The client a connection counts against: its IPv4 address, or its IPv6
// address's /64 prefix (one host or network holds a whole /64).
std::string clientKey(const asio::ip::address& a) {
    if (a.is_v6()) {
        const asio::ip::address_v6 v6 = a.to_v6();
        if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
        asio::ip::address_v6::bytes_type b = v6.to_bytes();
        std::fill(b.begin() + 8, b.end(), 0);
        return asio::ip::address_v6(b).to_string() + "/64";
    }
    return a.to_string();
}

}  // namespace

std::string clientKey(std::string_view address) {
    beast::error_code ec;
    const asio::ip::address a = asio::ip::make_address(std::string(address), ec);
    return ec ? std::string(address) : clientKey(a);
}

// The first field of that name counts. An absent field and an empty one both give "".
std::string Request::header(std::string_view name) const {
    for (const auto& [k, v] : fields)
        if (sameName(k, name)) return v;
    return {};
}

// The first match counts, and text is returned as it stands, without percent-decoding. In
// "view=left&full", "view" gives "left", "full" gives "" and "x" gives nullopt.
std::optional<std::string> Request::param(std::string_view name) const {
    std::string_view q = query;
    while (!q.empty()) {
        const size_t amp = q.find('&');
        const std::string_view pair = q.substr(0, amp);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

Response textResponse(int status, const std::string& message) {
    Response r;
    r.status = status;
    r.body = message + "\n";
    return r;
}

// ---- the server's state, on its thread ----

class Session;
// What the server's list needs of a connection of either kind: pump() sends what its feed has,
// close() ends it. Both run on the server's thread.
class Streamer {
public:
    virtual ~Streamer() = default;
    virtual void pump() = 0;
    virtual void close() = 0;
};

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    Limits limits;
    Handler handler;
    std::vector<std::string> hosts;
    int port = 0;
    std::thread thread;
    bool stopping = false;  // server thread
    // Open connections by peer address. accept() counts up and ~Session counts down, removing an
    // entry at zero so that the map does not grow with past visitors.
    std::map<std::string, int> perAddress;
    int open = 0;
    // Weak, so that being listed does not keep a finished connection alive.
    std::vector<std::weak_ptr<Streamer>> streams;  // and every connection, for stop()
    // Last: destroyed first, with the handlers that keep sessions alive,
    // while the counts above still exist.
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};

    void accept();
    void refuse(tcp::socket socket);
    // Exact comparison after lowering host, so hosts must hold lower-case entries, with their
    // ports.
    bool hostAllowed(const std::string& host) const {
        const std::string h = lower(host);
        return std::find(hosts.begin(), hosts.end(), h) != hosts.end();
    }
    // Dropping the dead entries at each new connection keeps the list from growing without end.
    void track(const std::shared_ptr<Streamer>& s) {
        streams.erase(std::remove_if(streams.begin(), streams.end(), [](auto& w) { return w.expired(); }),
                      streams.end());
        streams.push_back(s);
    }
};

// ---- a WebSocket client ----

class WsSession : public Streamer, public std::enable_shared_from_this<WsSession> {
public:
    // owner: the connection's place in the server's counts, kept while the
    // WebSocket lives.
    WsSession(beast::tcp_stream stream, std::shared_ptr<ClientStream> feed, std::shared_ptr<void> owner,
              std::chrono::milliseconds writeDeadline)
        : ws_(std::move(stream)),
          feed_(std::move(feed)),
          owner_(std::move(owner)),
          writeDeadline_(writeDeadline),
          writeTimer_(ws_.get_executor()) {}

    void run(http::request<http::string_body> req) {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout t;
        t.handshake_timeout = 10s;
        t.idle_timeout = 30s;  // a ping at half of it; no answer at all: closed
        t.keep_alive_pings = true;
        ws_.set_option(t);
        ws_.read_message_max(4096);
        // A frame's message goes out whole, not in 4 KiB fragments of a
        // write each.
        ws_.auto_fragment(false);
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->close();
            self->open_ = true;
            self->progress_.start();
            self->read();
            self->pump();
            self->watchProgress();
        });
    }

    void pump() override {
        if (!open_ || writing_) return;
        if (queue_.empty()) {
            std::optional<std::vector<Message>> messages = nextOf(*feed_);
            if (!messages) return close();
            for (Message& m : *messages) queue_.push_back(std::move(m));
        }
        if (queue_.empty()) return;
        writing_ = true;
        ws_.binary(queue_.front().binary);
        ws_.async_write(asio::buffer(*queue_.front().data),
                        [self = shared_from_this()](beast::error_code ec, size_t n) {
                            self->writing_ = false;
                            self->progress_.wrote(n);
                            self->queue_.pop_front();
                            if (ec) return self->close();
                            self->pump();
                        });
    }

    void close() override {
        if (closed_) return;
        closed_ = true;
        open_ = false;
        writeTimer_.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).close();
    }

private:
    // The write deadline holds whatever the client sends meanwhile: a
    // client that writes but never reads loses its stream (Progress).
    void watchProgress() {
        writeTimer_.expires_after(Progress::every(writeDeadline_));
        writeTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return;
            if (!self->progress_.check(beast::get_lowest_layer(self->ws_).socket().native_handle(),
                                       self->writeDeadline_))
                return self->close();
            self->watchProgress();
        });
    }

    // What the browser sends is read (the library answers pings and
    // closes) and dropped.
    void read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->close();
            // Without this the dropped messages would fill up in_.
            self->in_.consume(self->in_.size());
            self->read();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<ClientStream> feed_;
    std::shared_ptr<void> owner_;
    beast::flat_buffer in_{8192};
    std::deque<Message> queue_;
    std::chrono::milliseconds writeDeadline_;
    asio::steady_timer writeTimer_;  // the progress check's
    Progress progress_;
    bool open_ = false, writing_ = false, closed_ = false;
};

// ---- an HTTP connection ----

class Session : public Streamer, public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Server::Impl& server, std::string peer)
        : stream_(std::move(socket)), server_(server), peer_(std::move(peer)) {}

    // The counts go down here and not in close(), so a connection counts until its last handler
    // has let go, and exactly once.
    ~Session() override {
        auto it = server_.perAddress.find(peer_);
        if (it != server_.perAddress.end() && --it->second <= 0) server_.perAddress.erase(it);
        --server_.open;
    }

    void start() { awaitRequest(); }

    void close() override {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        progressTimer_.cancel();
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

    // Server-sent events: write whatever the feed has.
    void pump() override {
        if (!feed_ || closed_ || writing_) return;
        std::optional<std::vector<Message>> messages = nextOf(*feed_);
        if (!messages) return close();
        if (messages->empty()) return;
        sending_ = std::move(*messages);
        std::vector<asio::const_buffer> buffers;
        for (const Message& m : sending_) buffers.push_back(asio::buffer(*m.data));
        write(std::move(buffers));
    }

    // The answer to a deferred request, on the server's thread.
    void answer(std::uint64_t id, Response r) {
        // The first of answer and timeout wins: it sets awaiting_ to 0, and ids start at 1. If
        // request 3 timed out and its answer comes while 4 waits, 3 is not 4 and it is dropped.
        if (closed_ || id != awaiting_) return;
        awaiting_ = 0;
        timer_.cancel();
        send(std::move(r));
    }

    asio::io_context& ioc() { return server_.ioc; }
    std::shared_ptr<Server::Impl> server() { return server_.shared_from_this(); }

private:
    friend class Exchange;

    // A request has this long to begin, then the request deadline to end.
    void awaitRequest() {
        // A client may send its next request before the last answer. Those bytes are already in
        // buffer_, and waiting for the socket could wait for nothing.
        if (buffer_.size() > 0) return readRequest();
        stream_.expires_after(server_.limits.idle);
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->readRequest();
        });
    }

    void readRequest() {
        // A parser serves one message, so each request gets a new one, and the limits must be set
        // before reading starts.
        parser_.emplace();
        parser_->header_limit(std::uint32_t(server_.limits.headerBytes));
        parser_->body_limit(server_.limits.bodyBytes);
        stream_.expires_after(server_.limits.requestDeadline);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->onRequest(ec); });
    }

    void onRequest(beast::error_code ec) {
        if (closed_) return;
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset || ec == asio::error::eof)
            return close();
        keepAlive_ = false;
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return send(textResponse(431, "the request's header is too large"));
        if (ec == http::error::body_limit) return send(textResponse(413, "the body is too large"));
        if (ec) return send(textResponse(400, "bad request"));

        http::request<http::string_body>& req = parser_->get();
        version_ = req.version() == 10 ? 10 : 11;
        keepAlive_ = req.keep_alive();
        // What a lenient reading would guess at is refused: two Host or
        // Origin fields (which one is meant?), and a transfer coding other
        // than chunked (its body would be read as the next request).
        if (req.count(http::field::host) > 1 || req.count(http::field::origin) > 1) {
            keepAlive_ = false;
            return send(textResponse(400, "give one Host and at most one Origin"));
        }
        const auto coding = req[http::field::transfer_encoding];
        if (req.count(http::field::transfer_encoding) > 1 ||
            (req.count(http::field::transfer_encoding) == 1 &&
             !sameName(trim(std::string_view(coding.data(), coding.size())), "chunked"))) {
            keepAlive_ = false;
            return send(textResponse(501, "the only transfer coding taken is chunked"));
        }
        Request r;
        r.method = std::string(req.method_string());
        const std::string_view target(req.target().data(), req.target().size());
        const size_t q = target.find('?');
        r.path = std::string(target.substr(0, q));
        if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
        for (const auto& f : req) r.fields.emplace_back(std::string(f.name_string()), std::string(f.value()));
        if (r.fields.size() > server_.limits.headerFields) {
            keepAlive_ = false;
            return send(textResponse(431, "the request has too many header fields"));
        }
        r.upgrade = websocket::is_upgrade(req);
        r.body = std::move(req.body());

        // Only a request that names this server is answered: a page whose
        // own name was made to resolve here (DNS rebinding) names itself.
        const std::string host = r.header("Host");
        if (!server_.hostAllowed(host)) {
            keepAlive_ = false;
            return send(textResponse(421, "this server answers to its own address only, not to " +
                                              (host.empty() ? std::string("a request without Host") : host)));
        }
        // A browser says where a page's POST or WebSocket comes from.
        const std::string origin = r.header("Origin");
        if ((r.method == "POST" || r.upgrade) && !origin.empty() && !sameName(origin, "http://" + host))
            return send(textResponse(403, "requests from other web sites are refused"));

        Exchange x(shared_from_this());
        try {
            server_.handler(r, x);
        } catch (const std::exception&) {
            x = Exchange(shared_from_this());
            x.reply(textResponse(500, "internal error"));
        }
        if (x.websocket_ && x.feed_ && r.upgrade) {
            auto ws = std::make_shared<WsSession>(std::move(stream_), std::move(x.feed_), shared_from_this(),
                                                  server_.limits.writeDeadline);
            closed_ = true;  // the connection is the WebSocket's now
            server_.track(ws);
            ws->run(parser_->release());
            return;
        }
        if (x.feed_) {
            startStream(std::move(x.reply_).value_or(Response{}), std::move(x.feed_));
            return;
        }
        if (x.deferred_) {
            awaiting_ = ++requests_;
            stream_.expires_never();
            timer_.expires_after(x.deferred_->first);
            timer_.async_wait([self = shared_from_this(), id = awaiting_,
                               late = std::move(x.deferred_->second)](beast::error_code ec) mutable {
                if (!ec) self->answer(id, std::move(late));
            });
            return;
        }
        send(std::move(x.reply_).value_or(textResponse(500, "no answer")));
    }

    void send(Response r) {
        auto res = std::make_shared<http::response<http::string_body>>();
        // In the request's version: an HTTP/1.0 client that asked to keep
        // the connection is told so (Connection: keep-alive).
        res->version(version_);
        res->result(unsigned(r.status));
        res->set(http::field::content_type, r.type);
        for (const auto& [k, v] : r.headers) res->set(k, v);
        res->body() = std::move(r.body);
        res->keep_alive(keepAlive_);
        res->prepare_payload();
        stream_.expires_after(server_.limits.writeDeadline);
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
            if (ec) return self->close();
            if (self->keepAlive_) return self->awaitRequest();
            self->linger();
        });
    }

    // After an answer that ends the connection: no more sending, and what
    // the client still sends is read and dropped for a moment, so that a
    // reset does not destroy the answer before the client reads it.
    void linger() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        // Set once for all the reads that follow, not for each, so a client that keeps sending
        // cannot stretch it.
        stream_.expires_after(kLinger);
        drain();
    }
    void drain() {
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(16384), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->drained_ += n;
            // Four full reads of 16384 bytes make exactly 64 KiB, so at most a fifth is needed to
            // pass the limit.
            if (ec || self->drained_ > kLingerBytes) return self->close();
            self->drain();
        });
    }

    void startStream(Response head, std::shared_ptr<ClientStream> feed) {
        feed_ = std::move(feed);
        std::string text = "HTTP/1.1 " + std::to_string(head.status) + " " +
                           std::string(http::obsolete_reason(http::status(unsigned(head.status)))) +
                           "\r\nContent-Type: " + head.type + "\r\n";
        for (const auto& [k, v] : head.headers) text += k + ": " + v + "\r\n";
        text += "Connection: close\r\n\r\n";
        sending_ = {Message{std::make_shared<const std::string>(std::move(text))}};
        // The client sends nothing more; reading tells when it goes.
        stream_.expires_never();
        buffer_.clear();
        readStream();
        keepAliveTimer();
        progress_.start();
        watchProgress();
        write({asio::buffer(*sending_.front().data)});
    }

    // This read stays pending while the client is silent and fails when it leaves. Otherwise that
    // would show only at some later write.
    void readStream() {
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->close();
            self->buffer_.clear();
            self->readStream();
        });
    }

    // Runs beside the events: pump() does not restart it, so a comment goes out at each turn
    // unless a write is under way. A line that begins with a colon is ignored by event stream
    // readers.
    void keepAliveTimer() {
        timer_.expires_after(kStreamKeepAlive);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return;
            if (!self->writing_) {
                static const auto comment = std::make_shared<const std::string>(":\n\n");
                self->sending_ = {Message{comment}};
                self->write({asio::buffer(*comment)});
            }
            self->keepAliveTimer();
        });
    }

    // As a WebSocket's: a stream client that takes nothing loses its
    // stream, however much the system's buffer would still take.
    void watchProgress() {
        progressTimer_.expires_after(Progress::every(server_.limits.writeDeadline));
        progressTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return;
            if (!self->progress_.check(self->stream_.socket().native_handle(), self->server_.limits.writeDeadline))
                return self->close();
            self->watchProgress();
        });
    }

    void write(std::vector<asio::const_buffer> buffers) {
        writing_ = true;
        stream_.expires_after(server_.limits.writeDeadline);
        asio::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->progress_.wrote(n);
            self->writing_ = false;
            self->sending_.clear();
            if (ec) return self->close();
            self->pump();
        });
    }

    beast::tcp_stream stream_;
    Server::Impl& server_;
    std::string peer_;
    beast::flat_buffer buffer_{32768};
    std::optional<http::request_parser<http::string_body>> parser_;
    bool keepAlive_ = false, closed_ = false, writing_ = false;
    unsigned version_ = 11;  // of the request answered
    size_t drained_ = 0;
    asio::steady_timer timer_{server_.ioc};
    asio::steady_timer progressTimer_{server_.ioc};  // a stream's
    Progress progress_;
    std::uint64_t requests_ = 0, awaiting_ = 0;
    std::shared_ptr<ClientStream> feed_;
    std::vector<Message> sending_;
};

// ---- answers ----

std::function<void(Response)> Exchange::defer(std::chrono::milliseconds timeout, Response late) {
    deferred_.emplace(timeout, std::move(late));
    // The returned function may outlive the connection and the server, and may be called from
    // another thread. It holds weak pointers, so a late call does nothing, and it posts the answer
    // to the server's thread.
    std::weak_ptr<Session> weak = session_;
    // The id the session gives this request (it counts its requests).
    const std::uint64_t id = session_->requests_ + 1;
    std::weak_ptr<Server::Impl> server = session_->server();
    return [weak, id, server](Response r) {
        const auto s = server.lock();
        if (!s) return;
        asio::post(s->ioc, [weak, id, r = std::move(r)]() mutable {
            if (auto s = weak.lock()) s->answer(id, std::move(r));
        });
    };
}

void Exchange::stream(Response head, std::shared_ptr<ClientStream> feed) {
    reply_ = std::move(head);
    feed_ = std::move(feed);
}

void Exchange::websocket(std::shared_ptr<ClientStream> feed) {
    websocket_ = true;
    feed_ = std::move(feed);
}

// ---- the server ----

void Server::Impl::refuse(tcp::socket socket) {
    // Answered at once, without reading: the socket's buffer takes it.
    static const char answer[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 29\r\n"
        "Connection: close\r\n\r\ntoo many connections at once\n";
    beast::error_code ec;
    // A refused client must not hold up the server's thread. The length in the text, 29, counts
    // the message and its line break and must change with it.
    socket.non_blocking(true, ec);
    socket.write_some(asio::buffer(answer, sizeof answer - 1), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

void Server::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (stopping) return;
        if (ec) {
            // Out of descriptors, say: try again in a moment, not in a loop.
            auto t = std::make_shared<asio::steady_timer>(ioc, 50ms);
            t->async_wait([this, t](beast::error_code) {
                if (!stopping) accept();
            });
            return;
        }
        beast::error_code e;
        const tcp::endpoint peer = socket.remote_endpoint(e);
        std::string address = e ? std::string("?") : clientKey(peer.address());
        // The last slots are kept for clients not yet connected: a few
        // busy addresses cannot lock everyone else out.
        const int held = perAddress[address];
        if (open >= limits.total || held >= limits.perAddress ||
            (held > 0 && open >= limits.total - reservedSlots(limits))) {
            if (perAddress[address] == 0) perAddress.erase(address);
            refuse(std::move(socket));
        } else {
            socket.set_option(tcp::no_delay(true), e);
            ++open;
            ++perAddress[address];
            auto s = std::make_shared<Session>(std::move(socket), *this, std::move(address));
            track(s);
            s->start();
        }
        accept();
    });
}

// Binds and listens at once, so that a failure reaches the caller and port() is known before
// start().
Server::Server(const std::string& host, int port, std::vector<std::string> hosts, Limits limits, Handler handler)
    : impl_(std::make_shared<Impl>()) {
    impl_->limits = limits;
    impl_->handler = std::move(handler);
    impl_->hosts = std::move(hosts);
    const std::string where = host + ":" + std::to_string(port);
    try {
        tcp::resolver resolver(impl_->ioc);
        const auto found =
            resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service | tcp::resolver::passive);
        if (found.empty()) throw HostError("cannot listen on " + where + ": no such address");
        const tcp::endpoint at = found.begin()->endpoint();
        impl_->acceptor.open(at.protocol());
        // Allows a restart on the same port while old connections are still in TIME_WAIT.
        impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
        // Lets a server on "::" take IPv4 clients too.
        if (at.address().is_v6()) impl_->acceptor.set_option(asio::ip::v6_only(false));
        impl_->acceptor.bind(at);
        impl_->acceptor.listen(asio::socket_base::max_listen_connections);
        // With port 0 the system has chosen one by now, and this reads it back.
        impl_->port = impl_->acceptor.local_endpoint().port();
    } catch (const boost::system::system_error&) {
        throw HostError("cannot listen on " + where + " (in use, or not an address of this machine)");
    }
}

Server::~Server() { stop(); }

int Server::port() const { return impl_->port; }

// Writes without going through the server's thread, which reads hosts for each request, so it
// belongs before start(). After the constructor the port the names need is known.
void Server::setHosts(std::vector<std::string> hosts) { impl_->hosts = std::move(hosts); }

void Server::start() {
    if (impl_->thread.joinable()) return;
    // The first accept must be queued before run(), which returns at once when it has no work.
    impl_->accept();
    impl_->thread = std::thread([impl = impl_] { impl->ioc.run(); });
}

// Does nothing when the server is not running, so the destructor may follow an explicit call. It
// joins the server's thread and so must not be called on it, for instance from a handler.
void Server::stop() {
    Impl& s = *impl_;
    if (!s.thread.joinable()) return;
    // The reference to s stays valid because the join below waits until this has run.
    asio::post(s.ioc, [&s] {
        s.stopping = true;
        beast::error_code ec;
        s.acceptor.close(ec);
        for (auto& w : s.streams)
            if (auto p = w.lock()) p->close();
        s.streams.clear();
        s.ioc.stop();
    });
    s.thread.join();
}

void Server::wake() {
    // The plain pointer is enough: the posted work is kept in ioc, which is part of the Impl it
    // points to. Connections that are busy or have no feed ignore the call.
    asio::post(impl_->ioc, [impl = impl_.get()] {
        for (auto& w : impl->streams)
            if (auto p = w.lock()) p->pump();
    });
}

}  // namespace panelhost::web
