import type { DesktopPatientProgress } from '../domain/records';

/** The saved combined video's outcome as recorded in a progress record. */
export type CompositeSave = {
  patientId: string;
  levelId: number;
  practicedAt: string;
  compositePath: string | null;
  compositeMimeType: string;
  compositePosterPath: string | null;
};

const matches = (record: DesktopPatientProgress, patientId: string, levelId: number) =>
  record.patientId === patientId && record.levelId === levelId;

/** Media paths named by the client's records, in list order: recording, composite, poster. */
export function clientMediaPaths(
  progress: DesktopPatientProgress[],
  patientId: string,
): Array<string | null | undefined> {
  return progress
    .filter((record) => record.patientId === patientId)
    .flatMap((record) => scenarioMediaPaths(record));
}

/** The files a record names: recording, combined video, poster (any may be empty). */
export function scenarioMediaPaths(
  record: DesktopPatientProgress,
): Array<string | null | undefined> {
  return [record.recordingPath, record.compositePath, record.compositePosterPath];
}

/** The first record of the client for the scenario. */
export function findScenarioProgress(
  progress: DesktopPatientProgress[],
  patientId: string,
  levelId: number,
): DesktopPatientProgress | undefined {
  return progress.find((record) => matches(record, patientId, levelId));
}

/** The list without any record of the client for the scenario. */
export function withoutScenarioProgress(
  progress: DesktopPatientProgress[],
  patientId: string,
  levelId: number,
): DesktopPatientProgress[] {
  return progress.filter((record) => !matches(record, patientId, levelId));
}

/**
 * The list after a combined video save: the scenario's first record changed in place (keeping
 * its recording and, without a new poster, its poster), or a new record appended.
 */
export function withCompositeSaved(
  progress: DesktopPatientProgress[],
  save: CompositeSave,
): DesktopPatientProgress[] {
  const index = progress.findIndex((record) => matches(record, save.patientId, save.levelId));
  if (index === -1) {
    return [
      ...progress,
      {
        patientId: save.patientId,
        levelId: save.levelId,
        completed: true,
        lastPracticedAt: save.practicedAt,
        compositePath: save.compositePath,
        compositeMimeType: save.compositeMimeType,
        compositePosterPath: save.compositePosterPath,
      },
    ];
  }
  return progress.map((record, position) =>
    position === index
      ? {
          ...record,
          completed: true,
          lastPracticedAt: save.practicedAt,
          compositePath: save.compositePath,
          compositeMimeType: save.compositeMimeType,
          compositePosterPath: save.compositePosterPath ?? record.compositePosterPath ?? null,
        }
      : record,
  );
}

/**
 * The files a save replaced: the record's earlier combined video and, when a new poster was
 * saved, its earlier poster; never a path the save itself gave back.
 */
export function replacedMediaPaths(
  earlier: DesktopPatientProgress | undefined,
  save: Pick<CompositeSave, 'compositePath' | 'compositePosterPath'>,
): string[] {
  if (!earlier) return [];
  const kept = new Set([save.compositePath, save.compositePosterPath]);
  const replaced = [earlier.compositePath];
  if (save.compositePosterPath) replaced.push(earlier.compositePosterPath);
  return replaced.filter(
    (path): path is string => typeof path === 'string' && path !== '' && !kept.has(path),
  );
}
