// Walks a stream of decoded frames forward in time, holding only the frame on show and the next.

export type TimedFrame = { readonly timestamp: number; close(): void };

// Frame and output times come from different roundings of the same instants.
const TIME_EPSILON_S = 1e-4;

/**
 * Answers "which frame shows at time t" for times that never go back, as a playing video would:
 * the last frame that starts at or before t, or the first frame for a t before it. Every frame
 * passed over is closed at once; `close()` closes what is still held and ends the stream.
 */
export class FrameCursor<F extends TimedFrame> {
  private current: F | null = null;
  private upcoming: F | null = null;
  private ended = false;

  constructor(private readonly frames: AsyncIterator<F>) {}

  async frameAt(timeS: number): Promise<F | null> {
    if (!this.current) this.current = await this.pull();
    for (;;) {
      if (!this.upcoming) this.upcoming = await this.pull();
      if (!this.upcoming || this.upcoming.timestamp > timeS + TIME_EPSILON_S) return this.current;
      this.current?.close();
      this.current = this.upcoming;
      this.upcoming = null;
    }
  }

  async close(): Promise<void> {
    this.current?.close();
    this.upcoming?.close();
    this.current = null;
    this.upcoming = null;
    if (!this.ended) {
      this.ended = true;
      await this.frames.return?.();
    }
  }

  private async pull(): Promise<F | null> {
    if (this.ended) return null;
    const next = await this.frames.next();
    if (next.done) {
      this.ended = true;
      return null;
    }
    return next.value;
  }
}
