/*
 * Runs real programs through the process calls and checks what comes back: exit codes, the
 * descriptor, environment, directory and input a child receives, and the error text when a start
 * fails.
 */
#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Ends at end of stream, which a pipe gives only once every copy of its write end is closed.
std::string ReadAll(int fd) {
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(Process, ExitCodesAndSignals) {
  std::string error;
  ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", "exit 3"};
  EXPECT_EQ(ProcessRun(spec, error), 3);
  spec.argv = {"sh", "-c", "kill -TERM $$"};  // found on PATH
  // SIGTERM is signal 15, so this death shows as 128 + 15 = 143, as a shell reports it.
  EXPECT_EQ(ProcessRun(spec, error), 128 + 15);
}

TEST(Process, ChildGetsItsDescriptorDirectoryAndInput) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ProcessSpec spec;
  // The inherited descriptor keeps its number; standard input carries the text.
  spec.argv = {"/bin/sh", "-c",
               "pwd >&" + std::to_string(out[1]) + "; echo $CHALK_COM1 >&" + std::to_string(out[1]) + "; cat >&" +
                   std::to_string(out[1])};
  spec.env = {"CHALK_COM1=/dev/pts/77"};
  spec.inheritFds = {out[1]};
  spec.workDir = "/tmp";
  spec.feedStdin = true;
  spec.stdinText = "user = \"a:b\"\n";
  std::string error;
  const pid_t pid = ProcessStart(spec, error);
  ASSERT_GT(pid, 0) << error;
  // The parent's copy of the write end has to go first, or ReadAll would wait for ever.
  close(out[1]);
  EXPECT_EQ(ReadAll(out[0]), "/tmp\n/dev/pts/77\nuser = \"a:b\"\n");
  EXPECT_EQ(ProcessWait(pid), 0);
  close(out[0]);
}

TEST(Process, ProgramThatCannotRunIsAnError) {
  std::string error;
  ProcessSpec spec;
  spec.argv = {"/nonexistent/program"};
  EXPECT_EQ(ProcessRun(spec, error), -1);
  EXPECT_EQ(error, "/nonexistent/program: No such file or directory");
  spec.argv = {"/bin/true"};
  // The program exists this time, so the directory alone makes the start fail.
  spec.workDir = "/nonexistent/dir";
  EXPECT_EQ(ProcessStart(spec, error), -1);
  EXPECT_NE(error.find("No such file or directory"), std::string::npos);
}

}  // namespace
