// The hub's WebSocket connections: one object per socket on its own strand,
// with a write queue (one write at a time). Received text goes to the hub on
// the application strand, and the next message is read only once the hub has
// taken it, so a client that sends fast cannot pile work up. The hub's frames
// come back through the queue, which is bounded: a client that stops reading
// is dropped rather than buffered for.
#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>

#include "net_internal.hpp"

namespace orlavex::server::net {

namespace websocket = beast::websocket;

namespace {

constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;
constexpr std::size_t kMaxQueuedFrames = 1000;

class HubSocket : public std::enable_shared_from_this<HubSocket> {
 public:
  HubSocket(std::shared_ptr<Shared> shared, beast::tcp_stream stream, Hub::Admission who, ConnectionSlot slot)
      : ws_(std::move(stream)), shared_(std::move(shared)), who_(std::move(who)), slot_(std::move(slot)) {}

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
      std::uint64_t id = 0;
      try {
        id = self->shared_->app.hub().attach(self->who_, send, close);
      } catch (const std::exception& e) {
        logFailure("hub connection", &e);
      }
      asio::post(self->ws_.get_executor(), [self, id] {
        if (id == 0) return self->drop();  // over the user's connection limit, or attaching failed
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
      asio::post(self->shared_->appStrand, [self, text = std::move(text)] {
        self->shared_->app.hub().receive(self->id_, text);
        asio::post(self->ws_.get_executor(), [self] { self->read(); });
      });
    });
  }

  void queue(std::string frame) {
    if (closing_ || finished_ || dropped_) return;
    if (outbox_.size() >= kMaxQueuedFrames || queuedBytes_ + frame.size() > kMaxQueuedBytes) return drop();
    queuedBytes_ += frame.size();
    outbox_.push_back(std::move(frame));
    if (outbox_.size() == 1) write();
  }

  // Ends the connection at once, without a closing handshake (which would
  // wait behind the unread frames). The pending read then fails and detaches.
  void drop() {
    if (finished_ || dropped_) return;
    dropped_ = true;  // the queue is left alone: a write may still hold its front
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  void write() {
    ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || self->dropped_) return;  // the pending read reports the failure
      self->queuedBytes_ -= self->outbox_.front().size();
      self->outbox_.pop_front();
      if (!self->outbox_.empty()) self->write();
      else if (self->closeRequested_) self->startClose();
    });
  }

  void requestClose() {
    if (dropped_) return;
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
    if (id == 0) return;
    asio::post(shared_->appStrand, [shared = shared_, id] {
      try {
        shared->app.hub().detach(id);
      } catch (const std::exception& e) {
        logFailure("hub disconnection", &e);
      }
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Shared> shared_;
  Hub::Admission who_;
  ConnectionSlot slot_;
  std::uint64_t id_ = 0;
  std::deque<std::string> outbox_;
  std::size_t queuedBytes_ = 0;
  bool dropped_ = false;
  bool closeRequested_ = false;
  bool closing_ = false;
  bool finished_ = false;
};

}  // namespace

void startHubSocket(std::shared_ptr<Shared> shared, beast::tcp_stream stream, http::request<http::string_body> request,
                    Hub::Admission who, ConnectionSlot slot) {
  std::make_shared<HubSocket>(std::move(shared), std::move(stream), std::move(who), std::move(slot))
      ->start(std::move(request));
}

}  // namespace orlavex::server::net
