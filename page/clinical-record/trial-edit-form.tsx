import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import {
  maxTrialNoteLength,
  promptLevels,
  trialResults,
  type PromptLevel,
  type TrialRecord,
  type TrialResult,
} from '../domain/trial-records';
import { promptLabels, resultLabels } from './trial-labels';

type TrialEditFormProps = {
  trial: TrialRecord;
  /** The trial's place in the list, from 1. */
  number: number;
  /** Stores the change; whether it was stored (the form stays open when not). */
  onSave: (result: TrialResult, promptLevel: PromptLevel, note: string) => Promise<boolean>;
  onClose: () => void;
};

/**
 * One trial's result, prompt level and note, changed in place of the trial in the list: "Save"
 * or "Cancel" (Escape too). The result takes the focus when the form opens.
 */
export function TrialEditForm({ trial, number, onSave, onClose }: TrialEditFormProps) {
  const [result, setResult] = useState<TrialResult>(trial.result);
  const [promptLevel, setPromptLevel] = useState<PromptLevel>(trial.promptLevel);
  const [note, setNote] = useState(trial.note ?? '');
  const [saving, setSaving] = useState(false);
  const first = useRef<HTMLSelectElement>(null);
  useEffect(() => first.current?.focus(), []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setSaving(true);
    const stored = await onSave(result, promptLevel, note);
    setSaving(false);
    if (stored) onClose();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    // Escape closes this form only, not the screen around it.
    event.stopPropagation();
    event.preventDefault();
    onClose();
  };

  return (
    <form
      className="trials-edit"
      aria-label={`Change trial ${number}`}
      onSubmit={(e) => void submit(e)}
      onKeyDown={onKeyDown}
    >
      <label className="trials-field">
        <span>Result</span>
        <select
          ref={first}
          value={result}
          onChange={(e) => setResult(e.target.value as TrialResult)}
        >
          {trialResults.map((r) => (
            <option key={r} value={r}>
              {resultLabels[r]}
            </option>
          ))}
        </select>
      </label>
      <label className="trials-field">
        <span>Prompt level</span>
        <select value={promptLevel} onChange={(e) => setPromptLevel(e.target.value as PromptLevel)}>
          {promptLevels.map((level) => (
            <option key={level} value={level}>
              {promptLabels[level]}
            </option>
          ))}
        </select>
      </label>
      <label className="trials-field trials-edit-note">
        <span>Note</span>
        <input
          type="text"
          value={note}
          maxLength={maxTrialNoteLength}
          onChange={(e) => setNote(e.target.value)}
        />
      </label>
      <div className="trials-edit-actions">
        {/* Never disabled: a disabled button would drop the focus. */}
        <button type="submit">{saving ? 'Saving...' : 'Save'}</button>
        <button type="button" className="ghost-button" onClick={onClose}>
          Cancel
        </button>
      </div>
    </form>
  );
}
