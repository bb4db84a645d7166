#include "list_answers.hpp"

#include <memory>

namespace orlavex::server {

namespace {

struct ListStream {
  explicit ListStream(ListReader r) : reader(std::move(r)) {}
  ListReader reader;
  std::string piece;
  JsonWriter writer{piece};  // keeps its place (the comma before the next element) between pieces

  // Fills `piece`; false once the closing bracket is in it.
  bool fill() {
    const bool more = reader(writer, piece);
    if (!more) writer.endArray();
    return more;
  }
};

}  // namespace

HttpResponse streamedList(Database& db, ListReader reader) {
  auto stream = std::make_shared<ListStream>(std::move(reader));
  stream->writer.beginArray();
  HttpResponse response;
  const bool more = stream->fill();
  response.body.swap(stream->piece);
  if (!more) return response;
  response.nextPiece = [stream, &db](std::string& out) {
    bool more = false;
    {
      // Outside the handler now: this piece borrows readers of its own, only while it is read.
      ReadScope readers{&db};
      more = stream->fill();
    }
    out.append(stream->piece);
    stream->piece.clear();
    return more;
  };
  return response;
}

std::string wholeList(const ListReader& reader) {
  std::string out;
  JsonWriter w(out);
  w.beginArray();
  while (reader(w, out)) {
  }
  w.endArray();
  return out;
}

}  // namespace orlavex::server
