// The rules of one trial that the host's record applies too; both sides are tested against
// trial-rule-cases.json.
import { maxTrialNoteLength, type TrialResult } from './trial-records';

/** Whether the result counts as correct in every figure (running figure, report, goals). */
export function isCorrectResult(result: TrialResult): boolean {
  return result === 'correct';
}

// The Unicode white space characters, as the host trims them: unlike String.trim, U+0085 is one
// and U+FEFF is not.
const blank =
  '[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]';
const blanksAround = new RegExp(`^${blank}+|${blank}+$`, 'g');

/**
 * The note as it is kept: without the blanks around it, and none at all when nothing else is
 * left (an empty or whitespace-only note is no note).
 */
export function keptNote(note: string | null | undefined): string | null {
  const trimmed = (note ?? '').replace(blanksAround, '');
  return trimmed === '' ? null : trimmed;
}

/** The length the host counts: characters (code points), not UTF-16 units. */
export function noteCharacters(note: string): number {
  return Array.from(note).length;
}

/** Whether a kept note is within the longest a trial or a practice day keeps. */
export function isNoteWithinLength(note: string | null): boolean {
  return note === null || noteCharacters(note) <= maxTrialNoteLength;
}
