// One descriptor that stands for several: it is readable while any member is
// readable or hung up, so a wait that takes a single descriptor (the kits'
// key wait) can also wake for the members. Over epoll, level-triggered.
#pragma once

class WaitSet {
 public:
  WaitSet() = default;
  ~WaitSet();
  WaitSet(const WaitSet&) = delete;
  WaitSet& operator=(const WaitSet&) = delete;

  // False when the set could not be made; Fd() is then -1.
  bool Create();
  int Fd() const { return fd_; }
  bool Add(int member);
  void Remove(int member);
  void Close();

 private:
  int fd_ = -1;
};
