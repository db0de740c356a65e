// What BBS software does on a telnet caller's socket before a door: the
// greeting that puts the caller's client in character mode.
#pragma once

// Offers to echo and to suppress go-ahead (IAC WILL ECHO, IAC WILL SGA) and
// answers the options the client opens with: yes to those two, no to every
// other. The door itself announces only echo and binary and refuses the
// rest, which leaves a client in line-at-a-time mode. Returns once both
// offers are answered and the line has been quiet for a moment, or after two
// seconds at most, or as soon as the caller types: a key typed this early
// and everything after it stay on the socket for the door.
void TelnetGreet(int socket);

