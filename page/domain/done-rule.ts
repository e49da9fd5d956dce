import type { DesktopPatientProgress } from './records';

/** The done rule: completed, or a recording or combined video on record. */
export function isProgressDone(record: DesktopPatientProgress): boolean {
  return record.completed === true || !!record.recordingPath || !!record.compositePath;
}
