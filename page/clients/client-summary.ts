import type { DesktopPatientProgress } from '../host-access/app-state';
import { isProgressDone } from '../domain/done-rule';

/** What the client list shows of one client's progress. */
export type ClientProgressSummary = {
  /** `countCompletedLevels`: the client's records that count as done. */
  completed: number;
  /** `latestPracticeTimestamp`: the greatest non-empty `lastPracticedAt`, or null. */
  latestPracticedAt: string | null;
};

const noProgress: ClientProgressSummary = Object.freeze({ completed: 0, latestPracticedAt: null });

/** Every client's summary in one pass over the records; clients without records are absent. */
export function summarizeClientProgress(
  progress: readonly DesktopPatientProgress[],
): Map<string, ClientProgressSummary> {
  const summaries = new Map<string, ClientProgressSummary>();
  for (const record of progress) {
    let summary = summaries.get(record.patientId);
    if (!summary) {
      summary = { completed: 0, latestPracticedAt: null };
      summaries.set(record.patientId, summary);
    }
    if (isProgressDone(record)) summary.completed += 1;
    const at = record.lastPracticedAt;
    // ISO 8601 texts of one clock compare in time order character by character.
    if (at && (summary.latestPracticedAt === null || at > summary.latestPracticedAt)) {
      summary.latestPracticedAt = at;
    }
  }
  return summaries;
}

/** The calendar date of an instant in the local time zone, in the default locale's format. */
export function formatPracticeDate(timestamp: string): string {
  return new Date(timestamp).toLocaleDateString();
}

/** "3 completed", plus " · " and the latest practice date when there is one. */
export function clientProgressLine(
  summary: ClientProgressSummary | undefined,
  formatDate: (timestamp: string) => string = formatPracticeDate,
): string {
  const { completed, latestPracticedAt } = summary ?? noProgress;
  const count = `${completed} completed`;
  return latestPracticedAt ? `${count} · ${formatDate(latestPracticedAt)}` : count;
}
