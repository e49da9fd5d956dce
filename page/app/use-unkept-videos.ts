import { useEffect, useMemo, useState } from 'react';
import type { DesktopPatientProgress } from '../domain/records';
import { findUnkeptVideos, type MediaFile, type UnkeptVideo } from '../domain/unkept-videos';
import type { FoundVideoOperations } from '../domain/workspace-operations';
import { listPatientMediaFiles } from '../host-access/host-commands';

/**
 * Combined videos that an interrupted save left in the open client's folder: the folder is
 * listed once each time a client opens, and what no record names is offered until it is kept
 * or deleted. Without the host nothing is found.
 */
export function useUnkeptVideos(
  clientId: string | null,
  clientRecords: ReadonlyMap<number, DesktopPatientProgress>,
  operations: Partial<FoundVideoOperations>,
) {
  const [listed, setListed] = useState<{ clientId: string; files: MediaFile[] } | null>(null);
  const [answered, setAnswered] = useState<ReadonlySet<string>>(new Set());
  useEffect(() => {
    if (!clientId) return;
    let current = true;
    void listPatientMediaFiles(clientId).then((files) => {
      if (current) setListed({ clientId, files });
    });
    return () => {
      current = false;
    };
  }, [clientId]);

  // Read against the records as they are now: a save that finishes meanwhile names its file.
  const unkept = useMemo(() => {
    if (!listed || listed.clientId !== clientId) return [];
    return findUnkeptVideos(listed.files, [...clientRecords.values()]).filter(
      (video) => !answered.has(video.video.path),
    );
  }, [listed, clientId, clientRecords, answered]);
  const answer = (video: UnkeptVideo) =>
    setAnswered((current) => new Set(current).add(video.video.path));

  return {
    /** The newest unkept video of a scenario, or none. */
    forScenario: (levelId: number) => unkept.find((video) => video.levelId === levelId) ?? null,
    keep: async (video: UnkeptVideo) => {
      if (!clientId || !operations.onKeepFoundVideo) return;
      await operations.onKeepFoundVideo(clientId, video.levelId, {
        videoPath: video.video.path,
        posterPath: video.poster?.path ?? null,
        mimeType: video.mimeType,
        practicedAt: new Date(video.savedAt).toISOString(),
      });
      answer(video);
    },
    remove: async (video: UnkeptVideo) => {
      if (!operations.onDeleteFoundVideo) return;
      const paths = [video.video.path, ...(video.poster ? [video.poster.path] : [])];
      await operations.onDeleteFoundVideo(paths);
      answer(video);
    },
  };
}
