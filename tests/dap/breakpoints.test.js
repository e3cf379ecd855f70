// Breakpoints: in start-up code with --debug-wait, conditions, hit counts,
// logpoints, function breakpoints; where a breakpoint lands and which files
// it matches (the packer's source paths, --debug-source-root).
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const main = `local helper = require('game.helper')
function Tick(n)
  ticks = n + 1 return n + 1
end

function GlobalInit()
  local x = 41
  x = helper.inc(x)
  print('init', x)
end

local n = 0
function GlobalUpdate(dt)
  n = Tick(n)
  local v = n * 10
  local w = v + 1
  local z = w + 1
  return z
end
`;
const helper = `local M = {}
M.loaded = true
function M.inc(v)
  return v + 1
end
return M
`;

test('a breakpoint in GlobalInit and one in a module body stop the start held by --debug-wait', async () => {
  const game = h.pack({ 'lua/Main.lua': main, 'lua/game/helper.lua': helper });
  const host = await h.startHost(game, ['--debug-wait']);
  try {
    const dc = await h.attach(host.port);
    const mainPath = path.join(game.src, 'lua/Main.lua');
    const helperPath = path.join(game.src, 'lua/game/helper.lua');
    // Nothing is loaded yet: the breakpoints wait, and are verified once the package says where its scripts are.
    const changed = [];
    dc.on('breakpoint', (e) => changed.push(e.body.breakpoint));
    const [init] = await h.breakpoints(dc, mainPath, [7]);
    const [body] = await h.breakpoints(dc, helperPath, [2]);
    assert.strictEqual(init.verified, false);
    let stopped = h.event(dc, 'stopped');
    await dc.configurationDoneRequest();
    let at = await h.stoppedAt(dc, stopped);
    assert.strictEqual(at.event.reason, 'breakpoint');
    assert.deepStrictEqual(at.event.hitBreakpointIds, [body.id]);
    assert.strictEqual(at.frames[0].source.path, helperPath);
    assert.strictEqual(at.frames[0].line, 2);
    assert.ok(!host.out.includes('init'), 'GlobalInit has not run');
    assert.deepStrictEqual(changed.map((b) => [b.id, b.verified]).sort(), [[body.id, true], [init.id, true]].sort());

    stopped = h.event(dc, 'stopped');
    await dc.continueRequest({ threadId: 1 });
    at = await h.stoppedAt(dc, stopped);
    assert.deepStrictEqual(at.event.hitBreakpointIds, [init.id]);
    assert.strictEqual(at.frames[0].name, 'GlobalInit');
    assert.strictEqual(at.frames[0].source.path, mainPath);
    assert.strictEqual(at.frames[0].line, 7);
    assert.strictEqual(at.frames[0].source.sourceReference, undefined, 'the file is there: no text is sent');
    await dc.continueRequest({ threadId: 1 });
    await h.outputOf(host, 'init\t42');
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});

test('conditions, hit counts, logpoints and function breakpoints', async () => {
  const game = h.pack({ 'lua/Main.lua': main, 'lua/game/helper.lua': helper });
  const host = await h.startHost(game, ['--debug-wait']);
  try {
    const dc = await h.attach(host.port);
    const file = path.join(game.src, 'lua/Main.lua');
    const bps = await h.breakpoints(dc, file, [
      { line: 16, condition: 'n == 3' },
      { line: 17, hitCondition: '5' },
      { line: 18, logMessage: 'frame {n} v={v} {nosuch.field}' },
    ]);
    assert.ok(bps.every((b) => !b.verified), 'nothing is loaded yet');
    let stopped = h.event(dc, 'stopped');
    await dc.configurationDoneRequest();
    let at = await h.stoppedAt(dc, stopped);
    assert.strictEqual(at.frames[0].line, 16);
    const ev = (expr) => dc.evaluateRequest({ expression: expr, frameId: at.frames[0].id, context: 'watch' });
    assert.strictEqual((await ev('n')).body.result, '3');

    stopped = h.event(dc, 'stopped');
    await dc.continueRequest({ threadId: 1 });
    at = await h.stoppedAt(dc, stopped);
    assert.strictEqual(at.frames[0].line, 17);
    assert.strictEqual((await ev('n')).body.result, '5', 'the fifth time the line ran');
    const logs = dc.outputs.filter((o) => o.output.startsWith('frame ')).map((o) => o.output);
    assert.deepStrictEqual(logs.slice(0, 4).map((l) => l.split(' {')[0]),
      ['frame 1 v=10', 'frame 2 v=20', 'frame 3 v=30', 'frame 4 v=40']);
    assert.match(logs[0], /\{.*nosuch.*\}/, 'a failing part names its error');
    assert.strictEqual(dc.outputs.find((o) => o.output.startsWith('frame 1')).line, 18);

    // Function breakpoints: a global function, and a module's function by its module name.
    await h.breakpoints(dc, file, []);
    const fbs = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'Tick' }, { name: 'game.helper.inc' }] });
    assert.ok(fbs.body.breakpoints.every((b) => b.verified));
    stopped = h.event(dc, 'stopped');
    await dc.continueRequest({ threadId: 1 });
    at = await h.stoppedAt(dc, stopped);
    assert.strictEqual(at.event.reason, 'function breakpoint');
    assert.strictEqual(at.frames[0].name, 'Tick');
    assert.strictEqual(at.frames[0].line, 3);
    assert.strictEqual(at.frames[1].name, 'GlobalUpdate');
    let stops = 0;
    dc.on('stopped', () => stops++);
    const r = await dc.evaluateRequest({ expression: 'require("game.helper").inc(1)', frameId: at.frames[0].id });
    assert.strictEqual(r.body.result, '2');
    await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
    await dc.continueRequest({ threadId: 1 });
    // An evaluation never stops; with no breakpoint left the game runs on.
    const ticks = async () => Number((await dc.evaluateRequest({ expression: 'ticks' })).body.result);
    const first = await ticks();
    await h.until(async () => (await ticks()) > first + 2, 'frames to run');
    assert.strictEqual(stops, 0);
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});

test('breakpoint lines and files: blank lines move on, lines past the end and other files stay unverified, copies match by --debug-source-root', async () => {
  const game = h.pack({ 'lua/Main.lua': main, 'lua/game/helper.lua': helper });
  // The sources copied elsewhere; the folder packed is gone.
  const copy = path.join(game.dir, 'copy');
  fs.cpSync(game.src, copy, { recursive: true });
  fs.rmSync(game.src, { recursive: true });
  const host = await h.startHost(game, ['--debug-wait', '--debug-source-root', copy]);
  try {
    const dc = await h.attach(host.port);
    const file = path.join(copy, 'lua/Main.lua');
    const stopped = h.event(dc, 'stopped');
    await h.breakpoints(dc, file, [5]);
    await dc.configurationDoneRequest();
    const at = await h.stoppedAt(dc, stopped);
    // Line 5 is blank: the breakpoint went to the next line with code, the
    // definition of GlobalInit, run by the chunk's body.
    assert.strictEqual(at.frames[0].line, 6);
    assert.strictEqual(at.frames[0].name, 'main chunk');
    assert.strictEqual(at.frames[0].source.path, file);

    const [past] = await h.breakpoints(dc, file, [400]);
    assert.strictEqual(past.verified, false);
    assert.match(past.message, /20 lines/);
    const [other] = await h.breakpoints(dc, path.join(game.dir, 'elsewhere.lua'), [1]);
    assert.strictEqual(other.verified, false);
    const [moved] = await h.breakpoints(dc, file, [{ line: 11 }]);
    assert.strictEqual(moved.line, 12);
    assert.ok(moved.verified);

    // The scripts loaded, and the text of one the client has no file of.
    const loaded = (await dc.customRequest('loadedSources')).body.sources;
    const names = loaded.map((s) => s.name).sort();
    assert.deepStrictEqual(names, ['Main.lua', '[string]', 'helper.lua']);
    const entry = loaded.find((s) => s.name === '[string]');
    const text = await dc.sourceRequest({ source: entry, sourceReference: entry.sourceReference });
    assert.strictEqual(text.body.content, "require('Main')");
    const byPath = await dc.sourceRequest({ source: { path: file }, sourceReference: 0 });
    assert.strictEqual(byPath.body.content, main);
    await assert.rejects(dc.sourceRequest({ sourceReference: 9999 }), /no such source/);
    await dc.continueRequest({ threadId: 1 });
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});

test('without the sources on disk a frame carries the script text', async () => {
  const game = h.pack({ 'lua/Main.lua': main, 'lua/game/helper.lua': helper });
  fs.rmSync(game.src, { recursive: true });
  const host = await h.startHost(game, ['--debug-wait']);
  try {
    const dc = await h.attach(host.port);
    await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'GlobalInit' }] });
    const stopped = h.event(dc, 'stopped');
    await dc.configurationDoneRequest();
    const at = await h.stoppedAt(dc, stopped);
    const src = at.frames[0].source;
    assert.strictEqual(src.path, path.join(game.src, 'lua/Main.lua'));
    assert.ok(src.sourceReference > 0);
    assert.strictEqual((await dc.sourceRequest({ source: src, sourceReference: src.sourceReference })).body.content, main);
    await dc.continueRequest({ threadId: 1 });
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});
