import type { DesktopPatientProgress } from './records';

type ByClient = Map<string, DesktopPatientProgress[]>;

// One grouping per records array: the committed records change only with a commit, while a
// client's workspace reads them on every opening (100,000 records make a full pass felt).
const groupings = new WeakMap<readonly DesktopPatientProgress[], ByClient>();

/** The records of one client, in stored order; the records are grouped once per array. */
export function clientProgress(
  progress: readonly DesktopPatientProgress[],
  patientId: string,
): readonly DesktopPatientProgress[] {
  let byClient = groupings.get(progress);
  if (!byClient) {
    byClient = new Map();
    for (const record of progress) {
      const records = byClient.get(record.patientId);
      if (records) records.push(record);
      else byClient.set(record.patientId, [record]);
    }
    groupings.set(progress, byClient);
  }
  return byClient.get(patientId) ?? [];
}

/** Groups the records ahead, in idle time, so that opening a client does not wait for it. */
export function groupClientProgressWhenIdle(
  progress: readonly DesktopPatientProgress[],
): () => void {
  if (typeof requestIdleCallback !== 'function') return () => undefined;
  const idle = requestIdleCallback(() => clientProgress(progress, ''));
  return () => cancelIdleCallback(idle);
}
