import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { seekVideoTo, waitForVideoFrame } from './video-helpers';

/** A stand-in video element: an event target with the members the helpers read and write. */
class FakeVideo extends EventTarget {
  duration = 10;
  readyState: number = HTMLMediaElement.HAVE_NOTHING;
  seeks: number[] = [];
  frameCallbacks = new Map<number, () => void>();
  cancelled: number[] = [];
  listening = new Map<string, number>();
  private position = 0;
  private nextFrame = 1;

  get currentTime() {
    return this.position;
  }
  set currentTime(value: number) {
    this.position = value;
    this.seeks.push(value);
  }
  override addEventListener(type: string, listener: EventListenerOrEventListenerObject | null) {
    this.listening.set(type, (this.listening.get(type) ?? 0) + 1);
    super.addEventListener(type, listener);
  }
  override removeEventListener(type: string, listener: EventListenerOrEventListenerObject | null) {
    this.listening.set(type, (this.listening.get(type) ?? 0) - 1);
    super.removeEventListener(type, listener);
  }
  requestVideoFrameCallback(callback: () => void) {
    const id = this.nextFrame++;
    this.frameCallbacks.set(id, callback);
    return id;
  }
  cancelVideoFrameCallback(id: number) {
    this.cancelled.push(id);
  }
  fire(type: string) {
    this.dispatchEvent(new Event(type));
  }
  activeListeners() {
    return [...this.listening.values()].reduce((sum, count) => sum + count, 0);
  }
}

function withoutFrameCallbacks(video: FakeVideo): FakeVideo {
  Object.defineProperty(video, 'requestVideoFrameCallback', { value: undefined });
  return video;
}

const asVideo = (fake: FakeVideo) => fake as unknown as HTMLVideoElement;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('seekVideoTo', () => {
  it.each(['seeked', 'loadeddata'])('completes on %s and removes its listeners', async (event) => {
    const video = new FakeVideo();
    const seek = seekVideoTo(asVideo(video), 12, 'msg');
    expect(video.seeks).toEqual([9.95]);
    video.fire(event);
    video.fire('error');
    await expect(seek).resolves.toBeUndefined();
    expect(video.activeListeners()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('fails with the given message on error, once', async () => {
    const video = new FakeVideo();
    const seek = seekVideoTo(asVideo(video), 1, 'Could not prepare the local response video.');
    video.fire('error');
    video.fire('seeked');
    await expect(seek).rejects.toThrow('Could not prepare the local response video.');
    expect(video.activeListeners()).toBe(0);
  });

  it('counts a seek without answer as done after 1200 ms', async () => {
    const video = new FakeVideo();
    let done = false;
    void seekVideoTo(asVideo(video), 1, 'msg').then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1199);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(video.activeListeners()).toBe(0);
  });

  it('does not seek when already within 0.03 s and a frame is there', async () => {
    const video = new FakeVideo();
    video.currentTime = 0.07;
    video.seeks = [];
    video.readyState = HTMLMediaElement.HAVE_CURRENT_DATA;
    await seekVideoTo(asVideo(video), 0.05, 'msg');
    expect(video.seeks).toEqual([]);
  });

  it('seeks when close but without a frame', () => {
    const video = new FakeVideo();
    video.duration = Number.POSITIVE_INFINITY;
    void seekVideoTo(asVideo(video), 0, 'msg');
    expect(video.seeks).toEqual([0]);
  });
});

describe('waitForVideoFrame', () => {
  it('completes at once without an element', async () => {
    await waitForVideoFrame(null);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('completes on the next presented frame and clears its timer', async () => {
    const video = new FakeVideo();
    const wait = waitForVideoFrame(asVideo(video));
    expect(video.frameCallbacks.size).toBe(1);
    video.frameCallbacks.get(1)!();
    await wait;
    expect(vi.getTimerCount()).toBe(0);
    expect(video.cancelled).toEqual([]);
  });

  it('gives up after the limit and cancels the pending frame callback', async () => {
    const video = new FakeVideo();
    let done = false;
    void waitForVideoFrame(asVideo(video), 300).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(299);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(video.cancelled).toEqual([1]);
  });

  it('without frame callbacks uses the current frame or waits for canplay', async () => {
    const ready = withoutFrameCallbacks(new FakeVideo());
    ready.readyState = HTMLMediaElement.HAVE_CURRENT_DATA;
    await waitForVideoFrame(asVideo(ready));

    const loading = withoutFrameCallbacks(new FakeVideo());
    let done = false;
    void waitForVideoFrame(asVideo(loading)).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(100);
    expect(done).toBe(false);
    loading.fire('canplay');
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    expect(loading.activeListeners()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
