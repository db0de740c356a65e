// What the DOS kit's unit tests share: a fresh kit over a recording FOSSIL
// driver, a fake clock and a scripted keyboard, and a reader of what the
// caller was sent.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "doorkit.h"
#include "fossil_port.h"
#include "kit_state.h"
#include "platform/console.h"
#include "platform/fossil_recorder.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/scripted_keyboard.h"

class DosKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalConsole().Reset();
    UseFossilDriver(&fossil);
    clock.SetTime(12, 0, 0);
    DoorKitInit();
    // A remote ANSI caller on FOSSIL port 0, as DoorStartup leaves it.
    Session.LocalMode = false;
    Session.AnsiEnabled = true;
    Session.FossilPort = 0;
    Session.CurrentFg = 7;
    Session.CurrentBg = 0;
    LocalConsole().SetWindow({1, 1, 80, 24});
  }
  void TearDown() override { UseFossilDriver(nullptr); }

  // What the caller received since the last call.
  std::string Sent() {
    std::string s = fossil.sent;
    fossil.sent.clear();
    return s;
  }

  // Runs `f`, expecting it to end the door; gives the exit code (-1 if it
  // did not). An ended session gets the exit procedure, as in DoorMain.
  int HaltCode(const std::function<void()>& f) {
    const int code = RunUntilSessionEnd(f);
    if (code >= 0) DoorKitExit();
    return code;
  }

  std::string Row(int row) {
    std::string text = LocalConsole().RowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }


 public:
  RecordingFossil fossil;
  FakeClock clock;
  ScriptedKeyboard keyboard;
};
