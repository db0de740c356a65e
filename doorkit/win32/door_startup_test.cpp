/*
 * Checks the path from program start to an open transport. The parser tests hand lines straight to
 * one drop file format and compare the session it fills. The StartupTest cases write a
 * configuration and a drop file into a temporary directory, run DoorStartup, then compare the exit
 * code, the screen, the global Session and the recorded port calls. A result of -1 means that
 * startup returned without ending the program. Session, testPort and createdKind are shared
 * between runs, so a test that repeats a run must reset whatever it compares.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit_test_fixture.h"
#include "platform/files.h"
#include "platform/socket.h"

namespace {

namespace fs = std::filesystem;

// Each kind the kit reads, by its number on the configuration's first line.
template <int Type>
void Parse(const std::vector<std::string>& lines, DoorSession& s) {
  // The looked-up format is dereferenced unchecked, so Type must be a number that has one; 1 to 4
  // are used below.
  DoorParseDropFile(*wall::DropFileFormatOfWin32Type(Type), lines, s);
}
// Being plain function pointers, these can be called directly and also stored in the parse column
// of a case table.
constexpr auto DoorParseVivid = Parse<1>;
constexpr auto DoorParseDorinfo = Parse<2>;
constexpr auto DoorParseDoorSys = Parse<3>;
constexpr auto DoorParseDoor32 = Parse<4>;

// The port factory installed in SetUp captures nothing, so it reaches the running test's port
// through this pointer.
CapturingPort* testPort = nullptr;
// Kind passed to the last port creation, or -1 if none was asked for. Startup does not reset it,
// so tests with several runs do so themselves.
int createdKind = -1;

// Gives each test its own directory as current directory and a capturing port in place of a real
// one. Tests write their files first, then call Startup, then look at Session, port and the
// console.
class StartupTest : public KitTest {
 protected:
  void SetUp() override {
    DoorKitInit({});
    KitTest::SetUp();
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/kit_startup_XXXXXX";
    dir = mkdtemp(pattern);
    fs::current_path(dir);
    testPort = &port;
    createdKind = -1;
    // Records the requested kind before installing the port. A test can thus tell "no transport
    // wanted" (-1) from one that was created.
    DoorCreatePort = [](int32_t kind) {
      createdKind = kind;
      testPort->Install(kind);
    };
    Session.ConfigFileName = "chalkw.cfg";
  }
  // Puts the real factory back and leaves the temporary directory before deleting it, so the
  // process is not left standing in a removed directory.
  void TearDown() override {
    DoorCreatePort = CommCreate;
    fs::current_path("/");
    fs::remove_all(dir);
  }

  // The name may contain subdirectories, which are created first. The temporary stream closes at
  // the end of its statement, so the content is on disk before startup reads it.
  void Write(const std::string& name, const std::string& content) {
    fs::create_directories(fs::path(dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << content;
  }
  void Config(const std::string& type, const std::string& path = "") {
    Write("chalkw.cfg", type + "\n" + path + "\nThe Sysop\nSome BBS\nline5\n");
  }
  // DoorStartup as a program runs it: DoorKitInit first, with the parameters.
  int Startup(const std::vector<std::string>& params) {
    DoorKitInit(params);
    // Directory and configuration name are set after DoorKitInit, so the run starts from the
    // test's files whatever that call left there. The console is cleared so that Screen shows this
    // run alone.
    fs::current_path(dir);
    Session.ConfigFileName = "chalkw.cfg";
    console().Reset();
    return Run([] { DoorStartup(); });
  }
  // Rows are separated by a newline, so a search here fails for text that crosses a row edge; use
  // ScreenRunTogether for that.
  std::string Screen() {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += console().RowText(r) + "\n";
    return all;
  }
  // The rows run together, so a line that wrapped past column 80 (a long
  // program path) reads whole.
  std::string ScreenRunTogether() {
    std::string all;
    for (int r = 1; r <= 25; ++r) {
      std::string row = console().RowText(r);
      // Padding keeps the columns: row r starts at offset (r - 1) * 80, and text that wraps at
      // column 80 continues directly.
      row.resize(80, ' ');
      all += row;
    }
    return all;
  }

  fs::path dir;
};

std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

// Blanks are accepted before the number but not after it: "  45" is 45 and "45 " is 0. A value
// beyond 32 bits also becomes 0 and is not clamped.
TEST(DoorNumberTest, WholeNumbersOnly) {
  struct Case {
    const char* text;
    int32_t value;
  };
  for (const Case& c : {Case{"45", 45}, Case{"  45", 45}, Case{"45 ", 0}, Case{"4x", 0}, Case{"", 0},
                        Case{"   ", 0}, Case{"-3", -3}, Case{"+7", 7}, Case{"99999999999", 0},
                        Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN}, Case{"COM1", 0}}) {
    EXPECT_EQ(DoorNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(CommandLineTest, Switches) {
  struct Case {
    std::vector<std::string> params;
    uint8_t node;
    bool local;
  };
  // /NOADD stands for node 1, not for a node called "OADD", and the later switch wins: "/NOADD
  // /N3" gives 3, "/N3 /NOADD" gives 1. A missing or zero node number also gives 1.
  for (const Case& c : {Case{{"/N3"}, 3, false}, Case{{"-n2"}, 2, false}, Case{{"/NOADD"}, 1, false},
                        Case{{"/NOADD", "/N3"}, 3, false}, Case{{"/N3", "/NOADD"}, 1, false},
                        Case{{"/N0"}, 1, false}, Case{{"/N"}, 1, false}, Case{{"/l"}, 1, true},
                        Case{{"/B57600", "X", "/N4"}, 4, false}}) {
    Session = DoorSession{};
    DoorParseCommandLine(c.params);
    EXPECT_EQ(Session.Node, c.node) << c.params[0];
    EXPECT_EQ(Session.LocalSwitch, c.local) << c.params[0];
    // Parsing only notes the wish in LocalSwitch; LocalMode is still false at this point.
    EXPECT_FALSE(Session.LocalMode);
  }
  // Sixteen parameters: the last is not examined.
  std::vector<std::string> many(15, "x");
  many.push_back("/N9");
  // Session still has node 4 from the last case, so the expected 1 also shows that parsing starts
  // again from node 1.
  DoorParseCommandLine(many);
  EXPECT_EQ(Session.Node, 1);
}

// The switch letter works in either case while the path is kept as typed. A slash is added only
// where it is missing, and a second parse replaces the first path.
TEST(CommandLineTest, PathKeepsItsCaseAndGetsASlash) {
  Session = DoorSession{};
  DoorParseCommandLine({"-p/Home/Bbs/Node1"});
  EXPECT_EQ(Session.DropFilePath, "/Home/Bbs/Node1/");
  DoorParseCommandLine({"/P/a/b/"});
  EXPECT_EQ(Session.DropFilePath, "/a/b/");
}

TEST(DropFileTest, DoorSysFieldsLandWhereTheyBelong) {
  std::vector<std::string> lines = {"COM2:", "19200", "8", "3", "38400", "Y", "Y", "Y", "Y", "Joe Caller",
                                    "Springfield", "555-1234-5678-90123", "h", "d", "30", "t", "c", "0", "45"};
  DoorSession s;
  DoorParseDoorSys(lines, s);
  EXPECT_EQ(s.CommHandle, 2);
  EXPECT_EQ(s.ConnectRate, 19200);
  EXPECT_EQ(s.Node, 3);
  EXPECT_EQ(s.LockedRate, 38400);
  EXPECT_EQ(s.UserName, "Joe Caller");
  EXPECT_EQ(s.Location, "Springfield");
  EXPECT_EQ(s.Phone, "555-1234-5678-");  // cut to 14
  EXPECT_EQ(s.SecurityLevel, 30);
  EXPECT_EQ(s.TimeLimit, 45);
  EXPECT_FALSE(s.LocalMode);
  // 19 lines: the record number and birth date stay as they were.
  EXPECT_EQ(s.UserRecord, 0);
  EXPECT_EQ(s.BirthDate, "");

  while (lines.size() < 32) lines.push_back("x");
  lines[25] = "77";
  lines[31] = "12/31/99xyz";
  DoorSession full;
  DoorParseDoorSys(lines, full);
  EXPECT_EQ(full.UserRecord, 77);
  EXPECT_EQ(full.BirthDate, "12/31/99");
}

// A DOOR.SYS as today's BBS packages write it: 52 lines, the handle on 36.
std::vector<std::string> DoorSys52(const std::string& realName, const std::string& handle,
                                   const std::string& minutes = "45") {
  std::vector<std::string> lines(52, "x");
  lines[0] = "COM1:";
  lines[1] = "38400";
  lines[3] = "1";
  lines[9] = realName;
  lines[18] = minutes;
  lines[35] = handle;
  return lines;
}

TEST(DropFileTest, DoorSysOfFiftyTwoLinesNamesTheCallerByTheHandle) {
  DoorSession s;
  DoorParseDoorSys(DoorSys52("Joe Real", "Slasher"), s);
  EXPECT_EQ(s.UserName, "Slasher");
  EXPECT_EQ(s.RealName, "Joe Real");
  DoorSession blank;
  DoorParseDoorSys(DoorSys52("Joe Real", "   "), blank);
  EXPECT_EQ(blank.UserName, "Joe Real") << "an empty handle leaves the name of line 10";
}

TEST(DropFileTest, HostileValuesAreMadeHarmless) {
  // Only the control bytes are dropped; the printable rest of each escape sequence stays, which
  // gives "Ev[2J]0;pwnil".
  const std::string esc = "Ev\x1b[2J\x1b]0;pwn\x07il\x7f\x01";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    void (*parse)(const std::vector<std::string>&, DoorSession&);
  } cases[] = {
      {"door.sys", DoorSys52("x", esc, "2147483648"), DoorParseDoorSys},
      {"door.sys line 10", {"COM1:", "38400", "", "1", "", "", "", "", "", esc, "", "", "", "", "", "", "", "",
                            "99999999999999999999"}, DoorParseDoorSys},
      {"door32.sys", {"2", "9", "38400", "Soft", "5", "Real", esc, "10", "4294967296"}, DoorParseDoor32},
      {"dorinfo", {"B", "S", "O", "COM1", "2400 BAUD", "0", esc, "", "", "", "", "2147483648"}, DoorParseDorinfo},
      {"vivid", {"1", esc, "R", "L", "x", "2147483648", "5", "x", "x", "1", "2400"}, DoorParseVivid},
  };
  for (const Case& c : cases) {
    DoorSession s;
    c.parse(c.lines, s);
    EXPECT_EQ(s.UserName, "Ev[2J]0;pwnil") << c.name;
    // Too many minutes end at the maximum, unlike DoorNumber, which turns an overflow into 0.
    // 4294967296 is included because it would wrap to exactly 0 in 32 bits.
    EXPECT_EQ(s.TimeLimit, kDoorMinutesMax) << c.name;
  }
  // Negative minutes would overflow the time left: none at all.
  DoorSession negative;
  DoorParseDoorSys(DoorSys52("x", "y", "-2147483648"), negative);
  EXPECT_EQ(negative.TimeLimit, 0);
  // A 300-character name is cut to the record's 30.
  DoorSession longName;
  DoorParseDoorSys(DoorSys52("x", std::string(300, 'N')), longName);
  EXPECT_EQ(longName.UserName, std::string(30, 'N'));
}

// One of the two is enough to make the session local, and an empty first line counts as having no
// port.
TEST(DropFileTest, PortOrRateOfZeroIsLocal) {
  for (const auto& lines : {std::vector<std::string>{"COM0:", "38400"}, std::vector<std::string>{"COM1:", "0"},
                            std::vector<std::string>{"", "38400"}}) {
    DoorSession s;
    DoorParseDoorSys(lines, s);
    EXPECT_TRUE(s.LocalMode) << lines[0] << "/" << lines[1];
  }
}

TEST(DropFileTest, DorinfoFields) {
  DoorSession s;
  DoorParseDorinfo({"BBS", "Sys", "Op", "COM3", "38400 BAUD,N,8,1", "0", "JOE", "CALLER", "Town", "1", "50", "61"},
                   s);
  EXPECT_EQ(s.CommHandle, 3);
  EXPECT_EQ(s.ConnectRate, 38400);
  EXPECT_EQ(s.LockedRate, 38400);
  EXPECT_EQ(s.UserName, "JOE CALLER");
  EXPECT_EQ(s.Location, "Town");
  EXPECT_EQ(s.SecurityLevel, 50);
  EXPECT_EQ(s.TimeLimit, 61);
  EXPECT_FALSE(s.LocalMode);
  DoorSession local;
  DoorParseDorinfo({"BBS", "Sys", "Op", "LOCAL", "  0 BAUD", "0", "JOE", ""}, local);
  EXPECT_TRUE(local.LocalMode);
  EXPECT_EQ(local.UserName, "JOE");
}

TEST(DropFileTest, VividFields) {
  DoorSession s;
  DoorParseVivid({"12", "Alias", "Real Name", "City", "x", "33", "20", "x", "x", "1", "2400", "9600",
                  "555-0000", "01/02/03"},
                 s);
  EXPECT_EQ(s.UserRecord, 12);
  EXPECT_EQ(s.UserName, "Alias");
  EXPECT_EQ(s.RealName, "Real Name");
  EXPECT_EQ(s.Location, "City");
  EXPECT_EQ(s.TimeLimit, 33);
  EXPECT_EQ(s.SecurityLevel, 20);
  EXPECT_EQ(s.CommHandle, 1);
  EXPECT_EQ(s.ConnectRate, 2400);
  EXPECT_EQ(s.LockedRate, 9600);
  EXPECT_EQ(s.Phone, "555-0000");
  EXPECT_EQ(s.BirthDate, "01/02/03");
  EXPECT_FALSE(s.LocalMode);
}

TEST(DropFileTest, Door32NumbersAreReadStraightFromTheText) {
  DoorSession s;
  // Text after the digits is ignored here, so "2 telnet" is 2, where DoorNumber would give 0 for
  // trailing text. The single rate fills both ConnectRate and LockedRate.
  DoorParseDoor32({"2 telnet", " 7", "115200", "Some BBS Software", "44", "Real Person", "Handle", "100", "90",
                   "1", "1"},
                  s);
  EXPECT_EQ(s.CommType, 2);
  EXPECT_EQ(s.CommHandle, 7);
  EXPECT_EQ(s.ConnectRate, 115200);
  EXPECT_EQ(s.LockedRate, 115200);
  EXPECT_EQ(s.BbsSoftware, "Some BBS Software");
  EXPECT_EQ(s.UserRecord, 44);
  EXPECT_EQ(s.RealName, "Real Person");
  EXPECT_EQ(s.UserName, "Handle");
  EXPECT_EQ(s.SecurityLevel, 100);
  EXPECT_EQ(s.TimeLimit, 90);
  EXPECT_FALSE(s.LocalMode);
  DoorSession local;
  DoorParseDoor32({"0", "0", "0"}, local);
  EXPECT_TRUE(local.LocalMode);
}

TEST(DropFileTest, JunkNeverCrashes) {
  std::string junk;
  // A fixed formula gives the same bytes on every run. As 7919 is odd, each 256 steps pass through
  // all byte values, line ends and zero included: 13, 252 and so on.
  for (int i = 0; i < 4000; ++i) junk += static_cast<char>((i * 7919 + 13) % 256);
  const std::vector<std::string> lines = SplitLines(junk);
  DoorSession s;
  DoorParseVivid(lines, s);
  DoorParseDorinfo(lines, s);
  DoorParseDoorSys(lines, s);
  DoorParseDoor32(lines, s);
  // One session goes through all four parsers, so the limits of 30 and 60 must hold whichever of
  // them wrote last.
  EXPECT_LE(s.UserName.size(), 30u);
  EXPECT_LE(s.BbsSoftware.size(), 60u);
}

TEST_F(StartupTest, MissingConfigurationEndsWithOne) {
  EXPECT_EQ(Startup({}), 1);
  EXPECT_NE(Screen().find("% unable to find chalkw.cfg!"), std::string::npos);
  EXPECT_EQ(console().BeepCount(), 5);
}

TEST_F(StartupTest, BadConfigurationEndsWithTwo) {
  // Three lines are too few; the next test shows that four are enough.
  Write("chalkw.cfg", "3\n\nSysop\n");
  EXPECT_EQ(Startup({}), 2);
  EXPECT_NE(Screen().find("% not enough lines in .cfg file!  read the docs!"), std::string::npos);
  // The type must be the bare number: "3 " with a trailing blank is refused just like "x".
  for (const char* type : {"5", "0", "3 ", "x"}) {
    console().Reset();
    Config(type);
    EXPECT_EQ(Startup({}), 2) << type;
    EXPECT_NE(Screen().find("% invalid drop file type on line 1 of config file!"), std::string::npos);
  }
}

TEST_F(StartupTest, ConfigurationLinesAreStoredAndCut) {
  // "node1" gains its slash, and in the second run "node1/" does not get another. The 70-character
  // names are cut to 30 for the sysop and 40 for the BBS.
  Write("chalkw.cfg", "3\nnode1\n" + std::string(70, 's') + "\n" + std::string(70, 'b') + "\n");
  Write("node1/DOOR.SYS", Lines({"COM0:", "0"}));
  EXPECT_EQ(Startup({}), -1);
  EXPECT_EQ(Session.DropFileType, 3);
  EXPECT_EQ(Session.DropFilePath, "node1/");
  EXPECT_EQ(Session.SysopName, std::string(30, 's'));
  EXPECT_EQ(Session.BbsName, std::string(40, 'b'));
  Write("chalkw.cfg", "3\nnode1/\nS\nB\n");
  EXPECT_EQ(Startup({}), -1);
  EXPECT_EQ(Session.DropFilePath, "node1/");
}

TEST_F(StartupTest, DoorSysOpensTheSerialPort) {
  Config("3");
  // Written in lower case here and as DOOR.SYS in other tests; startup finds it under both
  // spellings.
  Write("door.sys", Lines({"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Joe", "Town", "555", "h",
                          "d", "10", "t", "c", "0", "45"}));
  EXPECT_EQ(Startup({}), -1);
  EXPECT_EQ(createdKind, 1);
  EXPECT_EQ(port.openCalls, 1);
  EXPECT_EQ(port.openedPort, 1);
  EXPECT_EQ(port.openedBaud, 38400);
  EXPECT_TRUE(Session.TransportOpen);
  EXPECT_EQ(Session.UserName, "Joe");
  // The status bar is drawn and the window confined above it.
  EXPECT_EQ(console().RowText(25).substr(0, 12), " [user] Joe ");
  EXPECT_EQ(console().Window().bottom, 24);
  EXPECT_EQ(port.sent, "");  // set-up shows nothing to the caller
  // The door opened this port itself, so it also closes it on exit, unlike the adopted handle in
  // the door32.sys test below.
  DoorKitExit();
  EXPECT_TRUE(port.closed);
}

TEST_F(StartupTest, SerialPortFailureEndsWithFive) {
  Config("3");
  Write("DOOR.SYS", Lines({"COM1:", "38400"}));
  // Creating the port succeeds and only opening it fails; that is enough to end with 5.
  port.openResult = false;
  EXPECT_EQ(Startup({}), 5);
  EXPECT_NE(Screen().find("% error initializing fossil driver!"), std::string::npos);
}

TEST_F(StartupTest, LocalDoorSysOpensNothing) {
  Config("3");
  Write("DOOR.SYS", Lines({"COM0:", "38400"}));
  EXPECT_EQ(Startup({}), -1);
  EXPECT_TRUE(Session.LocalMode);
  // The factory is not even called for a local session.
  EXPECT_EQ(createdKind, -1);
  EXPECT_FALSE(Session.TransportOpen);
}

TEST_F(StartupTest, Door32AdoptsTheHandleAndLeavesItOpen) {
  Config("4", dir.string());
  Write("door32.sys", Lines({"2", "9", "38400", "BBS Soft", "5", "Real", "Alias", "10", "60", "1", "1"}));
  EXPECT_EQ(Startup({}), -1);
  EXPECT_EQ(createdKind, 2);
  EXPECT_EQ(port.openedHandle, 9);
  EXPECT_EQ(port.openCalls, 0);
  EXPECT_TRUE(Session.TransportOpen);
  DoorKitExit();
  EXPECT_FALSE(port.closed);
}

// /S: the caller is on standard input and output, whatever the drop file
// says about a port; /R: door32.sys's socket without telnet. Neither
// changes a transport it does not concern.
TEST_F(StartupTest, LinuxBbsSwitchesChooseTheTransport) {
  const std::vector<std::string> comPort = {"COM1:", "38400"}, noPort = {"COM0:", "0"};
  const std::vector<std::string> socket = {"2", "9", "38400", "BBS", "5", "Real", "Alias", "10", "60"};
  const std::vector<std::string> serial = {"1", "9", "38400", "BBS", "5", "Real", "Alias", "10", "60"};
  const std::vector<std::string> local = {"0", "0", "0", "BBS", "5", "Real", "Alias", "10", "60"};
  struct Case {
    std::string type;
    std::vector<std::string> drop;
    std::vector<std::string> params;
    int kind;  // -1: no transport
    bool openedByPort;
  };
  // /S gives kind 3 with or without a port in the drop file, but /L beats it. /R only turns the
  // socket's kind 2 into 4: a serial handle stays kind 1, COM1 is still opened, and a local
  // session still gets no transport.
  const Case cases[] = {
      {"3", comPort, {"/S"}, 3, true},   {"3", noPort, {"-s"}, 3, true},    {"4", local, {"/S"}, 3, true},
      {"4", socket, {"/S"}, 3, true},    {"4", socket, {"/R"}, 4, false},   {"4", socket, {"-r"}, 4, false},
      {"4", serial, {"/R"}, 1, false},   {"3", comPort, {"/R"}, 1, true},   {"3", noPort, {"/R"}, -1, false},
      {"3", comPort, {"/S", "/L"}, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.drop[0] + " " + c.params[0]);
    Config(c.type, dir.string());
    std::string drop;
    for (const std::string& line : c.drop) drop += line + "\r\n";
    Write(c.type == "3" ? "DOOR.SYS" : "door32.sys", drop);
    // The same port object serves every case, so its counters would otherwise carry over from the
    // case before.
    port.openCalls = 0;
    port.closed = false;
    createdKind = -1;
    // Answers the name question that the /L case asks at local login.
    keyboard.TypeLine("");
    EXPECT_EQ(Startup(c.params), -1);
    EXPECT_EQ(createdKind, c.kind);
    // Adopted handles do not count as an open call; COM ports and standard input and output do.
    EXPECT_EQ(port.openCalls, c.openedByPort ? 1 : 0);
    EXPECT_EQ(Session.LocalMode, c.kind == -1);
    if (c.kind == 3) {
      // Its output is sent and its terminal given back at the end, door32.sys or not.
      DoorKitExit();
      EXPECT_TRUE(port.closed);
    }
  }
}

// /C: the BBS gives an address instead of a handle (door32.sys handle -1).
TEST_F(StartupTest, ConnectSwitchConnectsToALoopbackAddressOnly) {
  Config("4", dir.string());
  Write("door32.sys", Lines({"2", "-1", "38400", "BBS Soft", "5", "Real", "Alias", "10", "60", "1", "1"}));
  std::string error;
  // Port 0 lets the system pick a free port, which is then read back, so the test cannot clash
  // with a port in use.
  const int listener = SocketListenLoopback("127.0.0.1", 0, error);
  ASSERT_GE(listener, 0) << error;
  const std::string port_ = std::to_string(SocketLocalPort(listener));
  for (const char* raw : {"", "/R"}) {
    SCOPED_TRACE(raw);
    createdKind = -1;
    port.closed = false;
    std::vector<std::string> params = {"/C127.0.0.1:" + port_};
    if (*raw) params.emplace_back(raw);
    EXPECT_EQ(Startup(params), -1);
    // The connected socket is telnet (2) unless /R asks for it raw (4).
    EXPECT_EQ(createdKind, *raw ? 4 : 2);
    EXPECT_GE(port.openedHandle, 0);
    EXPECT_FALSE(Session.LocalMode);
    int acceptError = 0;
    // Accepting after Startup works because the system completes a connection to a listening
    // socket before anyone accepts it.
    const int peer = SocketAccept(listener, acceptError);
    EXPECT_GE(peer, 0);
    DoorKitExit();
    EXPECT_TRUE(port.closed) << "the door's own connection is closed at the end";
    // The test closes both ends itself, so no descriptor is carried into the next round.
    SocketClose(peer);
    SocketClose(port.openedHandle);
  }
  SocketClose(listener);  // nobody listens there any more
  const std::string closedPort = "/C127.0.0.1:" + port_;

  struct Refused {
    const char* param;
    int code;
    const char* shown;
  };
  // Code 2 means the address itself was refused: a host name, an address other than loopback, or a
  // port that is missing, zero, above 65535 or not a whole number. Code 5 means that the address
  // was fine but the connection failed.
  for (const Refused& r : {Refused{"/C10.0.0.1:23", 2, "loopback"}, Refused{"/Cbbs.example:23", 2, "loopback"},
                           Refused{"/C0.0.0.0:23", 2, "loopback"}, Refused{"/C127.0.0.1", 2, "port"},
                           Refused{"/C127.0.0.1:0", 2, "port"}, Refused{"/C127.0.0.1:70000", 2, "port"},
                           Refused{"/C127.0.0.1:2x", 2, "port"},
                           Refused{closedPort.c_str(), 5, "unable to connect"}}) {
    SCOPED_TRACE(r.param);
    createdKind = -1;
    EXPECT_EQ(Startup({r.param}), r.code);
    EXPECT_EQ(createdKind, -1);
    EXPECT_NE(ScreenRunTogether().find(r.shown), std::string::npos) << Screen();
  }
}

TEST_F(StartupTest, Door32WithoutAHandleEndsAtOnce) {
  Config("4", dir.string());
  Write("door32.sys", Lines({"2", "-1", "38400", "BBS Soft", "5", "Real", "Alias", "10", "60", "1", "1"}));
  // Handle -1 without /C leaves nothing to talk over, so startup ends before creating a port, and
  // the message points to the switch.
  EXPECT_EQ(Startup({}), 5);
  EXPECT_EQ(createdKind, -1);
  EXPECT_NE(ScreenRunTogether().find("/C"), std::string::npos) << Screen();
}

TEST_F(StartupTest, StdioSwitchKeepsStandardOutputAndInputForTheCaller) {
  EXPECT_TRUE(DoorCallerOnStdio({"/S"}));
  EXPECT_TRUE(DoorCallerOnStdio({"/NOADD", "-s", "/N2"}));
  EXPECT_FALSE(DoorCallerOnStdio({}));
  EXPECT_FALSE(DoorCallerOnStdio({"/S", "/L"}));  // a local run is the sysop's
  EXPECT_FALSE(DoorCallerOnStdio({"/S", "/?"}));  // the help is shown where the sysop is
  EXPECT_FALSE(DoorCallerOnStdio({"?", "/S"}));
  // Neither counts as the switch: "S" lacks its leading character, and "/PS" is a path named "S".
  EXPECT_FALSE(DoorCallerOnStdio({"S", "/PS"}));
}

TEST_F(StartupTest, HelpScreenListsTheNewSwitchesAfterTheOthers) {
  Config("3");
  EXPECT_EQ(Startup({"/?"}), 0);
  const std::string screen = Screen();
  const size_t help = screen.find("   /?               : this help screen");
  const size_t stdio = screen.find("   /S               : caller on standard input/output");
  const size_t raw = screen.find("   /R               : door32.sys socket without telnet");
  ASSERT_NE(help, std::string::npos);
  EXPECT_NE(stdio, std::string::npos);
  EXPECT_NE(raw, std::string::npos);
  // Offsets in the screen text grow from row to row, so comparing them checks the order of the
  // lines.
  EXPECT_LT(help, stdio);
  EXPECT_LT(stdio, raw);
}

TEST_F(StartupTest, MissingDropFileEndsWithFour) {
  Config("4", "drops");
  // The configured "drops" gets its slash before the file name is added, and the message gives the
  // name in capitals.
  EXPECT_EQ(Startup({}), 4);
  EXPECT_NE(Screen().find("% unable to find drops/DOOR32.SYS"), std::string::npos);
}

TEST_F(StartupTest, DorinfoFallsBackToNodeOne) {
  Config("2");
  Write("dorinfo1.def", Lines({"BBS", "S", "O", "COM1", "2400 BAUD", "0", "Fallback"}));
  // Node 3 has no file of its own yet, so the one of node 1 is read, but Session.Node stays 3.
  // Once DORINFO3.DEF exists it is preferred.
  EXPECT_EQ(Startup({"/N3"}), -1);
  EXPECT_EQ(Session.UserName, "Fallback");
  EXPECT_EQ(Session.Node, 3);
  Write("DORINFO3.DEF", Lines({"BBS", "S", "O", "COM1", "2400 BAUD", "0", "Three"}));
  EXPECT_EQ(Startup({"/N3"}), -1);
  EXPECT_EQ(Session.UserName, "Three");
  fs::remove(dir / "dorinfo1.def");
  fs::remove(dir / "DORINFO3.DEF");
  console().Reset();
  EXPECT_EQ(Startup({"/N3"}), 4);
  // With both files gone, the message names the node's own file and not the fallback.
  EXPECT_NE(Screen().find("% unable to find DORINFO3.DEF"), std::string::npos);
}

TEST_F(StartupTest, PathSwitchReplacesConfigurationLine) {
  Config("1", "elsewhere");
  Write("Node7/VIVID7.SYS", Lines({"1", "Vivid", "R", "L", "x", "20", "5", "x", "x", "0", "0"}));
  // The node number is part of the file name, VIVID7.SYS. "elsewhere" does not exist, so the run
  // can only succeed through /P.
  EXPECT_EQ(Startup({"/N7", "/P" + (dir / "Node7").string()}), -1);
  EXPECT_EQ(Session.UserName, "Vivid");
  EXPECT_TRUE(Session.LocalMode);
}

TEST_F(StartupTest, LocalLoginOffersTheSysopName) {
  Config("3");
  // The empty line accepts the offered sysop name. No drop file is written, as a local login does
  // without one.
  keyboard.TypeLine("");
  EXPECT_EQ(Startup({"/L", "-n2"}), -1);
  EXPECT_EQ(Session.UserName, "The Sysop");
  EXPECT_EQ(Session.TimeLimit, 999);
  EXPECT_TRUE(Session.LocalMode);
  EXPECT_EQ(Session.Node, 2);
  EXPECT_EQ(Session.RealName, "SysOp");
  EXPECT_EQ(createdKind, -1);

  keyboard.TypeLine("Bob");
  // Calls the login alone, without Startup, so the configuration values from the run above are
  // still in Session.
  EXPECT_EQ(Run([] { DoorLocalLogin(); }), -1);
  EXPECT_EQ(Session.UserName, "Bob");
  const std::string screen = Screen();
  EXPECT_NE(screen.find("  local login"), std::string::npos);
  EXPECT_NE(screen.find("enter your name (or <enter> for The Sysop"), std::string::npos);
  EXPECT_NE(screen.find(":Bob"), std::string::npos);
}

TEST_F(StartupTest, HelpSwitchShowsTheHelpAndEndsWithZero) {
  Config("3");
  EXPECT_EQ(Startup({"/?"}), 0);
  const std::string screen = Screen();
  EXPECT_NE(screen.find("[command line help]"), std::string::npos);
  // The program path may be longer than the row, so the usage line is searched in the joined rows.
  EXPECT_NE(ScreenRunTogether().find(" usage: " + ProgramPath() + " [{-/}][command][paramaters]"), std::string::npos);
  EXPECT_NE(screen.find("   /P<path>         : specify drop file path"), std::string::npos);
}

}  // namespace
