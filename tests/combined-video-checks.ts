// What every saved combined video must be, read back with ffprobe and ffmpeg.
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

export type CombinedVideoFacts = {
  streams: string[];
  width: number;
  height: number;
  /** The length written in the file's header (NaN when there is none). */
  durationS: number;
  /** Where the last video frame ends. */
  videoEndS: number;
  videoFrames: number;
  hasCues: boolean;
  /** What `ffmpeg -v error` says while decoding the whole file (empty when clean). */
  decodeErrors: string;
};

function probe(file: string, ...args: string[]): unknown {
  return JSON.parse(
    execFileSync('ffprobe', ['-v', 'error', ...args, '-of', 'json', file]).toString(),
  );
}

// The null muxer's complaints about repeated packet times come from writing, not decoding.
function decoderMessages(stderr: string): string {
  return stderr
    .split('\n')
    .filter((line) => line.trim() !== '' && !line.startsWith('[null @'))
    .join('\n');
}

/** What every combined video is: VP8 1280x720 and Opus in WebM with cues, decoding cleanly. */
export const combinedVideoFormat = {
  streams: ['audio:opus', 'video:vp8'],
  width: 1280,
  height: 720,
  hasCues: true,
  decodeErrors: '',
};

export function combinedVideoFacts(file: string): CombinedVideoFacts {
  const { streams } = probe(file, '-count_frames', '-show_streams') as {
    streams: Array<{
      codec_type: string;
      codec_name: string;
      width?: number;
      height?: number;
      nb_read_frames?: string;
    }>;
  };
  const { format } = probe(file, '-show_format') as { format: { duration?: string } };
  const { packets } = probe(
    file,
    '-select_streams',
    'v',
    '-show_entries',
    'packet=pts_time,duration_time',
  ) as {
    packets: Array<{ pts_time: string; duration_time?: string }>;
  };
  const video = streams.find((stream) => stream.codec_type === 'video');
  const ends = packets.map(
    (packet) => Number(packet.pts_time) + (Number(packet.duration_time) || 1 / 30),
  );
  const decoded = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'null', '-'], {
    encoding: 'utf8',
  });
  return {
    streams: streams.map((stream) => `${stream.codec_type}:${stream.codec_name}`).sort(),
    width: video?.width ?? 0,
    height: video?.height ?? 0,
    durationS: format.duration === undefined ? Number.NaN : Number(format.duration),
    videoEndS: Math.max(...ends),
    videoFrames: Number(video?.nb_read_frames ?? Number.NaN),
    // The Cues element's ID: a player finds every key frame at once.
    hasCues: readFileSync(file).includes(Buffer.from([0x1c, 0x53, 0xbb, 0x6b])),
    decodeErrors:
      decoded.status === 0
        ? decoderMessages(decoded.stderr)
        : `exit ${decoded.status}: ${decoded.stderr}`,
  };
}
