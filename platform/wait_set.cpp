/*
 * Keeps one epoll descriptor; before Create succeeds or after Close, Add fails and Remove does
 * nothing.
 */
#include "wait_set.h"

#include <sys/epoll.h>
#include <unistd.h>

WaitSet::~WaitSet() { Close(); }

void WaitSet::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool WaitSet::Create() {
  // A repeated call keeps the open set and its members.
  if (fd_ < 0) fd_ = epoll_create1(EPOLL_CLOEXEC);
  return fd_ >= 0;
}

bool WaitSet::Add(int member) {
  if (fd_ < 0 || member < 0) return false;
  epoll_event e{};
  e.events = EPOLLIN | EPOLLRDHUP;
  e.data.fd = member;
  return epoll_ctl(fd_, EPOLL_CTL_ADD, member, &e) == 0;
}

void WaitSet::Remove(int member) {
  if (fd_ < 0 || member < 0) return;
  epoll_ctl(fd_, EPOLL_CTL_DEL, member, nullptr);
}
