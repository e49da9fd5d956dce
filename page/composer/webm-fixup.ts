// MediaRecorder writes WebM as a live stream: no duration and no cues, so a player can neither
// show the length nor seek until it has read the whole file. Copying the recorded packets into
// a new WebM (no re-encoding) gives the file both.
import {
  BlobSource,
  BufferTarget,
  Conversion,
  Input,
  Output,
  WEBM,
  WebMOutputFormat,
} from 'mediabunny';
import { unexpectedRecordingFormat } from './recorded-format';

/**
 * The recording as a whole WebM with its duration and cues, same packets and same type. Gives
 * the recording unchanged when it cannot be read or rewritten, or is no WebM of WebM's own
 * codecs: a recording is never lost here.
 */
export async function makeSeekableWebm(recording: Blob): Promise<Blob> {
  // Another container or codec (H.264 in Matroska, say) is never rewritten into a WebM.
  if ((await unexpectedRecordingFormat(recording)) !== null) return recording;
  const input = new Input({ source: new BlobSource(recording), formats: [WEBM] });
  try {
    const target = new BufferTarget();
    const output = new Output({ format: new WebMOutputFormat(), target });
    const conversion = await Conversion.init({ input, output, showWarnings: false });
    if (!conversion.isValid || conversion.discardedTracks.length > 0) return recording;
    await conversion.execute();
    if (!target.buffer) return recording;
    return new Blob([target.buffer], { type: recording.type || 'video/webm' });
  } catch {
    return recording;
  } finally {
    input.dispose();
  }
}
