// HTTP: the listener, one session per connection (on its own strand), CORS,
// static files, and handing REST calls to the application strand.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "cors.hpp"
#include "errors.hpp"
#include "net_internal.hpp"
#include "server.hpp"
#include "static_files.hpp"
#include "util.hpp"

namespace orlavex::server {

using namespace net;

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(60);
constexpr auto kPingInterval = std::chrono::seconds(10);
// Password hashes run here, off the application strand. Each argon2id hash
// takes 64 MiB, so the pool stays small.
constexpr std::size_t kPasswordThreads = 2;

HttpRequest toHttpRequest(const http::request<http::string_body>& req, bool& ok) {
  HttpRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  for (const auto& field : req) r.headers[toLower(field.name_string())] = std::string(field.value());
  r.body = req.body();
  ok = parseTarget(r.target, r.segments, r.query);
  return r;
}

bool isHubPath(const HttpRequest& r) {
  return r.segments.size() == 2 && r.segments[0] == "hubs" && r.segments[1] == "collaboration";
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {}

  void run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readRequest(); });
  }

 private:
  void readRequest() {
    parser_.emplace();
    parser_->body_limit(shared_->settings.maxBodyBytes);
    parser_->header_limit(32 * 1024);
    stream_.expires_after(kReadTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      return close();
    }
    if (ec == http::error::body_limit) {
      return send(errorResponse(400, "Invalid request", "The request body is too large."), nullptr, false);
    }
    if (ec) return send(errorResponse(400, "Invalid request", "The request could not be read."), nullptr, false);

    auto req = parser_->release();
    bool ok = false;
    auto request = std::make_shared<HttpRequest>(toHttpRequest(req, ok));
    beast::error_code peerError;
    const auto peer = stream_.socket().remote_endpoint(peerError);
    if (!peerError) request->remoteAddress = peer.address().to_string();  // sign-in throttling counts per address
    keepAlive_ = req.keep_alive();
    if (!ok) return send(errorResponse(400, "Invalid request", "The request address is malformed."), request, false);

    if (beast::websocket::is_upgrade(req)) {
      if (!isHubPath(*request)) return send(errorResponse(404, "Not found", "There is nothing at this address."), request, false);
      return upgrade(std::move(req), request);
    }
    if (request->method == "OPTIONS") return send(preflightResponse(shared_->settings, *request), request, keepAlive_);
    if (App::handles(*request)) {
      asio::post(shared_->appStrand, [self = shared_from_this(), request] {
        // The answer may come later (after password hashing); `request` lives until then.
        self->shared_->app.handle(*request, [self, request](HttpResponse response) {
          asio::post(self->stream_.get_executor(), [self, request, response = std::move(response)]() mutable {
            self->send(std::move(response), request, self->keepAlive_);
          });
        });
      });
      return;
    }
    if (isHubPath(*request))
      return send(errorResponse(400, "Invalid request", "Connect to the hub with a WebSocket."), request, keepAlive_);
    serveStatic(request);
  }

  void upgrade(http::request<http::string_body> req, std::shared_ptr<HttpRequest> request) {
    auto pending = std::make_shared<http::request<http::string_body>>(std::move(req));
    asio::post(shared_->appStrand, [self = shared_from_this(), request, pending] {
      HttpResponse refusal;
      auto who = self->shared_->app.hub().admit(*request, refusal);
      asio::post(self->stream_.get_executor(), [self, request, pending, who, refusal = std::move(refusal)]() mutable {
        if (!who) return self->send(std::move(refusal), request, false);
        self->stream_.expires_never();
        startHubSocket(self->shared_, std::move(self->stream_), std::move(*pending), *who);
      });
    });
  }

  void serveStatic(const std::shared_ptr<HttpRequest>& request) {
    if (request->method != "GET" && request->method != "HEAD")
      return send(errorResponse(405, "Method not allowed", "This address only serves files."), request, keepAlive_);
    const auto file = resolveStaticFile(shared_->settings.webRoot, request->segments);
    if (!file) return send(errorResponse(404, "Not found", "There is nothing at this address."), request, keepAlive_);
    std::ifstream in(file->path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    HttpResponse response;
    response.contentType = file->contentType;
    response.body = content.str();
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Cache-Control", file->isIndex ? "no-cache" : "public, max-age=3600");
    send(std::move(response), request, keepAlive_);
  }

  void send(HttpResponse response, const std::shared_ptr<HttpRequest>& request, bool keepAlive) {
    const bool hasCors = std::any_of(response.headers.begin(), response.headers.end(),
                                     [](const auto& h) { return h.first == "Access-Control-Allow-Origin"; });
    if (request && !hasCors) applyCors(shared_->settings, *request, response);  // preflights carry their own
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status), 11);
    res->set(http::field::server, "orlavex-server");
    if (!response.contentType.empty()) res->set(http::field::content_type, response.contentType);
    for (const auto& [name, value] : response.headers) res->insert(name, value);
    const bool head = request && request->method == "HEAD";
    res->body() = head ? std::string() : std::move(response.body);
    res->keep_alive(keepAlive);
    res->prepare_payload();
    if (head) res->content_length(response.body.size());
    http::async_write(stream_, *res, [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
      if (ec || !keepAlive) return self->close();
      self->readRequest();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Shared> shared_;
  bool keepAlive_ = false;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& ioc, tcp::endpoint endpoint, std::shared_ptr<Shared> shared)
      : ioc_(ioc), acceptor_(asio::make_strand(ioc)), shared_(std::move(shared)) {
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
    });
  }

 private:
  void accept() {
    acceptor_.async_accept(asio::make_strand(ioc_), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
      if (!ec) std::make_shared<HttpSession>(std::move(socket), self->shared_)->run();
      self->accept();
    });
  }

  asio::io_context& ioc_;
  tcp::acceptor acceptor_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace

struct Server::Impl {
  App app;
  asio::io_context ioc;
  std::shared_ptr<Shared> shared;
  std::shared_ptr<Listener> listener;
  asio::steady_timer pingTimer;
  std::vector<std::thread> threads;
  asio::thread_pool passwordPool{kPasswordThreads};
  bool stopped = false;

  explicit Impl(Settings s)
      : app(std::move(s)), ioc(app.context().settings.threads),
        shared(std::make_shared<Shared>(Shared{app, app.context().settings, asio::make_strand(ioc)})),
        pingTimer(shared->appStrand) {
    app.context().offload = [this](std::function<void()> work, std::function<void()> then) {
      asio::post(passwordPool, [strand = shared->appStrand, work = std::move(work), then = std::move(then)]() mutable {
        work();
        asio::post(strand, std::move(then));
      });
    };
  }

  void schedulePing() {
    pingTimer.expires_after(kPingInterval);
    pingTimer.async_wait([this](beast::error_code ec) {
      if (ec) return;
      app.hub().pingAll();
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
  impl_->listener->run();
  asio::post(impl_->shared->appStrand, [impl = impl_.get()] { impl->schedulePing(); });
  for (int i = 0; i < s.threads; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

std::uint16_t Server::port() const { return impl_->listener ? impl_->listener->port() : 0; }

std::string Server::baseUrl() const {
  const auto& host = impl_->app.context().settings.listenHost;
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port());
}

void Server::runUntilSignalled() {
  asio::io_context waiter;
  asio::signal_set signals(waiter, SIGINT, SIGTERM);
  signals.async_wait([](beast::error_code, int) {});
  waiter.run();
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
}

}  // namespace orlavex::server
