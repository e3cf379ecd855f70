// Exception stops: a runtime error on its way to the host's error route
// stops where it was raised, before the script's LuaErrorCatch (or the error
// page) runs; errors caught by pcall stop only when that filter is on.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const h = require('./harness');

const main = `frames = 0
function LuaErrorCatch(from) print('error caught', from) return true end
local function explode(t)
  local depth = 3
  return t.field.deeper
end
function GlobalInit()
  local ok, err = pcall(error, 'caught boom')
  print('pcall', ok, err)
end
function GlobalUpdate()
  frames = frames + 1
  if frames == 2 then explode({}) end
end
`;

test('a runtime error stops where it was raised, before the error route', async () => {
  const game = h.pack({ 'lua/Main.lua': main });
  const host = await h.startHost(game, ['--debug-wait']);
  try {
    const dc = await h.attach(host.port);
    assert.deepStrictEqual(dc.capabilities.exceptionBreakpointFilters.map((f) => [f.filter, f.default]),
      [['error', true], ['caught', false]]);
    const stopped = h.event(dc, 'stopped');
    await dc.configurationDoneRequest();  // the default filters
    const at = await h.stoppedAt(dc, stopped);
    assert.strictEqual(at.event.reason, 'exception');
    assert.match(at.event.text, /Main\.lua:5: attempt to index a nil value \(field 'field'\)/);
    assert.ok(host.out.includes('pcall\tfalse\tcaught boom'), 'the caught error did not stop');
    assert.ok(!host.out.includes('error caught'), 'LuaErrorCatch has not run yet');
    assert.deepStrictEqual(at.frames.map((f) => [f.name, f.line]).slice(0, 2), [['explode', 5], ['GlobalUpdate', 13]]);
    assert.strictEqual(at.frames[0].source.path, path.join(game.src, 'lua/Main.lua'));
    const locals = await h.variables(dc, (await h.scopes(dc, at.frames[0].id)).Locals.variablesReference);
    assert.strictEqual(locals.byName.depth.value, '3');
    const info = await dc.exceptionInfoRequest({ threadId: 1 });
    assert.match(info.body.description, /attempt to index/);
    assert.match(info.body.details.stackTrace, /in (upvalue|local) 'explode'|in function/);
    await dc.continueRequest({ threadId: 1 });
    await h.outputOf(host, 'error caught\t1');
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});

test('errors caught by pcall stop when asked for, and the pcall still answers', async () => {
  const game = h.pack({ 'lua/Main.lua': main });
  const host = await h.startHost(game, ['--debug-wait']);
  try {
    const dc = await h.attach(host.port);
    await dc.setExceptionBreakpointsRequest({ filters: ['caught'] });
    await assert.rejects(dc.setExceptionBreakpointsRequest({ filters: ['bogus'] }), /no exception filter bogus/);
    await dc.setExceptionBreakpointsRequest({ filters: ['caught'] });
    const stopped = h.event(dc, 'stopped');
    await dc.configurationDoneRequest();
    const at = await h.stoppedAt(dc, stopped);
    assert.strictEqual(at.event.reason, 'exception');
    assert.strictEqual(at.event.text, 'caught boom');
    assert.deepStrictEqual(at.frames.map((f) => f.name).slice(0, 3), ['[C] error', '[C] pcall', 'GlobalInit']);
    await dc.continueRequest({ threadId: 1 });
    await h.outputOf(host, 'pcall\tfalse\tcaught boom');
    // The uncaught error is off with this filter list: the error route runs at once.
    await h.outputOf(host, 'error caught\t1');
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});
