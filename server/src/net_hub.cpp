// The hub's WebSocket connections: one object per socket on its own strand,
// with a write queue (one write at a time). Received text goes to the hub on
// the application strand; the hub's frames come back through the queue.
#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>

#include "net_internal.hpp"

namespace orlavex::server::net {

namespace websocket = beast::websocket;

namespace {

class HubSocket : public std::enable_shared_from_this<HubSocket> {
 public:
  HubSocket(std::shared_ptr<Shared> shared, beast::tcp_stream stream, Hub::Admission who)
      : ws_(std::move(stream)), shared_(std::move(shared)), who_(std::move(who)) {}

  void start(http::request<http::string_body> request) {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(30);
    // Clients ping every 15 s; a connection silent for 40 s is gone.
    timeouts.idle_timeout = std::chrono::seconds(40);
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(64 * 1024);
    ws_.text(true);
    auto req = std::make_shared<http::request<http::string_body>>(std::move(request));
    ws_.async_accept(*req, [self = shared_from_this(), req](beast::error_code ec) {
      if (ec) return;
      self->attach();
    });
  }

 private:
  void attach() {
    std::weak_ptr<HubSocket> weak = weak_from_this();
    auto send = [weak](std::string frame) {
      if (auto self = weak.lock())
        asio::post(self->ws_.get_executor(), [self, frame = std::move(frame)]() mutable { self->queue(std::move(frame)); });
    };
    auto close = [weak] {
      if (auto self = weak.lock()) asio::post(self->ws_.get_executor(), [self] { self->requestClose(); });
    };
    asio::post(shared_->appStrand, [self = shared_from_this(), send, close] {
      const auto id = self->shared_->app.hub().attach(self->who_, send, close);
      asio::post(self->ws_.get_executor(), [self, id] {
        self->id_ = id;
        self->read();
      });
    });
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      auto text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      asio::post(self->shared_->appStrand,
                 [self, text = std::move(text)] { self->shared_->app.hub().receive(self->id_, text); });
      self->read();
    });
  }

  void queue(std::string frame) {
    if (closing_ || finished_) return;
    outbox_.push_back(std::move(frame));
    if (outbox_.size() == 1) write();
  }

  void write() {
    ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;  // the pending read reports the failure
      self->outbox_.pop_front();
      if (!self->outbox_.empty()) self->write();
      else if (self->closeRequested_) self->startClose();
    });
  }

  void requestClose() {
    closeRequested_ = true;
    if (outbox_.empty()) startClose();
  }

  void startClose() {
    if (closing_ || finished_) return;
    closing_ = true;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    const auto id = id_;
    asio::post(shared_->appStrand, [shared = shared_, id] { shared->app.hub().detach(id); });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Shared> shared_;
  Hub::Admission who_;
  std::uint64_t id_ = 0;
  std::deque<std::string> outbox_;
  bool closeRequested_ = false;
  bool closing_ = false;
  bool finished_ = false;
};

}  // namespace

void startHubSocket(std::shared_ptr<Shared> shared, beast::tcp_stream stream, http::request<http::string_body> request,
                    Hub::Admission who) {
  std::make_shared<HubSocket>(std::move(shared), std::move(stream), std::move(who))->start(std::move(request));
}

}  // namespace orlavex::server::net
