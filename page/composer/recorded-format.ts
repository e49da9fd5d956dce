// The answer is recorded in the engine's own default format (the recorder asks for no type).
// Chromium's default is WebM with VP8 or VP9 and Opus, but with a hardware H.264
// encoder on Windows it is Matroska with H.264. The WebM fix-up and the fast composer were made
// for WebM: anything else is left to ways that play whatever the engine records.
import { BlobSource, Input, MATROSKA, MP4, QTFF, WEBM } from 'mediabunny';

const WEBM_VIDEO_CODECS: ReadonlyArray<string> = ['vp8', 'vp9', 'av1'];
const WEBM_AUDIO_CODECS: ReadonlyArray<string> = ['opus', 'vorbis'];

/**
 * Null when `recording` is a WebM whose tracks are all of WebM's own codecs (VP8, VP9, AV1;
 * Opus, Vorbis), else what it is instead ("Matroska with avc"), for a failure message.
 */
export async function unexpectedRecordingFormat(recording: Blob): Promise<string | null> {
  const input = new Input({
    source: new BlobSource(recording),
    formats: [WEBM, MATROSKA, MP4, QTFF],
  });
  try {
    const format = await input.getFormat();
    const codecs = await Promise.all(
      (await input.getTracks()).map(async (track) => ({
        type: track.type,
        codec: (await track.getCodec()) ?? 'an unknown codec',
      })),
    );
    const foreign = codecs.filter(({ type, codec }) =>
      type === 'video'
        ? !WEBM_VIDEO_CODECS.includes(codec)
        : type === 'audio'
          ? !WEBM_AUDIO_CODECS.includes(codec)
          : false,
    );
    if (format === WEBM && foreign.length === 0) return null;
    const names = codecs.map(({ codec }) => codec).join(' and ');
    return `${format.name}${names ? ` with ${names}` : ''}`;
  } catch {
    return 'a file that could not be read';
  } finally {
    input.dispose();
  }
}
