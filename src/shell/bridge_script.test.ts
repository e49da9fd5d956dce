// @vitest-environment node
// The bridge script's invoke(): bodies written a slice at a time must be the text that
// JSON.stringify gives, and calls must leave in the order they were made.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';

// `url` is the route, `query` the call's place in the page's order.
type Sent = { url: string; query: string; body: Blob | string };
type Bridge = { invoke: (command: string, args?: unknown) => Promise<unknown> };

const source = readFileSync(join(__dirname, 'bridge_script.cc'), 'utf8');
const body = source.slice(source.indexOf('R"JS(') + 5, source.indexOf(')JS"'));

type Answer = { ok: boolean; result?: unknown; error?: unknown };
type Host = (sent: Sent) => Promise<Answer>;

function installBridge(
  textBody: boolean,
  options: { host?: Host; partLimits?: { over: number; size: number } } = {},
): { bridge: Bridge; sent: Sent[] } {
  const sent: Sent[] = [];
  const scope: { __OMBREVO_HOST__?: Bridge } = {};
  const host: Host = options.host ?? ((call) => Promise.resolve({ ok: true, result: call.url }));
  const fetch = (target: string, init: { body: Blob | string }) => {
    const [url, query = ''] = target.split('?');
    const call = { url, query, body: init.body };
    sent.push(call);
    return host(call).then((answer) => ({ ok: true, json: () => Promise.resolve(answer) }));
  };
  const run = new Function(
    'window',
    'fetch',
    'invokeServer',
    'fileServer',
    'textBody',
    'partLimits',
    body,
  );
  run(scope, fetch, 'http://calls', 'http://files', textBody, options.partLimits);
  return { bridge: scope.__OMBREVO_HOST__!, sent };
}

const text = (sent: Sent) =>
  typeof sent.body === 'string' ? Promise.resolve(sent.body) : sent.body.text();

const workspace = {
  patients: [{ id: 'a', name: 'Ana "A"\n', age: undefined, notes: 'é', skip: () => 1 }],
  progress: Array.from({ length: 5000 }, (_, i) => ({
    patientId: `p${i % 7}`,
    levelId: i,
    completed: i % 2 === 0,
    lastPracticedAt: i % 2 ? null : new Date(i * 1000),
    gone: undefined,
  })),
  activePatientId: null,
  settings: { shareAnonymousUsageData: true },
};

const argumentsCases: [string, unknown][] = [
  ['no argument', undefined],
  ['an empty record', {}],
  ['a large workspace', { state: workspace }],
  ['arrays with holes and nested records', { list: [1, undefined, () => 2, [3, [4]], { x: 5 }] }],
  [
    'a long base64 text and a long other text',
    { base64Data: 'QUJD'.repeat(30000), t: 'é'.repeat(70000) },
  ],
  [
    'a long array mixing records and numbers',
    { a: Array.from({ length: 260 }, (_, i) => (i % 3 ? i : { i })) },
  ],
];

describe.each([false, true])('invoke with textBody %s', (textBody) => {
  it('sends what JSON.stringify gives, in call order', async () => {
    const { bridge, sent } = installBridge(textBody);
    const answers = argumentsCases.map(([, args], i) => bridge.invoke(`c${i}`, args));
    await Promise.all(answers);
    expect(sent.map((s) => s.url)).toEqual(
      argumentsCases.map((_, i) => `http://calls/invoke/c${i}`),
    );
    for (const [i, [name, args]] of argumentsCases.entries()) {
      expect(await text(sent[i]), name).toBe(JSON.stringify(args ?? {}));
    }
  });

  it('rejects a cyclic argument with a text and goes on with later calls', async () => {
    const { bridge, sent } = installBridge(textBody);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const failed = bridge.invoke('cyclic', { cyclic }).catch((error: unknown) => error);
    await expect(bridge.invoke('after', { a: 1 })).resolves.toBe('http://calls/invoke/after');
    expect(typeof (await failed)).toBe('string');
    expect(sent.map((s) => s.url)).toEqual(['http://calls/invoke/after']);
  });

  it('numbers the calls in the order invoke() was called, under one name per page', async () => {
    const { bridge, sent } = installBridge(textBody);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await Promise.allSettled([
      bridge.invoke('a', { big: 'x'.repeat(200000) }),
      bridge.invoke('cyclic', cyclic),
      bridge.invoke('b'),
    ]);
    const tickets = sent.map((s) => /^call=([a-z0-9]+)\.(\d+)$/.exec(s.query));
    expect(tickets.map((t) => t?.[2])).toEqual(['1', '2']);
    expect(tickets[0]?.[1]).toBe(tickets[1]?.[1]);
    // Another page load draws another name.
    const again = installBridge(textBody);
    await again.bridge.invoke('a');
    expect(again.sent[0].query).toMatch(/\.1$/);
    expect(again.sent[0].query).not.toBe(sent[0].query);
  });

  it('sends a long body in parts one after another, the last answer being the call', async () => {
    const partLimits = { over: 1000, size: 400 };
    const args = { base64Data: 'QUJD'.repeat(500), note: 'é'.repeat(10) };
    const taken: Sent[] = [];
    const { bridge, sent } = installBridge(textBody, {
      partLimits,
      host: (call) => {
        // Each part leaves only once the one before was taken.
        expect(sent.length).toBe(taken.length + 1);
        taken.push(call);
        const last = /parts=(\d+)/.exec(call.query)?.[1] === String(taken.length);
        return Promise.resolve(last ? { ok: true, result: 'joined' } : { ok: true, result: null });
      },
    });
    await expect(bridge.invoke('save_patient_video', args)).resolves.toBe('joined');
    expect(sent.length).toBeGreaterThan(2);
    const joined = (await Promise.all(sent.map(text))).join('');
    expect(joined).toBe(JSON.stringify(args));
    for (const [i, part] of sent.entries()) {
      expect(part.query).toMatch(new RegExp(`^call=[a-z0-9]+\\.1&part=${i}&parts=${sent.length}$`));
    }
  });

  it('stops at a refused part and gives a call up that never reached the host', async () => {
    const partLimits = { over: 10, size: 8 };
    const refusing = installBridge(textBody, {
      partLimits,
      host: () => Promise.resolve({ ok: false, error: 'part 1 is missing' }),
    });
    await expect(refusing.bridge.invoke('x', { a: 'y'.repeat(40) })).rejects.toBe(
      'part 1 is missing',
    );
    expect(refusing.sent).toHaveLength(1);

    const unreachable = installBridge(textBody, {
      host: (call) =>
        call.query.endsWith('&skip=1')
          ? Promise.resolve({ ok: true, result: null })
          : Promise.reject(new TypeError('Failed to fetch')),
    });
    await expect(unreachable.bridge.invoke('x', {})).rejects.toMatch(
      /^The host could not be reached/,
    );
    await vi.waitFor(() => expect(unreachable.sent.map((s) => s.query)).toHaveLength(2));
    expect(unreachable.sent[1].query).toMatch(/^call=[a-z0-9]+\.1&skip=1$/);
    expect(unreachable.sent[1].url).toBe('http://calls/invoke/given-up');
  });
});
