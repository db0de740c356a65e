/*
 * Runs a whole door through DoorMain with a recording FOSSIL driver and checks that the exit code
 * is the one given to DoorHalt, or 0 when the application simply returns.
 */
#include "kit_test_fixture.h"

namespace {

// DoorMain with a remote caller on FOSSIL port 0; gives the exit code.
int RunDoor(RecordingFossil& fossil, void (*app)(const std::vector<std::string>&)) {
  LocalConsole().Reset();
  UseFossilDriver(&fossil);
  char arg0[] = "chalk", arg1[] = "/N2";
  char* argv[] = {arg0, arg1};
  const int code = DoorMain(2, argv, app);
  // The driver lives for one pass of the test's loop, so the kit must not keep a pointer to it.
  UseFossilDriver(nullptr);
  KitParams().clear();  // the next test starts without parameters
  return code;
}

// Has to be called from inside the application, since DoorKitInit resets the session after
// DoorMain starts.
void RemoteCaller() {
  Session.LocalMode = false;
  Session.FossilPort = 0;
}

TEST(DosDoorMain, GivesTheCodeTheSessionEndedWithOrZero) {
  FakeClock clock;
  ScriptedKeyboard keyboard;
  struct Case {
    void (*app)(const std::vector<std::string>&);
    int code;
  } cases[] = {
      {[](const std::vector<std::string>&) {
         RemoteCaller();
         DoorHalt(7);
       },
       7},
      {[](const std::vector<std::string>& params) {
         RemoteCaller();
         if (params == std::vector<std::string>{"/N2"}) DoorHalt(0);
       },
       0},
      {[](const std::vector<std::string>&) { RemoteCaller(); }, 0},
  };
  for (const Case& c : cases) {
    RecordingFossil fossil;
    EXPECT_EQ(RunDoor(fossil, c.app), c.code);
  }
}

}  // namespace
