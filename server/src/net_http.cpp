// HTTP: the listener, one session per connection (on its own strand), CORS,
// static files, and handing REST calls that write to the application strand
// (those that only read run on the connection's own thread).
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "cors.hpp"
#include "errors.hpp"
#include "hub_backplane.hpp"
#include "net_internal.hpp"
#include "server.hpp"
#include "sessions.hpp"
#include "song_packs.hpp"
#include "static_files.hpp"
#include "util.hpp"

namespace orlavex::server {

using namespace net;

namespace {

// Request line and headers must arrive within this time (slow senders hold a
// connection slot, nothing more); a body gets longer. A new connection gets
// less: a client connects when it has a request to send, and sockets opened
// and left silent would otherwise hold their slots for long.
constexpr auto kFirstHeaderTimeout = std::chrono::seconds(5);
constexpr auto kHeaderTimeout = std::chrono::seconds(15);
constexpr auto kBodyTimeout = std::chrono::seconds(60);
// An answer is written for as long as the client keeps taking it, however
// slowly; a client that takes nothing for this long is gone.
constexpr auto kStallTimeout = std::chrono::seconds(30);
// Files go out in pieces of this size, read from disk as the socket takes them.
constexpr std::size_t kFilePieceBytes = 64 * 1024;
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
// After refusing a request whose body was not read, what is still arriving is
// read and thrown away for a moment, so the client sees the answer instead of
// a reset connection.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1024 * 1024;
constexpr auto kPingInterval = std::chrono::seconds(10);
// Ended and expired sign-in sessions are deleted this often, the first time
// a while after start (a server restarted often still gets there).
constexpr auto kSessionPurgeInterval = std::chrono::hours(1);
constexpr auto kFirstSessionPurge = std::chrono::minutes(10);
// Accepting again at once after running out of descriptors would spin.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// Password hashes run here, off the application strand. Each argon2id hash
// takes 64 MiB, so the pool stays small.
constexpr std::size_t kPasswordThreads = 2;

HttpRequest headerOnlyRequest(const http::request<http::string_body>& req, bool& ok) {
  HttpRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  for (const auto& field : req) r.headers[toLower(field.name_string())] = std::string(field.value());
  ok = parseTarget(r.target, r.segments, r.query);
  return r;
}

// The client behind trusted reverse proxies: each proxy appends the address
// it saw to X-Forwarded-For, so the last entry not itself a trusted proxy is
// the client. From anyone else the header is ignored (it is easily forged).
std::string clientAddress(const std::string& peer, const std::string* forwardedFor,
                          const std::vector<std::string>& trusted) {
  const auto isTrusted = [&](const std::string& a) { return std::find(trusted.begin(), trusted.end(), a) != trusted.end(); };
  if (!forwardedFor || !isTrusted(peer)) return peer;
  std::string client = peer;
  std::size_t end = forwardedFor->size();
  for (;;) {
    const auto comma = forwardedFor->rfind(',', end == 0 ? 0 : end - 1);
    const std::size_t start = comma == std::string::npos ? 0 : comma + 1;
    const std::string entry = trim(forwardedFor->substr(start, end - start));
    if (entry.empty()) break;
    client = entry;
    if (!isTrusted(entry) || comma == std::string::npos) break;
    end = comma;
  }
  return client;
}

bool isHubPath(const HttpRequest& r) {
  return r.segments.size() == 2 && r.segments[0] == "hubs" && r.segments[1] == "collaboration";
}

void linger(std::shared_ptr<beast::tcp_stream> stream, std::shared_ptr<std::array<char, 16 * 1024>> scratch,
            std::size_t drained) {
  stream->async_read_some(asio::buffer(*scratch), [stream, scratch, drained](beast::error_code ec, std::size_t n) {
    if (ec || drained + n >= kLingerBytes) {
      beast::error_code ignored;
      stream->socket().close(ignored);
      return;
    }
    linger(stream, scratch, drained + n);
  });
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<Shared> shared, ConnectionSlot slot)
      : stream_(std::move(socket)), shared_(std::move(shared)), slot_(std::move(slot)) {}

  void run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
  }

 private:
  void readHeader() {
    unreadBody_ = false;
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The body's limit depends on the route, known once the header is read.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(firstRequest_ ? kFirstHeaderTimeout : kHeaderTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  static bool gone(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
           ec == asio::error::connection_reset || ec == asio::error::operation_aborted;
  }

  void onHeader(beast::error_code ec) {
    if (gone(ec)) return close();
    if (ec == http::error::header_limit)
      return refuse(errorResponse(431, "Request header too large", "The request's header is too large."), nullptr);
    if (ec) return refuse(errorResponse(400, "Invalid request", "The request could not be read."), nullptr);

    const auto& req = parser_->get();
    firstRequest_ = false;
    http11_ = req.version() >= 11;
    bool ok = false;
    auto request = std::make_shared<HttpRequest>(headerOnlyRequest(req, ok));
    request->connection = &memory_;
    beast::error_code peerError;
    const auto peer = stream_.socket().remote_endpoint(peerError);
    // Sign-in throttling counts per client address.
    if (!peerError)
      request->remoteAddress = clientAddress(peer.address().to_string(), request->header("x-forwarded-for"),
                                             shared_->settings.trustedProxies);
    keepAlive_ = req.keep_alive();
    const auto length = parser_->content_length();
    const bool hasBody = parser_->chunked() || (length && *length > 0);
    // A trusted proxy's connection counts against the client it forwards for
    // (the listener counted the proxy itself against nobody).
    if (!peerError && isTrustedProxy(peer.address().to_string()) &&
        !slot_.claim(request->remoteAddress == peer.address().to_string() ? "" : request->remoteAddress))
      return refuse(tooManyFromAddress(), request, !hasBody);
    readOnly_ = false;
    if (!ok) return refuse(errorResponse(400, "Invalid request", "The request address is malformed."), request);

    if (beast::websocket::is_upgrade(req)) {
      if (!isHubPath(*request)) return refuse(errorResponse(404, "Not found", "There is nothing at this address."), request);
      if (hasBody) return refuse(errorResponse(400, "Invalid request", "A WebSocket request has no body."), request);
      return upgrade(request);
    }
    if (request->method == "OPTIONS") {
      auto answer = preflightResponse(shared_->allowedOrigins, *request);
      return hasBody ? refuse(std::move(answer), request) : send(std::move(answer), request, keepAlive_);
    }
    if (isHubPath(*request))
      return refuse(errorResponse(400, "Invalid request", "Connect to the hub with a WebSocket."), request, !hasBody);
    if (!App::handles(*request)) {
      // Static files: nothing to upload.
      if (request->method != "GET" && request->method != "HEAD")
        return refuse(errorResponse(405, "Method not allowed", "This address only serves files."), request, !hasBody);
      if (hasBody) return refuse(errorResponse(413, "Request too large", "Files are read without a body."), request);
      return serveStatic(request);
    }
    const RoutePolicy rule = shared_->app.policyFor(*request);
    readOnly_ = rule.readOnly;
    if (!rule.found) {
      // The application says 404 or 405; it needs no body for that.
      unreadBody_ = hasBody;
      return dispatch(request);
    }
    // Checked here only to spare reading a body for nobody: without one, the
    // application checks the token anyway (once per request is enough).
    if (rule.requiresAuth && hasBody) {
      const std::string token = bearerToken(*request);
      if (token.empty() || !verifiedClaims(shared_->app.context(), token, &memory_))
        return refuse(errorResponse(401, "Unauthorized", token.empty() ? "Please sign in to continue."
                                                                        : "Your session has expired. Please sign in again."),
                      request, !hasBody);
    }
    if (length && *length > rule.maxBodyBytes)
      return refuse(errorResponse(413, "Request too large",
                                  "The request body is larger than the " + std::to_string(rule.maxBodyBytes) +
                                      " bytes this address accepts."),
                    request);
    if (!hasBody) return dispatch(request);
    parser_->body_limit(rule.maxBodyBytes);  // also bounds a chunked body while it is read
    const auto* expect = request->header("expect");
    if (expect && toLower(*expect) == "100-continue") {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream_, asio::buffer(kContinue),
                               [self = shared_from_this(), request](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->readBody(request);
                               });
    }
    readBody(request);
  }

  void readBody(std::shared_ptr<HttpRequest> request) {
    stream_.expires_after(kBodyTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this(), request](beast::error_code ec, std::size_t) {
                       if (gone(ec)) return self->close();
                       if (ec == http::error::body_limit)
                         return self->refuse(errorResponse(413, "Request too large", "The request body is too large."),
                                             request);
                       if (ec) return self->refuse(errorResponse(400, "Invalid request", "The request could not be read."), request);
                       self->dispatch(request);
                     });
  }

  // Hands the request to the application strand; the answer comes back here.
  void dispatch(std::shared_ptr<HttpRequest> request) {
    if (!unreadBody_) request->body = std::move(parser_->get().body());
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto respond = [self = shared_from_this(), request, answered](HttpResponse response) {
      if (answered->exchange(true)) return;  // a handler that failed after answering
      // A read answers on the connection's own strand, so this runs at once
      // instead of queueing; an answer from the application strand is queued.
      asio::dispatch(self->stream_.get_executor(), [self, request, response = std::move(response)]() mutable {
        if (self->unreadBody_) return self->refuse(std::move(response), request);
        self->send(std::move(response), request, self->keepAlive_);
      });
    };
    if (readOnly_) {
      // Reads run here on this connection's own thread, beside the strand's writes.
      try {
        shared_->app.handleRead(*request, respond);
      } catch (const std::exception& e) {
        logFailure("request", &e);
        respond(errorResponse(500, "Server error", "The server could not complete the request. Please try again."));
      }
      return;
    }
    asio::post(shared_->appStrand, [self = shared_from_this(), request, respond] {
      // The answer may come later (after password hashing); `request` lives until then.
      try {
        self->shared_->app.handle(*request, respond);
      } catch (const std::exception& e) {
        logFailure("request", &e);
        respond(errorResponse(500, "Server error", "The server could not complete the request. Please try again."));
      } catch (...) {
        logFailure("request", nullptr);
        respond(errorResponse(500, "Server error", "The server could not complete the request. Please try again."));
      }
    });
  }

  void upgrade(std::shared_ptr<HttpRequest> request) {
    auto pending = std::make_shared<http::request<http::string_body>>(parser_->release());
    asio::post(shared_->appStrand, [self = shared_from_this(), request, pending] {
      HttpResponse refusal;
      std::optional<Hub::Admission> who;
      try {
        who = self->shared_->app.hub().admit(*request, refusal);
      } catch (const std::exception& e) {
        logFailure("hub admission", &e);
        refusal = errorResponse(500, "Server error", "The server could not complete the request. Please try again.");
      }
      asio::post(self->stream_.get_executor(), [self, request, pending, who, refusal = std::move(refusal)]() mutable {
        if (!who) return self->send(std::move(refusal), request, false);
        self->stream_.expires_never();
        startHubSocket(self->shared_, std::move(self->stream_), std::move(*pending), *who, std::move(self->slot_));
      });
    });
  }

  void serveStatic(const std::shared_ptr<HttpRequest>& request) {
    if (isSongPackPath(*request)) {
      const SongPackSource packs{shared_->settings.songPacksDir, shared_->settings.songPackRepo};
      return send(serveSongPack(packs, *request), request, keepAlive_);
    }
    // Published desktop releases (package, signature, manifest) live under
    // /downloads/, from their own folder.
    const bool download = !request->segments.empty() && request->segments.front() == "downloads";
    const auto file = download ? resolveStaticFile(shared_->settings.downloadsDir,
                                                   {request->segments.begin() + 1, request->segments.end()})
                               : resolveStaticFile(shared_->settings.webRoot, request->segments);
    if (!file) return send(errorResponse(404, "Not found", "There is nothing at this address."), request, keepAlive_);
    // Opened once: what is sent is this version of the file, even if a new release replaces it meanwhile.
    const int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
      if (fd >= 0) ::close(fd);
      return send(errorResponse(404, "Not found", "There is nothing at this address."), request, keepAlive_);
    }
    auto owned = std::shared_ptr<int>(new int(fd), [](int* f) {
      ::close(*f);
      delete f;
    });
    const FileVersion version{static_cast<std::uint64_t>(info.st_size),
                              static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    const FilePart part = planFileAnswer(*request, version);
    HttpResponse response;
    response.status = part.status;
    response.contentType = file->contentType;
    if (part.status == 416) {
      response = errorResponse(416, "Range not satisfiable", "The part of the file asked for lies past its end.");
    } else if (part.status != 304) {
      response.knownLength = part.length;
      response.nextPiece = [owned, offset = part.offset, left = part.length](std::string& out) mutable {
        if (left == 0) return false;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kFilePieceBytes));
        out.resize(want);
        const ssize_t n = ::pread(*owned, out.data(), want, static_cast<off_t>(offset));
        if (n <= 0) throw std::runtime_error("a file being sent became shorter");
        out.resize(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
        left -= static_cast<std::uint64_t>(n);
        return left > 0;
      };
    } else {
      response.contentType.clear();
    }
    for (const auto& header : part.headers) response.headers.push_back(header);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // A release's manifest changes in place; everything else keeps its name.
    response.headers.emplace_back("Cache-Control", file->isIndex || download ? "no-cache" : "public, max-age=3600");
    response.headers.emplace_back("Content-Security-Policy", shared_->pagePolicy);
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    send(std::move(response), request, keepAlive_);
  }

  // Answers without reading the body. Unless `reusable` (nothing was announced
  // after the header), the connection ends after the answer.
  void refuse(HttpResponse response, const std::shared_ptr<HttpRequest>& request, bool reusable = false) {
    send(std::move(response), request, reusable && keepAlive_, !reusable);
  }

  // What is being written to the socket: the header, then the body piece by piece.
  struct Outgoing {
    std::string pending;  // bytes not yet taken by the socket (chunk framing included)
    std::size_t taken = 0;
    std::function<bool(std::string&)> next;  // the body's later pieces; empty once none follow
    std::optional<std::uint64_t> bodyLeft;   // with a declared length: the bytes still owed
    bool chunked = false;
    bool keepAlive = false;
    bool drain = false;
  };

  void send(HttpResponse response, const std::shared_ptr<HttpRequest>& request, bool keepAlive, bool drain = false) {
    const bool hasCors = std::any_of(response.headers.begin(), response.headers.end(),
                                     [](const auto& h) { return h.first == "Access-Control-Allow-Origin"; });
    if (request && !hasCors) applyCors(shared_->allowedOrigins, *request, response);  // preflights carry their own
    http::response<http::empty_body> res(static_cast<http::status>(response.status), 11);
    res.set(http::field::server, "orlavex-server");
    if (!response.contentType.empty()) res.set(http::field::content_type, response.contentType);
    for (const auto& [name, value] : response.headers) res.insert(name, value);
    // JSON is never to be read as anything else (a script, a page).
    if (response.contentType.rfind("application/json", 0) == 0 && res.find("X-Content-Type-Options") == res.end())
      res.set("X-Content-Type-Options", "nosniff");
    const bool head = request && request->method == "HEAD";
    const bool bodiless = response.status < 200 || response.status == 204 || response.status == 304;
    const bool streamed = static_cast<bool>(response.nextPiece);
    auto out = std::make_shared<Outgoing>();
    if (!bodiless) {
      if (streamed && !response.knownLength) {
        // Of unknown length: chunked, or for an HTTP/1.0 client the body up to the connection's end.
        out->chunked = http11_;
        if (out->chunked) res.chunked(true);
        else keepAlive = false;
      } else {
        res.content_length(streamed ? *response.knownLength : response.body.size());
      }
    }
    res.keep_alive(keepAlive);
    std::ostringstream header;
    header << res.base();
    out->pending = header.str();
    out->keepAlive = keepAlive;
    out->drain = drain;
    if (!head && !bodiless) {
      if (response.knownLength) out->bodyLeft = *response.knownLength;
      if (!frame(*out, response.body)) return cutShort();
      if (streamed) out->next = std::move(response.nextPiece);
    }
    writeOut(std::move(out));
  }

  // Appends a piece of the body to what is pending; false when it breaks the declared length.
  static bool frame(Outgoing& out, const std::string& piece) {
    if (out.bodyLeft) {
      if (piece.size() > *out.bodyLeft) return false;
      *out.bodyLeft -= piece.size();
    }
    if (piece.empty()) return true;  // an empty chunk would end the body
    if (!out.chunked) {
      out.pending += piece;
      return true;
    }
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out.pending += size;
    out.pending += piece;
    out.pending += "\r\n";
    return true;
  }

  // Writes what is pending, asking for the next piece only once the socket
  // has taken all of it, so one slow client holds one piece at a time.
  void writeOut(std::shared_ptr<Outgoing> out) {
    while (out->taken == out->pending.size()) {
      if (!out->next) return finish(*out);
      out->pending.clear();
      out->taken = 0;
      std::string piece;
      bool more = false;
      try {
        more = out->next(piece);
      } catch (const std::exception& e) {
        logFailure("an answer sent in pieces", &e);
        return cutShort();
      }
      if (!frame(*out, piece)) return cutShort();
      if (!more) {
        out->next = nullptr;
        if (out->bodyLeft && *out->bodyLeft != 0) return cutShort();  // shorter than declared
        if (out->chunked) out->pending += "0\r\n\r\n";
      }
    }
    // Each step only waits for the socket to take some bytes: a slow reader
    // keeps its answer coming, a reader that takes nothing for long is cut.
    stream_.expires_after(kStallTimeout);
    stream_.async_write_some(asio::buffer(out->pending.data() + out->taken, out->pending.size() - out->taken),
                             [self = shared_from_this(), out](beast::error_code ec, std::size_t n) {
                               if (ec) return self->close();
                               out->taken += n;
                               self->writeOut(out);
                             });
  }

  void finish(const Outgoing& out) {
    if (!out.keepAlive) return out.drain ? closeAfterDraining() : close();
    readHeader();
  }

  // Ends the connection mid-answer, so that the client sees a broken answer, not a short one.
  void cutShort() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  bool isTrustedProxy(const std::string& address) const {
    const auto& trusted = shared_->settings.trustedProxies;
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
  }

  static HttpResponse tooManyFromAddress() {
    auto response = errorResponse(429, "Too many connections",
                                  "Too many connections come from your address. Close some and try again.");
    response.headers.emplace_back("Retry-After", "5");
    return response;
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  void closeAfterDraining() {
    close();
    auto stream = std::make_shared<beast::tcp_stream>(std::move(stream_));
    stream->expires_after(kLingerTime);
    linger(stream, std::make_shared<std::array<char, 16 * 1024>>(), 0);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Shared> shared_;
  ConnectionSlot slot_;
  ConnectionMemory memory_;  // lives as long as the connection: one client's requests, one at a time
  bool keepAlive_ = false;
  bool firstRequest_ = true;  // nothing read yet on this connection
  bool http11_ = true;        // the request's version allows a chunked answer
  bool readOnly_ = false;    // the request's route only reads: it skips the application strand
  bool unreadBody_ = false;  // answered without reading the body announced: the connection ends after it
};

std::string refusal(const char* statusLine, const std::string& body) {
  return std::string("HTTP/1.1 ") + statusLine + "\r\nContent-Type: application/json; charset=utf-8\r\n" +
         "X-Content-Type-Options: nosniff\r\nConnection: close\r\nRetry-After: 5\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}
const std::string kBusy = refusal(
    "503 Service Unavailable",
    R"({"title":"Server busy","description":"The server has too many connections. Please try again."})");
const std::string kTooManyFromAddress = refusal(
    "429 Too Many Requests",
    R"({"title":"Too many connections","description":"Too many connections come from your address. Close some and try again."})");

// A short answer written straight away (it fits any socket buffer), then the socket is closed.
void turnAway(tcp::socket socket, const std::string& answer) {
  beast::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(answer), ignored);
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& ioc, tcp::endpoint endpoint, std::shared_ptr<Shared> shared)
      : ioc_(ioc), acceptor_(asio::make_strand(ioc)), backoff_(acceptor_.get_executor()), shared_(std::move(shared)) {
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }
  void run() { accept(); }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  void stop() {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      self->acceptor_.close(ignored);
      self->backoff_.cancel();
    });
  }

 private:
  void accept() {
    acceptor_.async_accept(asio::make_strand(ioc_), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors (or memory): the waiting connection stays queued;
        // try again shortly instead of failing at once in a loop.
        self->backoff_.expires_after(kAcceptBackoff);
        self->backoff_.async_wait([self](beast::error_code waitEc) {
          if (!waitEc) self->accept();
        });
        return;
      }
      self->admit(std::move(socket));
      self->accept();
    });
  }

  void admit(tcp::socket socket) {
    if (shared_->connections.fetch_add(1) >= shared_->settings.maxConnections) {
      shared_->connections.fetch_sub(1);
      return turnAway(std::move(socket), kBusy);
    }
    ConnectionSlot slot(shared_);
    // A trusted proxy speaks for many clients: its connections count against
    // the client each request is forwarded for, once that request is read.
    beast::error_code peerError;
    const auto peer = socket.remote_endpoint(peerError);
    const auto& trusted = shared_->settings.trustedProxies;
    if (!peerError) {
      const std::string address = peer.address().to_string();
      if (std::find(trusted.begin(), trusted.end(), address) == trusted.end() && !slot.claim(address))
        return turnAway(std::move(socket), kTooManyFromAddress);
    }
    std::make_shared<HttpSession>(std::move(socket), shared_, std::move(slot))->run();
  }

  asio::io_context& ioc_;
  tcp::acceptor acceptor_;
  asio::steady_timer backoff_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace

void net::logFailure(const char* where, const std::exception* e) {
  std::cerr << "orlavex-server: " << where << " failed: " << (e ? e->what() : "unknown error") << "\n";
}

struct Server::Impl {
  App app;
  asio::io_context ioc;
  std::shared_ptr<Shared> shared;
  std::shared_ptr<Listener> listener;
  asio::steady_timer pingTimer;
  asio::steady_timer purgeTimer;
  std::vector<std::thread> threads;
  asio::thread_pool passwordPool{kPasswordThreads};
  std::unique_ptr<HubBackplane> backplane;  // set when several processes share the hub
  bool stopped = false;

  explicit Impl(Settings s)
      : app(std::move(s)), ioc(app.context().settings.threads),
        shared(std::make_shared<Shared>(app, app.context().settings, asio::make_strand(ioc))),
        pingTimer(shared->appStrand), purgeTimer(shared->appStrand) {
    app.context().offload = [this](std::function<void()> work, std::function<void()> then) {
      asio::post(passwordPool, [strand = shared->appStrand, work = std::move(work), then = std::move(then)]() mutable {
        work();
        asio::post(strand, std::move(then));
      });
    };
  }

  // On the application strand, like every other write.
  void schedulePurge(std::chrono::steady_clock::duration after) {
    purgeTimer.expires_after(after);
    purgeTimer.async_wait([this](beast::error_code ec) {
      if (ec) return;
      try {
        purgeEndedSessions(app.context().db, nowSeconds());
      } catch (const std::exception& e) {
        logFailure("deleting ended sessions", &e);
      }
      schedulePurge(kSessionPurgeInterval);
    });
  }

  void schedulePing() {
    pingTimer.expires_after(kPingInterval);
    pingTimer.async_wait([this](beast::error_code ec) {
      if (ec) return;
      try {
        app.hub().pingAll();
      } catch (const std::exception& e) {
        logFailure("the hub's keep-alive", &e);
      }
      schedulePing();
    });
  }
};

Server::Server(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Server::~Server() { stop(); }

App& Server::app() { return impl_->app; }

void Server::start() {
  const auto& s = impl_->app.context().settings;
  tcp::resolver resolver(impl_->ioc);
  const auto results = resolver.resolve(s.listenHost, std::to_string(s.listenPort));
  if (results.empty()) throw std::runtime_error("cannot resolve " + s.listenHost);
  impl_->listener = std::make_shared<Listener>(impl_->ioc, results.begin()->endpoint(), impl_->shared);
  const auto& configured = s.allowedOrigins;
  impl_->shared->ownOrigins = ownOrigins(s.listenHost, impl_->listener->port());
  impl_->shared->allowedOrigins = configured;
  impl_->shared->allowedOrigins.insert(impl_->shared->allowedOrigins.end(), impl_->shared->ownOrigins.begin(),
                                       impl_->shared->ownOrigins.end());
  impl_->shared->pagePolicy = pageContentSecurityPolicy(impl_->shared->ownOrigins);
  if (!s.hubBackplane.empty()) {
    RedisAddress address;
    if (!parseRedisUrl(s.hubBackplane, address)) throw std::runtime_error("malformed hub backplane " + s.hubBackplane);
    // Connected before the first request, so that no event of this process is missed by the others.
    impl_->backplane = connectRedisBackplane(address, [strand = impl_->shared->appStrand, &app = impl_->app](std::string message) {
      asio::post(strand, [&app, message = std::move(message)] { app.hub().fromOtherProcess(message); });
    });
    impl_->app.hub().shareWith([backplane = impl_->backplane.get()](const std::string& message) { backplane->publish(message); });
    impl_->app.hub().countConnectionsThrough(connectRedisConnectionCounts(address));
    // The same Redis counts failed sign-ins, so that guesses spread over the processes add up.
    auto& throttle = impl_->app.context().signInThrottle;
    throttle.shareThrough(connectRedisSignInCounts(address, throttle.limits()));
    auto& registrations = impl_->app.context().registrationThrottle;
    registrations.shareThrough(connectRedisSignInCounts(address, registrations.limits(), "orlavex:registration"));
  }
  impl_->listener->run();
  asio::post(impl_->shared->appStrand, [impl = impl_.get()] {
    impl->schedulePing();
    impl->schedulePurge(kFirstSessionPurge);
  });
  for (int i = 0; i < s.threads; ++i)
    impl_->threads.emplace_back([this] {
      // The last line of defence: whatever a handler throws ends that handler
      // (and its connection), never the process.
      for (;;) {
        try {
          impl_->ioc.run();
          return;
        } catch (const std::exception& e) {
          logFailure("a connection", &e);
        } catch (...) {
          logFailure("a connection", nullptr);
        }
      }
    });
}

std::uint16_t Server::port() const { return impl_->listener ? impl_->listener->port() : 0; }

std::string Server::baseUrl() const {
  const auto& host = impl_->app.context().settings.listenHost;
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port());
}

sigset_t Server::blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

// Waits with sigwait rather than a signal set on an io_context: that needs a
// pipe, and a server whose descriptors are all taken by clients could not
// make one and would stop.
void Server::runUntilSignalled(const sigset_t& stopSignals) {
  int signal = 0;
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  stop();
}

void Server::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  if (impl_->listener) impl_->listener->stop();
  impl_->ioc.stop();
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
  // Hashes still queued are dropped with their requests; one under way finishes first.
  impl_->passwordPool.stop();
  impl_->passwordPool.join();
  if (impl_->backplane) impl_->backplane->stop();
}

}  // namespace orlavex::server
