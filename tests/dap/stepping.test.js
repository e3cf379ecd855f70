// Steps across modules and out of the frame's call, a step over a yield of
// a coroutine the game resumes every frame, and pause of a running game (in
// its frames, and stuck in a loop of one).
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const h = require('./harness');

const main = `local util = require('game.util')
function GlobalInit()
  local a = 1
  local b = util.double(a)
  local c = b + 1
  print('done', c)
end
function GlobalUpdate() end
`;
const util = `local M = {}
function M.double(x)
  local y = x * 2
  return y
end
return M
`;

async function step(dc, kind) {
  const stopped = h.event(dc, 'stopped');
  await dc[kind + 'Request']({ threadId: 1 });
  return h.stoppedAt(dc, stopped);
}

test('next, step in and step out across modules, and on past the end of the host call', async () => {
  const game = h.pack({ 'lua/Main.lua': main, 'lua/game/util.lua': util });
  const host = await h.startHost(game, ['--debug-wait']);
  try {
    const dc = await h.attach(host.port);
    const mainPath = path.join(game.src, 'lua/Main.lua');
    const utilPath = path.join(game.src, 'lua/game/util.lua');
    await h.breakpoints(dc, mainPath, [3]);
    const stopped = h.event(dc, 'stopped');
    await dc.configurationDoneRequest();
    let at = await h.stoppedAt(dc, stopped);
    assert.strictEqual(at.frames[0].line, 3);
    await h.breakpoints(dc, mainPath, []);
    const where = (s) => [path.basename(s.frames[0].source.path), s.frames[0].line, s.event.reason];
    at = await step(dc, 'next');
    assert.deepStrictEqual(where(at), ['Main.lua', 4, 'step']);
    at = await step(dc, 'stepIn');
    assert.deepStrictEqual(where(at), ['util.lua', 3, 'step']);
    assert.strictEqual(at.frames[0].source.path, utilPath);
    assert.strictEqual(at.frames[0].name, 'double');
    assert.deepStrictEqual(at.frames.slice(1).map((f) => [f.name, f.line]), [['GlobalInit', 4]]);
    at = await step(dc, 'next');
    assert.deepStrictEqual(where(at), ['util.lua', 4, 'step']);
    at = await step(dc, 'stepOut');
    assert.deepStrictEqual(where(at), ['Main.lua', 5, 'step']);
    at = await step(dc, 'next');
    assert.deepStrictEqual(where(at), ['Main.lua', 6, 'step']);
    at = await step(dc, 'next');  // over print: no stop inside it
    assert.deepStrictEqual(where(at), ['Main.lua', 7, 'step']);
    assert.ok(host.out.includes('done\t3'));
    // Past the end of GlobalInit the host runs on; the next line of script
    // that runs is the first frame's GlobalUpdate.
    at = await step(dc, 'next');
    assert.deepStrictEqual(where(at), ['Main.lua', 8, 'step']);
    assert.strictEqual(at.frames[0].name, 'GlobalUpdate');
    await dc.continueRequest({ threadId: 1 });
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});

const coroutines = `local log = {}
local co
local function worker()
  log[#log + 1] = 'a'
  coroutine.yield()
  log[#log + 1] = 'b'
  coroutine.yield()
  log[#log + 1] = 'c'
end
frames = 0
function GlobalInit() co = coroutine.create(worker) end
function GlobalUpdate()
  if coroutine.status(co) ~= 'dead' then coroutine.resume(co) end
  frames = frames + 1
end
`;

test('a step over a yield stops at the next line of the coroutine, a frame later', async () => {
  const game = h.pack({ 'lua/Main.lua': coroutines });
  const host = await h.startHost(game, ['--debug-wait']);
  try {
    const dc = await h.attach(host.port);
    await h.breakpoints(dc, path.join(game.src, 'lua/Main.lua'), [5]);
    const stopped = h.event(dc, 'stopped');
    await dc.configurationDoneRequest();
    let at = await h.stoppedAt(dc, stopped);
    assert.strictEqual(at.frames[0].line, 5);
    // The coroutine's frames, then the thread that resumed it.
    assert.deepStrictEqual(at.frames.map((f) => f.name),
      ['function <lua/Main.lua:3>', 'coroutine resumed', '[C] resume', 'GlobalUpdate']);
    assert.strictEqual(at.frames[1].presentationHint, 'label');
    assert.strictEqual(at.frames[2].presentationHint, 'subtle');
    const frames = async (s) => (await dc.evaluateRequest({ expression: 'frames', frameId: s.frames[0].id })).body.result;
    assert.strictEqual(await frames(at), '0');
    await h.breakpoints(dc, path.join(game.src, 'lua/Main.lua'), []);
    const lines = [];
    for (const expect of [[6, '1'], [7, '1'], [8, '2'], [9, '2']]) {
      at = await step(dc, 'next');
      lines.push([at.frames[0].line, await frames(at)]);
      assert.deepStrictEqual(lines[lines.length - 1], expect, JSON.stringify(lines));
    }
    // The coroutine ends: the step goes on in the thread that resumed it.
    at = await step(dc, 'next');
    assert.deepStrictEqual([at.frames[0].name, at.frames[0].line], ['GlobalUpdate', 14]);
    await dc.continueRequest({ threadId: 1 });
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});

const busy = `count = 0
spin = false
function GlobalInit() end
function GlobalUpdate()
  count = count + 1
  if count == 3 then spin = true print('spinning') end
  local turns = 0
  while spin do turns = turns + 1 end
end
`;

test('pause stops a game stuck in a loop, and a game running its frames', async () => {
  const game = h.pack({ 'lua/Main.lua': busy });
  const host = await h.startHost(game, ['--debug-wait']);
  try {
    const dc = await h.attach(host.port);
    await dc.configurationDoneRequest();
    await h.outputOf(host, 'spinning');
    let stopped = h.event(dc, 'stopped');
    await dc.pauseRequest({ threadId: 1 });
    let at = await h.stoppedAt(dc, stopped);
    assert.strictEqual(at.event.reason, 'pause');
    assert.strictEqual(at.frames[0].name, 'GlobalUpdate');
    assert.strictEqual(at.frames[0].line, 8);
    const id = at.frames[0].id;
    assert.strictEqual((await dc.evaluateRequest({ expression: 'turns > 0', frameId: id })).body.result, 'true');
    await dc.evaluateRequest({ expression: 'spin = false', frameId: id, context: 'repl' });
    await dc.continueRequest({ threadId: 1 });
    // Running its frames again: the next frame stops at its first line.
    stopped = h.event(dc, 'stopped');
    await dc.pauseRequest({ threadId: 1 });
    at = await h.stoppedAt(dc, stopped);
    assert.strictEqual(at.event.reason, 'pause');
    assert.deepStrictEqual([at.frames[0].name, at.frames[0].line], ['GlobalUpdate', 5]);
    const count = Number((await dc.evaluateRequest({ expression: 'count', frameId: at.frames[0].id })).body.result);
    assert.ok(count > 3, String(count));
    await dc.continueRequest({ threadId: 1 });
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});
