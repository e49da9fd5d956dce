import { SEEK_GUARD_MS, SEEK_TOLERANCE_S, seekTargetFor } from './media-timing';

export const FRAME_WAIT_LIMIT_MS = 900;

/**
 * Positions `video` at `time` (kept off the very end). Completes on "seeked" or "loadeddata", or
 * after 1200 ms; fails with `message` on "error". Settles once and removes its listeners.
 */
export function seekVideoTo(video: HTMLVideoElement, time: number, message: string): Promise<void> {
  const target = seekTargetFor(time, video.duration);
  return new Promise<void>((resolve, reject) => {
    let settled = false;
    const settle = (error?: Error) => {
      if (settled) return;
      settled = true;
      video.removeEventListener('seeked', done);
      video.removeEventListener('loadeddata', done);
      video.removeEventListener('error', failed);
      clearTimeout(timer);
      if (error) reject(error);
      else resolve();
    };
    const done = () => settle();
    const failed = () => settle(new Error(message));
    video.addEventListener('seeked', done);
    video.addEventListener('loadeddata', done);
    video.addEventListener('error', failed);
    // A seek the engine never confirms still counts as done.
    const timer = setTimeout(done, SEEK_GUARD_MS);
    if (
      Math.abs(video.currentTime - target) <= SEEK_TOLERANCE_S &&
      video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA
    ) {
      done();
      return;
    }
    video.currentTime = target;
  });
}

/**
 * Completes when `video` presents its next frame (or has one, without frame callbacks), or after
 * `limitMs`; at once without an element. Never fails.
 */
export function waitForVideoFrame(
  video: HTMLVideoElement | null | undefined,
  limitMs: number = FRAME_WAIT_LIMIT_MS,
): Promise<void> {
  return new Promise<void>((resolve) => {
    let settled = false;
    let frameRequest: number | null = null;
    const settle = () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (video && frameRequest !== null) video.cancelVideoFrameCallback(frameRequest);
      video?.removeEventListener('canplay', settle);
      resolve();
    };
    const timer = setTimeout(settle, limitMs);
    if (!video) {
      settle();
    } else if (typeof video.requestVideoFrameCallback === 'function') {
      frameRequest = video.requestVideoFrameCallback(() => {
        frameRequest = null;
        settle();
      });
    } else if (video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA) {
      settle();
    } else {
      video.addEventListener('canplay', settle);
    }
  });
}
