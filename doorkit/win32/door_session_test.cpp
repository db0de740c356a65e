/*
 * Runs door starts and ends inside the test process, to check which exit code and directory come
 * back and when DoorKitExit closes the port.
 */
#include <filesystem>

#include "kit_test_fixture.h"
#include "platform/files.h"

namespace {

// DoorMain takes a plain function pointer, so the app lambda cannot capture and leaves its
// findings in these globals.
std::vector<std::string> seen;
std::string dirDuringRun;

TEST(DoorMainTest, RunsTheAppAndReturnsItsExitCode) {
  FakeClock clock;
  ScriptedKeyboard keyboard;
  const std::string start = CurrentDirectory();
  char arg0[] = "door", arg1[] = "/N2", arg2[] = "x";
  char* argv[] = {arg0, arg1, arg2};

  int code = DoorMain(3, argv, [](const std::vector<std::string>& params) {
    seen = params;
    dirDuringRun = CurrentDirectory();
    DoorHalt(69);
  });
  EXPECT_EQ(code, 69);
  EXPECT_EQ(seen, (std::vector<std::string>{"/N2", "x"}));
  EXPECT_EQ(DoorParams(), seen);
  // The program's directory during the run, the starting one afterwards.
  EXPECT_EQ(dirDuringRun, ProgramDirectory());
  EXPECT_EQ(CurrentDirectory(), start);

  // An app that returns normally gives -1 inside DoorMain, which turns it into exit code 0.
  code = DoorMain(1, argv, [](const std::vector<std::string>&) { Session.Node = 7; });
  EXPECT_EQ(code, 0);
}

TEST(DoorMainTest, ExitClosesTheTransportUnlessTheBbsOwnsIt) {
  struct Case {
    uint8_t dropType;
    bool local, open, closed;
  };
  for (const Case& c : {Case{3, false, true, true}, Case{4, false, true, false}, Case{3, true, true, false},
                        Case{3, false, false, false}}) {
    CapturingPort port;
    port.Install(1);
    // DoorKitInit resets the session and arms the exit again, so it has to come before the fields
    // are set.
    DoorKitInit({});
    Session.DropFileType = c.dropType;
    Session.LocalMode = c.local;
    Session.TransportOpen = c.open;
    DoorKitExit();
    DoorKitExit();  // runs once
    EXPECT_EQ(port.closed, c.closed) << int(c.dropType) << c.local << c.open;
  }
}

}  // namespace
