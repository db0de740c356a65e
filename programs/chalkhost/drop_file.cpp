#include "drop_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string Door32SysText(const Caller& c) {
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\r\n"; };
  line(std::to_string(c.commType));
  line(std::to_string(c.handle));
  line(std::to_string(c.rate));
  line(c.bbsSoftware);
  line(std::to_string(c.userRecord));
  line(c.realName);
  line(c.alias);
  line(std::to_string(c.security));
  line(std::to_string(c.minutesLeft));
  line(std::to_string(c.emulation));
  line(std::to_string(c.node));
  return t;
}

std::string DoorSysText(const Caller& c) {
  const std::string rate = std::to_string(c.rate);
  const std::string lines[] = {
      "COM1:", rate, "8", std::to_string(c.node), rate, "Y", "Y", "Y", "Y",
      c.realName,                           // 10: the caller's name
      "Loopback",                           // 11: location
      "000-000-0000", "000-000-0000", "",   // 12-14: phones, password
      std::to_string(c.security),           // 15
      "1", "12/22/26",                      // 16-17: calls, last call
      std::to_string(c.minutesLeft * 60),   // 18: seconds left
      std::to_string(c.minutesLeft),        // 19: minutes left
      "GR", "25", "N", "", "", "12/31/99",  // 20-25
      std::to_string(c.userRecord),         // 26
      "Y", "0", "0", "0", "999999",         // 27-31
      "01/01/80",                           // 32: birth date
  };
  std::string t;
  for (const std::string& line : lines) t += line + "\r\n";
  return t;
}

bool WriteFileWhole(const std::string& path, const std::string& text, std::string& error) {
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = temp + ": " + std::strerror(errno);
    return false;
  }
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = temp + ": " + std::strerror(errno);
      close(fd);
      unlink(temp.c_str());
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}
