// Combined videos that a save wrote into a client's folder but never recorded in the state (the
// application ended between the file and the commit). They are told apart from takes that a
// later save replaced by their time: a video newer than the scenario's last recorded practice
// was never kept; an older unnamed one was replaced, and is left alone.
import type { DesktopPatientProgress } from './records';

/** One file of a client's media folder, as the host lists it. */
export type MediaFile = { name: string; path: string; size: number };

export type UnkeptVideo = {
  levelId: number;
  video: MediaFile;
  /** The poster saved with it, when one was written. */
  poster: MediaFile | null;
  /** When it was saved (epoch milliseconds, from its name). */
  savedAt: number;
  mimeType: string;
};

const VIDEO_NAME = /^level-(-?\d+)-composite-(\d+)(?:-\d+)?\.(webm|mp4|mov)$/;
const POSTER_NAME = /^level-(-?\d+)-composite-poster-(\d+)(?:-\d+)?\.png$/;
const MIME_TYPES: Record<string, string> = {
  webm: 'video/webm',
  mp4: 'video/mp4',
  mov: 'video/quicktime',
};

const baseName = (path: string) =>
  path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

type Named = { file: MediaFile; levelId: number; seconds: number; extension: string };

function parse(files: readonly MediaFile[], pattern: RegExp): Named[] {
  return files.flatMap((file) => {
    const match = pattern.exec(file.name);
    if (!match) return [];
    return [
      {
        file,
        levelId: Number(match[1]),
        seconds: Number(match[2]),
        extension: match[3] ?? 'png',
      },
    ];
  });
}

/**
 * The client's combined videos that no progress record names and that are newer than their
 * scenario's last recorded practice (or whose scenario has no record), newest first, each with
 * the first unnamed poster saved at or after it and before the scenario's next video.
 */
export function findUnkeptVideos(
  files: readonly MediaFile[],
  clientRecords: readonly DesktopPatientProgress[],
): UnkeptVideo[] {
  const named = new Set(
    clientRecords.flatMap((record) =>
      [record.recordingPath, record.compositePath, record.compositePosterPath]
        .filter((path): path is string => typeof path === 'string' && path !== '')
        .map(baseName),
    ),
  );
  const practicedAt = new Map(
    clientRecords.map((record) => [record.levelId, Date.parse(record.lastPracticedAt ?? '')]),
  );
  const videos = parse(files, VIDEO_NAME);
  const posters = parse(files, POSTER_NAME).filter((poster) => !named.has(poster.file.name));
  return videos
    .filter((video) => {
      if (named.has(video.file.name)) return false;
      const last = practicedAt.get(video.levelId);
      return last === undefined || Number.isNaN(last) || video.seconds * 1000 > last;
    })
    .map((video) => {
      const next = videos
        .filter((other) => other.levelId === video.levelId && other.seconds > video.seconds)
        .reduce((earliest, other) => Math.min(earliest, other.seconds), Infinity);
      const poster = posters
        .filter(
          (candidate) =>
            candidate.levelId === video.levelId &&
            candidate.seconds >= video.seconds &&
            candidate.seconds < next,
        )
        .sort((a, b) => a.seconds - b.seconds)[0];
      return {
        levelId: video.levelId,
        video: video.file,
        poster: poster?.file ?? null,
        savedAt: video.seconds * 1000,
        mimeType: MIME_TYPES[video.extension] ?? 'video/webm',
      };
    })
    .sort((a, b) => b.savedAt - a.savedAt);
}

/** The line that offers a found video, with its date and time in the computer's own format. */
export function unkeptVideoText(video: UnkeptVideo): string {
  const when = new Date(video.savedAt).toLocaleString(undefined, {
    dateStyle: 'medium',
    timeStyle: 'short',
  });
  return `A practice video from ${when} was saved but not kept.`;
}
