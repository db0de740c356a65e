#include "list_file.h"

namespace wall {

std::string ExtractField(std::string_view line) {
  if (auto gt = line.find('>'); gt != std::string_view::npos) line.remove_prefix(gt + 1);
  if (auto lt = line.find('<'); lt != std::string_view::npos) line = line.substr(0, lt);
  return std::string(line);
}

std::string DropControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b != 127) out.push_back(c);
  }
  return out;
}

bool ListReader::AtEnd() { return in_.peek() == std::char_traits<char>::eof(); }

std::string ListReader::ReadLine() {
  std::string line;
  int c;
  bool cut = false;
  // Straight from the stream's buffer: get() builds a sentry per character,
  // which made reading a long list cost more than showing it. The stream
  // ends up in the state get() would leave.
  std::streambuf* buffer = in_.good() ? in_.rdbuf() : nullptr;
  for (;;) {
    c = std::char_traits<char>::eof();
    bool broken = false;
    try {
      if (buffer) c = buffer->sbumpc();
    } catch (...) {
      broken = true;  // a file that cannot be read (get() sets badbit for it)
    }
    if (broken) {
      in_.setstate(std::ios::badbit | std::ios::failbit);
      break;
    }
    if (c == std::char_traits<char>::eof()) {
      in_.setstate(buffer ? std::ios::eofbit | std::ios::failbit : std::ios::failbit);
      break;
    }
    if (c == '\n') break;
    if (line.size() < kTextMax + 1) {
      line.push_back(static_cast<char>(c));
    } else {
      cut = true;
    }
  }
  if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kTextMax) line.resize(kTextMax);
  return line;
}

void ListReader::SkipPreamble() {
  ReadLine();
  ReadLine();
}

bool ListReader::Next(OneLiner& entry) {
  if (AtEnd()) return false;
  ReadLine();
  ReadLine();
  entry.text = DropControlCharacters(ExtractField(ReadLine()));
  entry.alias = DropControlCharacters(ExtractField(ReadLine()));
  entry.bbsName = DropControlCharacters(ExtractField(ReadLine()));
  ReadLine();
  ReadLine();
  return true;
}

}  // namespace wall
