// Shared by the debugger's tests: packs a game from a few files, starts
// gamehost --debug 0 on it and attaches the real DAP client of
// @vscode/debugadapter-testsupport to the port the host prints.
'use strict';
const { DebugClient } = require('@vscode/debugadapter-testsupport');
const cp = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const GAMEHOST = process.env.GAMEHOST;
const CONTENTPACK = process.env.CONTENTPACK;
// Generous: the sanitizer build is slow. Nothing waits for it unless something is wrong.
const TIMEOUT = 30000;

function withTimeout(promise, what, ms = TIMEOUT) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// The folders of the games packed, removed when the tests end.
const scratch = [];
process.on('exit', () => {
  for (const d of scratch) fs.rmSync(d, { recursive: true, force: true });
});

// A game folder with the files given ({"lua/Main.lua": "..."}), packed.
function pack(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gc-dap-'));
  scratch.push(dir);
  const src = path.join(dir, 'src');
  files = { 'package.json': '{"Version": "1.0.0.1"}', ...files };
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(src, rel)), { recursive: true });
    fs.writeFileSync(path.join(src, rel), text);
  }
  cp.execFileSync(CONTENTPACK, [src, path.join(dir, 'pkg')], { stdio: ['ignore', 'ignore', 'inherit'] });
  return { dir, src: fs.realpathSync(src), pkg: path.join(dir, 'pkg') };
}

// gamehost on the package with the debugger on a free port.
async function startHost(game, extra = []) {
  const args = ['--content', game.pkg, '--data', path.join(game.dir, 'data'), '--debug', '0', ...extra];
  const proc = cp.spawn(GAMEHOST, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const host = { proc, out: '', err: '' };
  proc.stdout.on('data', (d) => { host.out += d; });
  proc.stderr.on('data', (d) => {
    host.err += d;
    if (process.env.DAP_TEST_VERBOSE) process.stderr.write(d);
  });
  host.exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve(signal ? 128 : code)));
  host.port = await withTimeout(new Promise((resolve, reject) => {
    const look = () => {
      const m = /debugger listening on 127\.0\.0\.1:(\d+)/.exec(host.err);
      if (m) resolve(Number(m[1]));
    };
    proc.stderr.on('data', look);
    proc.on('exit', () => reject(new Error('gamehost ended: ' + host.err)));
  }), 'the debugger port');
  host.kill = () => { if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL'); };
  return host;
}

// The text of stdout once it holds `needle`.
function outputOf(host, needle) {
  return withTimeout(new Promise((resolve) => {
    const look = () => { if (host.out.includes(needle)) resolve(host.out); };
    host.proc.stdout.on('data', look);
    look();
  }), `"${needle}" on stdout`);
}

// A client attached: initialized and attached, its output events collected.
async function attach(port) {
  const dc = new DebugClient('node', 'unused', 'gamehost');
  // The client has no timeouts against a server: ours, so that no test hangs.
  const send = dc.send.bind(dc);
  dc.send = (command, args) => withTimeout(send(command, args), `the response to ${command}`);
  await withTimeout(dc.start(port), 'the connection');
  dc.outputs = [];
  dc.on('output', (e) => dc.outputs.push(e.body));
  const initialized = event(dc, 'initialized');
  const init = await dc.initializeRequest();
  dc.capabilities = init.body;
  await dc.attachRequest({});
  await initialized;
  return dc;
}

// The next event of that kind (passing `pred`).
function event(dc, kind, pred = () => true) {
  return withTimeout(new Promise((resolve) => {
    const on = (e) => {
      if (pred(e)) {
        dc.removeListener(kind, on);
        resolve(e);
      }
    };
    dc.on(kind, on);
  }), `the event ${kind}`);
}

// Sets breakpoints ({path: [lines or {line, condition, ...}]}).
async function breakpoints(dc, file, list) {
  const r = await dc.setBreakpointsRequest({
    source: { path: file },
    breakpoints: list.map((b) => (typeof b === 'number' ? { line: b } : b)),
  });
  return r.body.breakpoints;
}

// Where the game stopped: the stopped event and its top frames.
async function stoppedAt(dc, stopped) {
  const e = await stopped;
  const st = await dc.stackTraceRequest({ threadId: 1 });
  return { event: e.body, frames: st.body.stackFrames, total: st.body.totalFrames };
}

async function variables(dc, ref, extra = {}) {
  const r = await dc.variablesRequest({ variablesReference: ref, ...extra });
  const byName = {};
  for (const v of r.body.variables) byName[v.name] = v;
  return { list: r.body.variables, byName };
}

// The scopes of a frame by name.
async function scopes(dc, frameId) {
  const r = await dc.scopesRequest({ frameId });
  const byName = {};
  for (const s of r.body.scopes) byName[s.name] = s;
  return byName;
}

// Ends the game through the client and waits for the host to exit.
async function finish(dc, host) {
  const terminated = event(dc, 'terminated');
  await dc.terminateRequest();
  await terminated;
  const code = await withTimeout(host.exited, 'gamehost to exit');
  dc.stopAdapter();
  return code;
}

// A raw TCP connection for what no client sends.
function rawConnect(port) {
  return new Promise((resolve, reject) => {
    const s = net.createConnection(port, '127.0.0.1', () => resolve(s));
    s.on('error', reject);
    s.data = Buffer.alloc(0);
    s.on('data', (d) => { s.data = Buffer.concat([s.data, d]); });
    s.gone = new Promise((r) => s.on("close", r));
  });
}

function frame(msg) {
  const body = JSON.stringify(msg);
  return `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
}

// The messages received on a raw connection.
function messages(s) {
  const out = [];
  let buf = s.data;
  for (;;) {
    const i = buf.indexOf('\r\n\r\n');
    if (i < 0) break;
    const m = /Content-Length: (\d+)/.exec(buf.subarray(0, i).toString());
    const n = Number(m[1]);
    if (buf.length < i + 4 + n) break;
    out.push(JSON.parse(buf.subarray(i + 4, i + 4 + n).toString()));
    buf = buf.subarray(i + 4 + n);
  }
  return out;
}

// Polls check (which may answer a promise) until it answers something true.
async function until(check, what) {
  const end = Date.now() + TIMEOUT;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

module.exports = {
  attach, breakpoints, event, finish, frame, messages, outputOf, pack, rawConnect, scopes, startHost, stoppedAt,
  until, variables, withTimeout, TIMEOUT,
};
