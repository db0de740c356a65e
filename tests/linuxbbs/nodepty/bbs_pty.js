// The BBS's side of a door run on standard I/O, as Linux BBS software does
// it: the door is started on a pseudo-terminal made with node-pty (its
// controlling terminal, 80x25), what it writes goes to our standard output
// as raw bytes, and what comes on our standard input is typed to it. When
// our standard input ends, the caller has hung up: the BBS sends SIGHUP to
// the door's process group. At the end one line goes to standard error:
//   EXIT <code> <signal> <milliseconds from the hang-up, or -1>
// usage: node bbs_pty.js DIR PROGRAM [ARG...]   (DIR: the door's working directory)
'use strict';
const path = require('path');
const pty = require(path.join(process.env.CHALK_NODE_PTY_DIR || __dirname, 'node_modules', 'node-pty'));

const [cwd, program, ...args] = process.argv.slice(2);
const door = pty.spawn(program, args, {
  name: process.env.TERM || 'xterm',
  cols: 80,
  rows: 25,
  cwd,
  env: process.env,
  encoding: null,  // bytes as they are: the door speaks code page 437
});

let hungUpAt = -1;
door.onData((data) => process.stdout.write(data));
process.stdin.on('data', (data) => door.write(data));
process.stdin.on('end', () => {
  hungUpAt = Date.now();
  try {
    process.kill(-door.pid, process.env.CHALK_HANGUP_SIGNAL || 'SIGHUP');
  } catch (e) {
    // already gone
  }
});
door.onExit(({exitCode, signal}) => {
  const ms = hungUpAt < 0 ? -1 : Date.now() - hungUpAt;
  process.stderr.write(`EXIT ${exitCode} ${signal || 0} ${ms}\n`, () => process.exit(0));
});
