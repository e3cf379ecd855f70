// What a stopped game shows: scopes, a 10,000-entry table paged, a bound
// object by its readable properties, evaluation in a frame (its locals and
// upvalues; watch, hover and repl), setVariable, and the expressions that
// fail or loop.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const h = require('./harness');

const main = `local big = {}
for i = 1, 10000 do big[i] = i * 2 end
local counter = 7
local util = require('game.util')
function GlobalInit()
  local box = Core.AABB(1, 2, 4, 6)
  local t = { name = 'hero', hp = 30, [true] = 'yes', nested = { deep = 1 }, ['two words'] = 2 }
  local s = 'text'
  util.scale(counter, #big)
  print(counter, #big, box.Width, t.hp, s)
end
function GlobalUpdate() end
`;
const util = `local factor = 3
local M = {}
function M.scale(v, n)
  local r = v * factor
  return r + n
end
return M
`;

async function stopAt(file, line) {
  const game = h.pack({ 'lua/Main.lua': main, 'lua/game/util.lua': util });
  const host = await h.startHost(game, ['--debug-wait']);
  const dc = await h.attach(host.port);
  await h.breakpoints(dc, path.join(game.src, file), [line]);
  const stopped = h.event(dc, 'stopped');
  await dc.configurationDoneRequest();
  return { host, dc, at: await h.stoppedAt(dc, stopped) };
}

test('locals, upvalues, globals, a big table paged and a bound object', async () => {
  const { host, dc, at } = await stopAt('lua/Main.lua', 9);
  try {
    const sc = await h.scopes(dc, at.frames[0].id);
    assert.deepStrictEqual(Object.keys(sc), ['Locals', 'Upvalues', 'Globals']);
    const locals = await h.variables(dc, sc.Locals.variablesReference);
    assert.deepStrictEqual(locals.list.map((v) => v.name), ['box', 't', 's']);
    assert.strictEqual(locals.byName.s.value, '"text"');
    const ups = await h.variables(dc, sc.Upvalues.variablesReference);
    assert.strictEqual(ups.byName.counter.value, '7');
    const big = ups.byName.big;
    assert.strictEqual(big.indexedVariables, 10000);
    assert.strictEqual(big.namedVariables, 0);
    const page = await h.variables(dc, big.variablesReference, { filter: 'indexed', start: 9990, count: 10 });
    assert.deepStrictEqual(page.list.map((v) => [v.name, v.value]),
      Array.from({ length: 10 }, (_, k) => [`[${9991 + k}]`, String((9991 + k) * 2)]));

    const t = await h.variables(dc, locals.byName.t.variablesReference);
    assert.deepStrictEqual(t.list.map((v) => v.name), ['["two words"]', '[true]', 'hp', 'name', 'nested']);
    assert.strictEqual(t.byName.name.value, '"hero"');
    const nested = await h.variables(dc, t.byName.nested.variablesReference);
    assert.strictEqual(nested.byName.deep.value, '1');

    // A bound object: the readable properties of its class and its bases.
    const box = locals.byName.box;
    assert.strictEqual(box.type, 'Core.AABB');
    const props = await h.variables(dc, box.variablesReference);
    for (const p of ['Bottom', 'Center', 'HalfWidth', 'Height', 'Left', 'Right', 'Top', 'Width']) assert.ok(props.byName[p], p);
    const ev = async (e) => (await dc.evaluateRequest({ expression: e, frameId: at.frames[0].id })).body;
    assert.strictEqual(props.byName.Width.value, (await ev('box.Width')).result);
    assert.strictEqual(props.byName.Center.type, 'Engine.Vector2');

    const globals = await h.variables(dc, sc.Globals.variablesReference, { filter: 'named' });
    assert.strictEqual(globals.byName.GlobalInit.type, 'function');
    assert.ok(globals.byName.Core);

    // setVariable: a local, an upvalue, a table field, a property.
    await dc.setVariableRequest({ variablesReference: sc.Locals.variablesReference, name: 's', value: "s .. '!'" });
    await dc.setVariableRequest({ variablesReference: sc.Upvalues.variablesReference, name: 'counter', value: '99' });
    await dc.setVariableRequest({ variablesReference: locals.byName.t.variablesReference, name: 'hp', value: '31' });
    await dc.setVariableRequest({ variablesReference: box.variablesReference, name: 'Width', value: '10' });
    assert.deepStrictEqual(await Promise.all(['s', 'counter', 't.hp', 'box.Width'].map(async (e) => (await ev(e)).result)),
      ['"text!"', '99', '31', '10.0']);
    await assert.rejects(dc.setVariableRequest({ variablesReference: sc.Locals.variablesReference, name: 'nosuch', value: '1' }),
      /no variable nosuch/);
    await dc.continueRequest({ threadId: 1 });
    await h.outputOf(host, '99\t10000\t10.0\t31\ttext!');
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});

test('evaluate in a frame sees its locals and upvalues; errors and loops are error responses', async () => {
  const { host, dc, at } = await stopAt('lua/game/util.lua', 5);
  try {
    assert.deepStrictEqual(at.frames.map((f) => f.name), ['scale', 'GlobalInit']);
    const [inner, outer] = at.frames.map((f) => f.id);
    const ev = async (expression, frameId, context = 'watch') =>
      (await dc.evaluateRequest({ expression, frameId, context })).body;
    assert.strictEqual((await ev('r + v * factor', inner)).result, '42');  // local, argument, upvalue
    assert.strictEqual((await ev('s', outer, 'hover')).result, '"text"');  // the caller's local
    assert.strictEqual((await ev('r', outer)).result, 'nil');
    const t = await ev('t', outer);
    assert.ok(t.variablesReference > 0);
    // repl: statements too; a global set there is seen afterwards.
    await ev('seen = v + 1', inner, 'repl');
    assert.strictEqual((await ev('seen', inner)).result, '8');
    assert.strictEqual((await ev('math.max(r, 100)', inner, 'repl')).result, '100');
    for (const [expr, error] of [
      ['nosuch.field', /attempt to index a nil value/],
      ['1 +', /unexpected symbol|expected/],
      ['error("mine")', /mine/],
      ['(function() while true do end end)()', /ran over/],
      ['coroutine.yield()', /outside a coroutine|yield/],
    ])
      await assert.rejects(ev(expr, inner), error, expr);
    // The game is still there and stopped where it was.
    assert.strictEqual((await ev('r', inner)).result, '21');
    const st = await dc.stackTraceRequest({ threadId: 1, startFrame: 1, levels: 1 });
    assert.deepStrictEqual(st.body.stackFrames.map((f) => f.name), ['GlobalInit']);
    assert.strictEqual(st.body.totalFrames, 2);
    await dc.continueRequest({ threadId: 1 });
    assert.strictEqual(await h.finish(dc, host), 0);
  } finally {
    host.kill();
  }
});
