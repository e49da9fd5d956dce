// Test answers that last as long as asked, on a quiet machine or a busy one. The engine's
// recorder encodes behind its tracks, and whatever it has not yet written when stopped is lost:
// on a loaded machine a recorder stopped after 2 s of pictures and sound held 0.1 to 0.8 s.
// So the recorder hands over its data as it goes, and the answer is the first part of it that,
// read back, lasts long enough in every track: what a recorder stopped at that moment holds.
import { BufferSource, Input, WEBM } from 'mediabunny';

const SLICE_MS = 100;

/** How long the shortest track of a WebM recording lasts; 0 before every track has a packet. */
async function shortestTrackSeconds(recording: Blob, trackCount: number): Promise<number> {
  // Read from memory: on a starved page every read of a blob waits its turn.
  const input = new Input({
    source: new BufferSource(await recording.arrayBuffer()),
    formats: [WEBM],
  });
  try {
    const tracks = await input.getTracks();
    if (tracks.length < trackCount) return 0;
    const ends = await Promise.all(tracks.map((track) => track.computeDuration()));
    return Math.min(...ends);
  } catch {
    // Too little written yet to read.
    return 0;
  } finally {
    input.dispose();
  }
}

/**
 * Records `stream` as `mimeType` and gives the first part of the recording that holds at least
 * `seconds` in each of its tracks. The stream's tracks are left running.
 */
export async function recordAtLeast(
  stream: MediaStream,
  seconds: number,
  mimeType: string,
): Promise<Blob> {
  const recorder = new MediaRecorder(stream, { mimeType });
  const chunks: Blob[] = [];
  let delivered: () => void = () => undefined;
  recorder.ondataavailable = (event) => {
    if (event.data.size > 0) chunks.push(event.data);
    delivered();
  };
  const stopped = new Promise((resolve) => (recorder.onstop = resolve));
  recorder.start(SLICE_MS);
  const trackCount = stream.getTracks().length;
  try {
    // Each chunk the recorder hands over is whole blocks, so every prefix is a whole recording.
    for (let count = 1; ; count += 1) {
      while (chunks.length < count) {
        await new Promise<void>((resolve) => (delivered = resolve));
      }
      const recording = new Blob(chunks.slice(0, count), { type: recorder.mimeType });
      if ((await shortestTrackSeconds(recording, trackCount)) >= seconds) return recording;
    }
  } finally {
    recorder.stop();
    await stopped;
  }
}
