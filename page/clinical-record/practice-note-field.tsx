import { useState, type FormEvent } from 'react';
import { maxPracticeNoteLength } from '../domain/trial-records';
import type { PracticeNoteState } from './use-practice-note';

const statusWords: Record<PracticeNoteState['status'], string> = {
  idle: '',
  saving: 'Saving...',
  saved: 'Practice note saved.',
  failed: 'The practice note could not be saved. Try again.',
  unread: "The day's practice note could not be read.",
};

/** The text typed, or the day's kept note until the clinician types. */
function useDraft(kept: string, key: string) {
  const [draft, setDraft] = useState<{ key: string; text: string } | null>(null);
  const text = draft && draft.key === key ? draft.text : kept;
  return [text, (next: string) => setDraft({ key, text: next })] as const;
}

/**
 * A short note on the chosen day's practice, kept with the client (one per day) and printed with
 * that day in the report. Saving a blank note removes it.
 */
export function PracticeNoteField({ state, day }: { state: PracticeNoteState; day: string }) {
  const [text, setText] = useDraft(state.note, `${day}/${state.loaded}/${state.note}`);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    // Never disabled: a disabled button would drop the focus.
    if (state.loaded && state.status !== 'saving') void state.save(text);
  };
  const failed = state.status === 'failed' || state.status === 'unread';
  return (
    <form className="trials-practice-note" onSubmit={submit}>
      <label className="trials-field">
        <span>Practice note</span>
        <input
          type="text"
          value={text}
          maxLength={maxPracticeNoteLength}
          placeholder="How this day's practice went"
          readOnly={!state.loaded}
          onChange={(e) => setText(e.target.value)}
        />
      </label>
      <button type="submit" className="secondary-button">
        Save note
      </button>
      {/* Announced, but no status role: the level detail has one status line, its own. */}
      <p
        className={failed ? 'trials-error' : 'trials-practice-note-status muted'}
        role={failed ? 'alert' : undefined}
        aria-live={failed ? undefined : 'polite'}
      >
        {statusWords[state.status]}
      </p>
    </form>
  );
}
