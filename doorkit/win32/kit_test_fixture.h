// What every test of the kit starts from: a fresh record, a blank console,
// a fake clock, a scripted keyboard and a capturing port behind the Comm
// routines.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "kit_state.h"
#include "doorkit.h"
#include "platform/console.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/scripted_keyboard.h"
#include "testing/capturing_port.h"

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Session = DoorSession{};
    LocalConsole().Reset();
    LocalAnsiReset();
    port.Install(2);
    Session.StartTime = Session.LastKeyTime = DoorNow();
    Session.TimeLimit = 60;
    Session.LastShownTimeLeft = 60;
  }

  // Runs the kit code; the exit code when it ended the program, else -1.
  int Run(const std::function<void()>& body) { return RunUntilSessionEnd(body); }

  ConsoleModel& console() { return LocalConsole(); }

  FakeClock clock;
  ScriptedKeyboard keyboard;
  CapturingPort port;
};
