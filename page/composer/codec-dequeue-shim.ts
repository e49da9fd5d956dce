// Engines before Chromium 106 (Qt 6.4's is 102) have WebCodecs but no "dequeue" event on their
// codecs; the media library waits on that event to keep its queues short. This gives such
// engines the event: it fires after each output, and a short poll catches a queue that shrank
// without an output (a decoder that holds frames back for reordering).

type Codec = {
  readonly state: string;
  readonly decodeQueueSize?: number;
  readonly encodeQueueSize?: number;
};

const POLL_MS = 4;

type CodecClass = new (init: {
  output: (...args: never[]) => void;
  error: (e: DOMException) => void;
}) => Codec;

function withDequeueEvent(Base: CodecClass): CodecClass {
  class WithDequeue extends Base {
    private readonly events = new EventTarget();
    private listeners = 0;
    private lastQueue = 0;
    private timer: ReturnType<typeof setTimeout> | null = null;

    constructor(init: ConstructorParameters<CodecClass>[0]) {
      // The output callback is handed over before the codec exists.
      const relay: { codec: WithDequeue | null } = { codec: null };
      super({
        ...init,
        output: (...args: never[]) => {
          init.output(...args);
          relay.codec?.dequeued();
        },
      });
      relay.codec = this;
    }

    private queueSize(): number {
      return this.decodeQueueSize ?? this.encodeQueueSize ?? 0;
    }

    private dequeued(): void {
      this.lastQueue = this.queueSize();
      this.events.dispatchEvent(new Event('dequeue'));
    }

    private poll(): void {
      this.timer = null;
      if (this.listeners <= 0 || this.state === 'closed') return;
      const size = this.queueSize();
      if (size < this.lastQueue) this.dequeued();
      else this.lastQueue = size;
      this.timer = setTimeout(() => this.poll(), POLL_MS);
    }

    addEventListener(
      type: string,
      listener: EventListener,
      options?: AddEventListenerOptions,
    ): void {
      if (type !== 'dequeue') return;
      this.listeners += 1;
      const once = options?.once === true;
      this.events.addEventListener(
        type,
        once
          ? (event) => {
              this.listeners -= 1;
              listener(event);
            }
          : listener,
        options,
      );
      this.lastQueue = this.queueSize();
      if (this.timer === null) this.timer = setTimeout(() => this.poll(), POLL_MS);
    }

    removeEventListener(type: string, listener: EventListener): void {
      if (type !== 'dequeue') return;
      this.listeners = Math.max(0, this.listeners - 1);
      this.events.removeEventListener(type, listener);
    }
  }
  return WithDequeue;
}

const NAMES = ['VideoDecoder', 'AudioDecoder', 'VideoEncoder', 'AudioEncoder'] as const;

/** Gives this engine's codecs the "dequeue" event where they lack it; does nothing otherwise. */
export function ensureCodecDequeueEvents(): void {
  const scope = globalThis as unknown as Record<string, CodecClass | undefined>;
  for (const name of NAMES) {
    const Codec = scope[name];
    if (typeof Codec !== 'function' || 'ondequeue' in Codec.prototype) continue;
    const Shimmed = withDequeueEvent(Codec);
    // Static members (isConfigSupported) come along through the prototype chain of the class.
    scope[name] = Shimmed;
  }
}
