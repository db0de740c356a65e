// The drop files a BBS leaves for a door: one row of the table below for
// each kind, with its file name, how its lines map to the caller's fields,
// how the door host writes it, and how each kit's set-up names it. The kits
// turn the fields into their own session record, each by its own rules for
// numbers, names and lengths; what differs between them and is the kind's
// own (the DOS kit's reading of a few layouts) is data in the row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wall {

// The caller's fields a drop file can hold, by the shape of their text.
enum class DropField {
  CommType,       // 1 serial, 2 telnet socket
  CommHandle,     // a descriptor or port handle, as a number
  ComPort,        // "COM1:" or "COM1"; COM0 or no digit is a local caller
  Rate,           // the caller's connection rate, as a number
  RateWords,      // "38400 BAUD,N,8,1", or LOCAL
  LockedRate,     // the rate between computer and modem, as a number
  Node,
  UserName,       // the name the caller goes by
  FirstName,      // the name in two lines
  LastName,
  RealName,
  Handle,         // an alias that, when given, replaces UserName
  Location,
  Phone,
  Security,
  Minutes,        // minutes left
  Graphics,       // GR for ANSI, RIP, or NG
  EmulationCode,  // 0 plain text, 1 ANSI, 2 RIP
  UserRecord,
  BirthDate,
  BbsSoftware,
  Count,
};

// The fields of one drop file. A field of the layout that the file ended
// before is in the layout without a text: one kit reads it as empty, the
// other leaves its default.
class DropFileFields {
 public:
  bool InLayout(DropField f) const { return inLayout_[Index(f)]; }
  // The field's text, when the file reached it.
  const std::optional<std::string>& Text(DropField f) const { return text_[Index(f)]; }
  void Set(DropField f, std::string text) {
    inLayout_[Index(f)] = true;
    text_[Index(f)] = std::move(text);
  }
  // In the layout, past the end of the file.
  void SetMissing(DropField f) { inLayout_[Index(f)] = true; }

 private:
  static size_t Index(DropField f) { return static_cast<size_t>(f); }
  std::array<bool, static_cast<size_t>(DropField::Count)> inLayout_{};
  std::array<std::optional<std::string>, static_cast<size_t>(DropField::Count)> text_;
};

// What the door host knows of a caller when it writes a drop file.
struct DropFileCaller {
  int commType = 2;       // 1 serial, 2 telnet socket
  int handle = -1;        // the descriptor the door inherits
  int32_t rate = 115200;  // connection rate
  std::string bbsSoftware = "chalkhost";
  int32_t userRecord = 1;
  std::string realName = "Guest Caller";
  std::string alias = "Guest";
  int32_t security = 10;
  int32_t minutesLeft = 60;
  int emulation = 1;  // ANSI
  int node = 1;
};

// How the DOS kit reads a kind, where it reads it differently from its
// others.
struct DosReading {
  std::string_view setupName;  // the kind on line 3 of its set-up file; empty when it does not read it
  bool portRunsOn = false;     // digits after "COMn:" belong to the port number
  bool numbersPadded = false;  // a number may have one leading and any trailing blanks
  int32_t minutesMost = 0;     // the most minutes taken from the file; 0 for no limit
};

struct DropFileFormat {
  std::string_view name;  // the kind's own name, with n for the node: "DORINFOn.DEF"
  // The file's name for a node, as the host writes it; doors look it up
  // without regard to case.
  std::string (*fileName)(int node);
  // The name the Win32 kit looks for when the node's own is missing; empty for none.
  std::string_view fallbackName;
  DropFileFields (*read)(const std::vector<std::string>& lines);
  // The file's text, each line ended by CR LF; null for a kind the host
  // does not write.
  std::string (*write)(const DropFileCaller& caller);
  // The BBS hands the door an open connection (a comm type and a handle)
  // rather than naming a port; the rate locks at the connection's rate.
  bool handsOverConnection;
  int win32Type;  // the kind on line 1 of the Win32 kit's configuration; 0 when it does not read it
  DosReading dos;
};

// Every kind, in the order the DOS kit lists its kinds.
std::span<const DropFileFormat> DropFileFormats();

// The kind the Win32 kit's configuration line names, or null.
const DropFileFormat* DropFileFormatOfWin32Type(int type);
// The kind line 3 of the DOS kit's set-up names (upper case), or null.
const DropFileFormat* DropFileFormatOfDosName(std::string_view name);

// The kind of that name, as in DropFileFormat::name (exactly), or null.
const DropFileFormat* DropFileFormatNamed(std::string_view name);

}  // namespace wall
