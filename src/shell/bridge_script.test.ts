// @vitest-environment node
// The bridge script's invoke(): bodies written a slice at a time must be the text that
// JSON.stringify gives, and calls must leave in the order they were made.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

type Sent = { url: string; body: Blob | string };
type Bridge = { invoke: (command: string, args?: unknown) => Promise<unknown> };

const source = readFileSync(join(__dirname, 'bridge_script.cc'), 'utf8');
const body = source.slice(source.indexOf('R"JS(') + 5, source.indexOf(')JS"'));

function installBridge(textBody: boolean): { bridge: Bridge; sent: Sent[] } {
  const sent: Sent[] = [];
  const scope: { __OMBREVO_HOST__?: Bridge } = {};
  const fetch = (url: string, init: { body: Blob | string }) => {
    sent.push({ url, body: init.body });
    return Promise.resolve({ ok: true, json: () => Promise.resolve({ ok: true, result: url }) });
  };
  const run = new Function('window', 'fetch', 'invokeServer', 'fileServer', 'textBody', body);
  run(scope, fetch, 'http://calls', 'http://files', textBody);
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
});
