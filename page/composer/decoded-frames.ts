// Decoding with WebCodecs directly, one frame at a time: the decoder gets just enough input to
// give its next frame (a decoder that reorders pictures needs a few packets ahead), so only a
// handful of decoded frames exist at once however long the video is.

/** Wakes whoever waits on it, or lets the wait end on its own after a while. */
export class Signal {
  private waiters: Array<() => void> = [];

  notify(): void {
    const waiters = this.waiters;
    this.waiters = [];
    waiters.forEach((wake) => wake());
  }

  /** Completes at the next notify(), or after `limitMs`. */
  wait(limitMs: number): Promise<void> {
    return new Promise((resolve) => {
      const timer = setTimeout(done, limitMs);
      function done() {
        clearTimeout(timer);
        resolve();
      }
      this.waiters.push(done);
    });
  }
}

/** A decoded picture with its presentation time in seconds, as the frame cursor walks them. */
export type TimedVideoFrame = {
  readonly timestamp: number;
  readonly frame: VideoFrame;
  close(): void;
};

export type EncodedVideoInput = { toEncodedVideoChunk(): EncodedVideoChunk };

// How long to wait for a frame before looking at the decoder's queue again.
const POLL_MS = 8;
// Packets the decoder may hold beyond the frames it gave before it must give one: a few at
// first, more for a decoder that turns out to hold more pictures back for reordering.
const FIRST_AHEAD = 4;
const MAX_AHEAD = 16;

/**
 * The frames of one video track in presentation order. Fails with the decoder's error. `return()`
 * (or the end of the packets) closes the decoder and every frame not yet handed out.
 */
export class DecodedFrames implements AsyncIterator<TimedVideoFrame, undefined> {
  private readonly decoder: VideoDecoder;
  private readonly outputs = new Signal();
  private readonly ready: VideoFrame[] = [];
  private failure: unknown = null;
  private packetsDone = false;
  private flushed = false;
  private submitted = 0;
  private received = 0;
  private ahead = FIRST_AHEAD;

  constructor(
    config: VideoDecoderConfig,
    private readonly packets: AsyncIterator<EncodedVideoInput>,
  ) {
    this.decoder = new VideoDecoder({
      output: (frame) => {
        this.received += 1;
        if (this.decoder.state === 'closed') frame.close();
        else this.ready.push(frame);
        this.outputs.notify();
      },
      error: (error) => {
        this.failure = error;
        this.outputs.notify();
      },
    });
    this.decoder.configure({ ...config, hardwareAcceleration: 'prefer-software' });
  }

  async next(): Promise<IteratorResult<TimedVideoFrame, undefined>> {
    for (;;) {
      if (this.failure) throw this.failure;
      const frame = this.ready.shift();
      if (frame) {
        // One packet in for each frame out: the decoder works on the next pictures while this
        // one is drawn and encoded.
        if (!this.packetsDone && this.mayFeed()) await this.feed();
        return { value: timed(frame), done: false };
      }
      if (this.flushed) return this.finish();
      if (this.packetsDone) {
        await this.decoder.flush();
        this.flushed = true;
      } else if (this.mayFeed()) {
        await this.feed();
      } else {
        await this.outputs.wait(POLL_MS);
        if (this.ready.length === 0 && this.decoder.decodeQueueSize === 0) {
          // Everything sent is taken and nothing came out: the decoder holds it for reordering
          // (or dropped some): let it have one more.
          if (this.ahead < MAX_AHEAD) this.ahead += 1;
          else this.received = Math.max(this.received, this.submitted - MAX_AHEAD + 1);
        }
      }
    }
  }

  async return(): Promise<IteratorResult<TimedVideoFrame, undefined>> {
    return this.finish();
  }

  private mayFeed(): boolean {
    return this.decoder.decodeQueueSize <= 1 && this.submitted - this.received < this.ahead;
  }

  private async feed(): Promise<void> {
    const packet = await this.packets.next();
    if (packet.done) {
      this.packetsDone = true;
      return;
    }
    this.decoder.decode(packet.value.toEncodedVideoChunk());
    this.submitted += 1;
  }

  private async finish(): Promise<IteratorResult<TimedVideoFrame, undefined>> {
    if (this.decoder.state !== 'closed') this.decoder.close();
    this.ready.splice(0).forEach((frame) => frame.close());
    if (!this.packetsDone) {
      this.packetsDone = true;
      await this.packets.return?.();
    }
    return { value: undefined, done: true };
  }
}

function timed(frame: VideoFrame): TimedVideoFrame {
  return { timestamp: frame.timestamp / 1e6, frame, close: () => frame.close() };
}
