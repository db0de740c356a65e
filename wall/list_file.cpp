#include "list_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace wall {

std::string_view ExtractField(std::string_view line) {
  if (auto gt = line.find('>'); gt != std::string_view::npos) line.remove_prefix(gt + 1);
  if (auto lt = line.find('<'); lt != std::string_view::npos) line = line.substr(0, lt);
  return line;
}

namespace {

// The code point of a numeric reference's digits ("233", "xE9"), or -1 when
// they are not one. Long runs of digits saturate instead of overflowing.
long CodePoint(std::string_view digits) {
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return -1;
  long value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * base + d;
    if (value > 0x10FFFF) value = 0x110000;  // out of range whatever follows
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  return value;
}

}  // namespace

std::string DecodeReferences(std::string_view text, NarrowFn narrow) {
  // The longest reference worth reading: "&#x10FFFF;" with a few leading
  // zeros; anything longer is left as it is.
  constexpr std::size_t kLongest = 16;
  static constexpr struct {
    std::string_view name;
    char byte;
  } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    const std::size_t semi = text.substr(i, kLongest).find(';');
    if (semi == std::string_view::npos) {
      out.push_back('&');
      continue;
    }
    const std::string_view name = text.substr(i, semi);
    bool decoded = false;
    if (!name.empty() && name[0] == '#') {
      if (long cp = CodePoint(name.substr(1)); cp > 0) {
        int byte = cp < 128 ? static_cast<int>(cp) : (narrow ? narrow(static_cast<char32_t>(cp)) : -1);
        out.push_back(byte >= 0 && byte < 256 ? static_cast<char>(byte) : '?');
        decoded = true;
      }
    } else {
      for (const auto& e : kEntities) {
        if (name == e.name) {
          out.push_back(e.byte);
          decoded = true;
          break;
        }
      }
    }
    if (decoded) {
      i += semi + 1;
    } else {
      out.push_back('&');
    }
  }
  return out;
}

bool ListReader::AtEnd() { return in_.peek() == std::char_traits<char>::eof(); }

std::string ListReader::ReadLine() { return std::string(ReadLineView()); }

std::string_view ListReader::ReadLineView() {
  if (!in_.good()) {
    in_.setstate(std::ios::failbit);
    return {};
  }
  // One character more than is kept, so that a CR right before the LF can
  // be told from the 256th character of a longer line. getline works on the
  // stream's buffer a block at a time, not a character at a time.
  const std::size_t room = options_.lineMax + 1;
  if (buffer_.size() < room + 1) buffer_.resize(room + 1);
  in_.getline(buffer_.data(), static_cast<std::streamsize>(room + 1), '\n');
  std::size_t got = static_cast<std::size_t>(in_.gcount());
  bool cut = false;
  if (in_.bad()) {
    got = 0;  // a file that cannot be read
  } else if (in_.eof()) {
    in_.setstate(std::ios::failbit);  // the last line had no line end
  } else if (in_.fail()) {
    cut = true;  // room characters and no line end yet: skip the rest of the line
    in_.clear();
    SkipLine();
  } else {
    --got;  // the LF
  }
  std::string_view line(buffer_.data(), got);
  if (!cut && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > options_.lineMax) line = line.substr(0, options_.lineMax);
  return line;
}

void ListReader::SkipLine() {
  if (!in_.good()) return;
  in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  if (in_.eof()) in_.setstate(std::ios::failbit);  // as ReadLine leaves it
}

void ListReader::SkipPreamble() {
  SkipLine();
  SkipLine();
}

std::uint64_t EntryStartFinder::Start(std::uint64_t size) const {
  const std::size_t ring = starts_.size();
  std::size_t entries = found_;
  if (entries > 0 && starts_[(entries - 1) % ring] >= size) --entries;  // starts nothing
  if (entries == 0) return size;
  const std::size_t keep = ring - 1;
  return starts_[(entries > keep ? entries - keep : 0) % ring];
}

std::size_t ListReader::SkipToLastEntries(std::size_t keep) {
  if (keep == 0) keep = 1;
  const std::streamoff base = in_.good() ? static_cast<std::streamoff>(in_.tellg()) : -1;
  if (base < 0) {
    in_.setstate(std::ios::failbit);
    return 0;
  }
  // Entry n starts on line 2 + 7n. The starts of the last `keep` entries
  // are kept in a ring; a start at the very end of the data starts nothing.
  std::vector<std::streamoff> starts(keep);
  std::size_t entries = 0;
  auto begins = [&](std::streamoff start) { starts[entries++ % keep] = start; };
  std::size_t line = 0;        // line ends seen so far
  std::streamoff pending = -1;  // a start at the end of a block, not yet known to hold a byte
  std::streamoff at = base;
  std::vector<char> block(1 << 16);
  std::streambuf* buffer = in_.rdbuf();
  for (;;) {
    std::streamsize got = 0;
    try {
      got = buffer->sgetn(block.data(), static_cast<std::streamsize>(block.size()));
    } catch (...) {
      in_.setstate(std::ios::badbit | std::ios::failbit);
      return 0;
    }
    if (got <= 0) break;
    if (pending >= 0) begins(pending);
    pending = -1;
    const char* p = block.data();
    const char* end = p + got;
    while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
      ++line;
      p = lf + 1;
      if (line >= 2 && (line - 2) % 7 == 0) {
        const std::streamoff start = at + (p - block.data());
        if (p < end) {
          begins(start);
        } else {
          pending = start;
        }
      }
    }
    at += got;
  }
  in_.clear();
  if (entries == 0) {
    in_.seekg(at);
  } else {
    in_.seekg(starts[(entries > keep ? entries - keep : 0) % keep]);
  }
  return entries;
}

void ListReader::Field(std::string_view line, std::string& field) const {
  // Each step copies only when it changes something.
  line = ExtractField(line);
  std::string decoded;
  if (options_.narrow && line.find('&') != std::string_view::npos) {
    decoded = DecodeReferences(line, options_.narrow);
    line = decoded;
  }
  const bool controls = std::any_of(line.begin(), line.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 32 || b == 127;
  });
  if (controls) {
    field = DropControlCharacters(line);
  } else {
    field.assign(line);  // into the entry's own storage, reused entry after entry
  }
  if (field.size() > kFieldMax) field.resize(kFieldMax);
}

bool ListReader::Next(OneLiner& entry) {
  if (AtEnd()) return false;
  SkipLine();
  SkipLine();
  Field(ReadLineView(), entry.text);
  Field(ReadLineView(), entry.alias);
  Field(ReadLineView(), entry.bbsName);
  SkipLine();
  SkipLine();
  return true;
}

}  // namespace wall
