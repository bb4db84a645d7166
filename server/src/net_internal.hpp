// Shared pieces of the two network translation units (HTTP and hub socket).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>

#include "app.hpp"
#include "hub.hpp"

namespace orlavex::server::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Shared {
  App& app;
  const Settings& settings;
  asio::strand<asio::io_context::executor_type> appStrand;
};

// Takes over an upgraded connection and runs it as a hub connection.
void startHubSocket(std::shared_ptr<Shared> shared, beast::tcp_stream stream, http::request<http::string_body> request,
                    Hub::Admission who);

}  // namespace orlavex::server::net
