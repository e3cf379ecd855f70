// The connection: one client at a time, output events, a client that
// leaves (by disconnect, or gone while the game is stopped) lets the game
// run on without its breakpoints, terminate ends the game, and bad input
// gets an error response or a closed connection and never stops the game.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');
const h = require('./harness');

const main = `frames = 0
function GlobalInit() end
function GlobalUpdate()
  frames = frames + 1
  if frames == 1 then print('hello', frames) end
  local here = frames
end
`;

// The game runs frames: the global counter goes up (asked between frames).
async function running(dc) {
  const count = async () => Number((await dc.evaluateRequest({ expression: 'frames' })).body.result);
  const first = await count();
  await h.until(async () => (await count()) > first + 1, 'frames to run');
}

test('one client at a time; output events; a client that leaves takes its breakpoints along', async () => {
  const game = h.pack({ 'lua/Main.lua': main });
  const host = await h.startHost(game, ['--debug-wait']);
  try {
    const file = path.join(game.src, 'lua/Main.lua');
    let dc = await h.attach(host.port);
    const second = new DebugClient('node', 'unused', 'gamehost');
    await second.start(host.port);
    await assert.rejects(h.withTimeout(second.initializeRequest(), 'the refusal'), /another client is attached/);
    second.stopAdapter();

    await h.breakpoints(dc, file, [6]);
    let stopped = h.event(dc, 'stopped');
    await dc.configurationDoneRequest();
    await h.stoppedAt(dc, stopped);
    // The script's print and the log's lines.
    assert.deepStrictEqual(dc.outputs.filter((o) => o.category === 'stdout').map((o) => o.output), ['hello\t1\n']);
    assert.ok(dc.outputs.some((o) => o.category === 'console' && o.output.includes('[Host ] Game started!!!')));
    // Disconnect while stopped: the game resumes, without the breakpoint.
    await dc.disconnectRequest({});
    dc.stopAdapter();
    dc = await h.attach(host.port);
    let stops = 0;
    dc.on('stopped', () => stops++);
    await dc.configurationDoneRequest();
    await running(dc);
    assert.strictEqual(stops, 0);

    // A client gone while the game is stopped: the game resumes.
    stopped = h.event(dc, 'stopped');
    await h.breakpoints(dc, file, [6]);
    await stopped;
    dc.stopAdapter();
    dc = await h.attach(host.port);
    stops = 0;
    dc.on('stopped', () => stops++);
    await running(dc);
    assert.strictEqual(stops, 0);

    const exited = h.event(dc, 'exited');
    assert.strictEqual(await h.finish(dc, host), 0);
    assert.strictEqual((await exited).body.exitCode, 0);
  } finally {
    host.kill();
  }
});

test('bad input gets an error response or a closed connection, and the game runs on', async () => {
  const game = h.pack({ 'lua/Main.lua': main });
  const host = await h.startHost(game);
  try {
    // On one connection: what can be answered is answered.
    const s = await h.rawConnect(host.port);
    const req = (seq, command, args) => h.frame({ type: 'request', seq, command, arguments: args });
    s.write('Content-Length: 9\r\n\r\n{"seq": 1');
    s.write(h.frame([1, 2, 3]));
    s.write(req(2, 'bogus'));
    s.write(req(3, 'stackTrace', { threadId: 1 }));
    s.write(req(4, 'variables', { variablesReference: 12345 }));
    s.write(req(5, 'setBreakpoints', { source: {}, breakpoints: [{ line: 'x' }] }));
    s.write(req(6, 'setBreakpoints', { source: { path: '/x.lua' }, breakpoints: [{ line: 'x' }] }));
    s.write(req(7, 'evaluate', {}));
    s.write(req(8, 'scopes', { frameId: 'no' }));
    s.write(req(9, 'source', { sourceReference: -1 }));
    s.write(req(10, 'initialize', { adapterID: 'raw' }));
    const replies = await h.until(() => {
      const m = h.messages(s).filter((x) => x.type === 'response');
      return m.length >= 11 && m;
    }, 'the answers');
    assert.deepStrictEqual(replies.map((r) => [r.request_seq, r.success]),
      [[0, false], [0, false], [2, false], [3, false], [4, false], [5, false], [6, false], [7, false], [8, false],
       [9, false], [10, true]]);
    assert.match(replies[0].message, /not JSON/);
    assert.match(replies[2].message, /unknown request bogus/);
    assert.match(replies[3].message, /not stopped/);
    s.destroy();
    await s.gone;

    // What breaks the framing closes the connection.
    for (const bad of [
      'Content-Type: x\r\n\r\n{}',
      'Content-Length: ten\r\n\r\n{}',
      'Content-Length: 1\r\nContent-Length: 1\r\n\r\n{}',
      'Content-Length: 99999999999\r\n\r\n',
      'X-Big: ' + 'a'.repeat(1 << 20) + '\r\n\r\n',
      'no header at all\r\n\r\n',
    ]) {
      const c = await h.rawConnect(host.port);
      c.write(bad);
      await h.withTimeout(c.gone, `the connection closed on ${bad.slice(0, 30)}`);
    }
    // A client that sends half a message and goes.
    const half = await h.rawConnect(host.port);
    half.write('Content-Length: 100\r\n\r\n{"seq"');
    half.destroy();
    await half.gone;

    const dc = await h.attach(host.port);
    await dc.configurationDoneRequest();
    await running(dc);
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});
