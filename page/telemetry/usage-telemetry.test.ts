// @vitest-environment node
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createUsageEventSender,
  telemetryEndpointFor,
  TELEMETRY_TIMEOUT_MS,
  type UsageEvent,
} from './usage-telemetry';

type Received = {
  method?: string;
  url?: string;
  headers: IncomingMessage['headers'];
  body: string;
  closedAfterMs?: number;
};

/** A loopback receiver that records each request; `answer` false leaves requests hanging. */
class Receiver {
  readonly requests: Received[] = [];
  private server!: Server;
  private waiters: Array<() => void> = [];
  baseUrl = '';

  constructor(private readonly answer: boolean) {}

  async start(): Promise<void> {
    this.server = createServer((request, response) => {
      const started = Date.now();
      const record: Received = {
        method: request.method,
        url: request.url,
        headers: request.headers,
        body: '',
      };
      request.on('data', (chunk: Buffer) => (record.body += chunk.toString('utf8')));
      request.on('end', () => {
        this.requests.push(record);
        this.waiters.splice(0).forEach((wake) => wake());
        if (this.answer) response.writeHead(201).end();
      });
      response.on('close', () => {
        record.closedAfterMs = Date.now() - started;
        this.waiters.splice(0).forEach((wake) => wake());
      });
    });
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.baseUrl = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  /** Resolves once `done` holds, re-checking after every request event. */
  async until(done: () => boolean): Promise<void> {
    while (!done()) await new Promise<void>((wake) => this.waiters.push(wake));
  }

  stop(): Promise<void> {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

const event: UsageEvent = {
  deviceUuid: '0b7c2d8e-4a1f-4c3e-9d2b-1f0e5a6b7c8d',
  enabled: true,
  eventType: 'video_saved',
  videoNumber: 42,
};

describe('telemetryEndpointFor', () => {
  it.each<[string | undefined, string | null]>([
    [undefined, null],
    ['', null],
    ['https://x.supabase.co', 'https://x.supabase.co/rest/v1/desktop_telemetry'],
    ['https://x.supabase.co/', 'https://x.supabase.co/rest/v1/desktop_telemetry'],
    ['https://x.supabase.co//', 'https://x.supabase.co//rest/v1/desktop_telemetry'],
  ])('%j -> %j', (url, endpoint) => {
    expect(telemetryEndpointFor(url)).toBe(endpoint);
  });
});

describe('skipped events', () => {
  const fetchSpy = vi.fn(() => Promise.resolve(new Response(null)));
  beforeEach(() => vi.stubGlobal('fetch', fetchSpy));
  afterEach(() => {
    vi.unstubAllGlobals();
    fetchSpy.mockClear();
  });

  const configured = { url: 'http://127.0.0.1:9', anonKey: 'anon' };
  it.each<[string, { url?: string; anonKey?: string }, Partial<UsageEvent>]>([
    ['no build settings, usage data on', {}, {}],
    ['no endpoint', { anonKey: 'anon' }, {}],
    ['empty anonymous key', { url: configured.url, anonKey: '' }, {}],
    ['usage data off', configured, { enabled: false }],
    ['no device identifier', configured, { deviceUuid: null }],
    ['empty device identifier', configured, { deviceUuid: '' }],
    ['video number 0', configured, { videoNumber: 0 }],
    ['negative video number', configured, { videoNumber: -3 }],
    ['video number not a number', configured, { videoNumber: Number.NaN }],
    ['infinite video number', configured, { videoNumber: Number.POSITIVE_INFINITY }],
  ])('%s sends nothing', (_name, settings, change) => {
    createUsageEventSender({ url: settings.url, anonKey: settings.anonKey })({
      ...event,
      ...change,
    });
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('sends nothing while the view reports it is offline', () => {
    vi.stubGlobal('navigator', { onLine: false });
    createUsageEventSender(configured)(event);
    expect(fetchSpy).not.toHaveBeenCalled();
    vi.stubGlobal('navigator', { onLine: true });
    createUsageEventSender(configured)(event);
    expect(fetchSpy).toHaveBeenCalledTimes(1);
  });

  it('never throws, also when fetch throws at once', () => {
    vi.stubGlobal('fetch', () => {
      throw new TypeError('no fetch');
    });
    expect(createUsageEventSender(configured)(event)).toBeUndefined();
  });
});

describe('against a loopback receiver', () => {
  let receiver: Receiver;
  afterEach(() => receiver.stop());

  it('posts the body members in order with the four headers', async () => {
    receiver = new Receiver(true);
    await receiver.start();
    createUsageEventSender({ url: `${receiver.baseUrl}/`, anonKey: 'anon-key' })(event);
    await receiver.until(() => receiver.requests.length === 1);
    const [request] = receiver.requests;
    expect(request.method).toBe('POST');
    expect(request.url).toBe('/rest/v1/desktop_telemetry');
    expect(request.headers).toMatchObject({
      'content-type': 'application/json',
      apikey: 'anon-key',
      authorization: 'Bearer anon-key',
      prefer: 'return=minimal',
    });
    expect(request.body).toBe(
      '{"device_uuid":"0b7c2d8e-4a1f-4c3e-9d2b-1f0e5a6b7c8d","event_type":"video_saved","video_number":42}',
    );
  });

  it('aborts a request that gets no answer after 2500 ms, silently', async () => {
    receiver = new Receiver(false);
    await receiver.start();
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      createUsageEventSender({ url: receiver.baseUrl, anonKey: 'k' })(event);
      await receiver.until(() => receiver.requests[0]?.closedAfterMs !== undefined);
      expect(receiver.requests[0].closedAfterMs).toBeGreaterThanOrEqual(TELEMETRY_TIMEOUT_MS - 100);
      expect(receiver.requests[0].closedAfterMs).toBeLessThan(TELEMETRY_TIMEOUT_MS + 1500);
      await new Promise((resolve) => setImmediate(resolve));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });

  it('swallows a refused connection', async () => {
    receiver = new Receiver(true);
    await receiver.start();
    const url = receiver.baseUrl;
    await receiver.stop();
    const realFetch = globalThis.fetch;
    const sent: Array<Promise<Response>> = [];
    vi.stubGlobal('fetch', (...args: Parameters<typeof fetch>) => {
      const request = realFetch(...args);
      sent.push(request);
      return request;
    });
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      createUsageEventSender({ url, anonKey: 'k' })(event);
      expect(sent).toHaveLength(1);
      await expect(sent[0]).rejects.toThrow();
      await new Promise((resolve) => setImmediate(resolve));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off('unhandledRejection', unhandled);
      vi.unstubAllGlobals();
    }
  });
});
