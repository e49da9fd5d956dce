import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from 'react';
import {
  maxTrialNoteLength,
  promptLevels,
  trialResults,
  type GoalRecord,
  type PromptLevel,
  type TrialResult,
} from '../domain/trial-records';
import { promptLabels, resultLabels } from './trial-labels';
import type { TrialStore } from '../domain/trial-store';
import { useScenarioTrials, type ScenarioTrials } from './use-scenario-trials';
import { GoalPanel } from './goal-panel';
import { dayKeyOf } from './report-figures';
import { useScenarioGoal } from './use-scenario-goal';
import { TrialEditForm } from './trial-edit-form';
import { PracticeNoteField } from './practice-note-field';
import { usePracticeNote, type PracticeNoteState } from './use-practice-note';

const timeFormat = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });

export type TrialsPanelProps = {
  trials: ScenarioTrials;
  /** The "Day" choice: the local day scored ("" for today), never after today. */
  day?: { value: string; today: string; onChange: (day: string) => void };
  /** The scenario's goal, shown below the running figure. */
  goal?: ReactNode;
  /** The chosen day's practice note of the client, below the "Day" choice. */
  practiceNote?: PracticeNoteState;
  promptLevel: PromptLevel;
  onPromptLevelChange: (level: PromptLevel) => void;
};

type TrialFieldsProps = {
  promptLevel: PromptLevel;
  onPromptLevelChange: (level: PromptLevel) => void;
  note: string;
  onNoteChange: (note: string) => void;
};

/** The prompt level the next trial took and its optional note. */
function TrialFields({ promptLevel, onPromptLevelChange, note, onNoteChange }: TrialFieldsProps) {
  return (
    <div className="trials-fields">
      <label className="trials-field">
        <span>Prompt level</span>
        <select
          value={promptLevel}
          onChange={(e) => onPromptLevelChange(e.target.value as PromptLevel)}
        >
          {promptLevels.map((level) => (
            <option key={level} value={level}>
              {promptLabels[level]}
            </option>
          ))}
        </select>
      </label>
      <label className="trials-field">
        <span>Note (optional)</span>
        <input
          type="text"
          value={note}
          maxLength={maxTrialNoteLength}
          placeholder="What happened in this trial"
          onChange={(e) => onNoteChange(e.target.value)}
        />
      </label>
    </div>
  );
}

/**
 * Today's (or the chosen day's) trials of this scenario, oldest first, each with its own
 * "Change" (a small form in place of the trial) and "Remove". After a change, or its cancel, the
 * focus goes back to the trial's "Change"; after a removal to the next trial's "Remove", or the
 * one before, or the first result.
 */
function TodaysTrials({
  trials,
  label,
  onDelete,
  onChange,
  fallback,
}: {
  trials: ScenarioTrials['trials'];
  label?: string;
  onDelete: (id: number) => Promise<void>;
  onChange: ScenarioTrials['change'];
  /** Where the focus goes when the list is empty: the result buttons. */
  fallback: RefObject<HTMLElement | null>;
}) {
  const listRef = useRef<HTMLOListElement>(null);
  const pendingFocus = useRef<number | null>(null);
  const [editing, setEditing] = useState<number | null>(null);
  const changedFocus = useRef<number | null>(null);
  useLayoutEffect(() => {
    const index = pendingFocus.current;
    if (index === null) return;
    pendingFocus.current = null;
    const buttons = listRef.current?.querySelectorAll<HTMLButtonElement>('.trials-delete');
    const next = buttons?.[index] ?? buttons?.[index - 1];
    if (next) next.focus();
    else fallback.current?.querySelector('button')?.focus();
  }, [trials, fallback]);
  useLayoutEffect(() => {
    const id = changedFocus.current;
    if (id === null || editing !== null) return;
    changedFocus.current = null;
    const index = trials.findIndex((t) => t.id === id);
    const button = listRef.current?.querySelectorAll<HTMLButtonElement>('.trials-change')[index];
    if (button) button.focus();
    else fallback.current?.querySelector('button')?.focus();
  }, [editing, trials, fallback]);
  const remove = (index: number) => {
    pendingFocus.current = index;
    void onDelete(trials[index].id);
  };
  const closeEdit = (id: number) => {
    changedFocus.current = id;
    setEditing(null);
  };
  if (trials.length === 0) return null;
  return (
    <ol className="trials-today" aria-label={label ?? "Today's trials"} ref={listRef}>
      {trials.map((trial, i) =>
        editing === trial.id ? (
          <li key={trial.id}>
            <TrialEditForm
              trial={trial}
              number={i + 1}
              onSave={(result, level, note) => onChange(trial.id, result, level, note)}
              onClose={() => closeEdit(trial.id)}
            />
          </li>
        ) : (
          <li key={trial.id}>
            <span className={`trial-dot trial-dot-${trial.result}`} aria-hidden="true" />
            <span>
              {resultLabels[trial.result]} · {promptLabels[trial.promptLevel]} ·{' '}
              {timeFormat.format(new Date(trial.recordedAt))}
              {trial.note ? <span className="muted"> · {trial.note}</span> : null}
            </span>{' '}
            <button
              type="button"
              className="ghost-button trials-change"
              aria-label={`Change trial ${i + 1} (${resultLabels[trial.result]})`}
              onClick={() => setEditing(trial.id)}
            >
              Change
            </button>
            <button
              type="button"
              className="ghost-button trials-delete"
              aria-label={`Remove trial ${i + 1} (${resultLabels[trial.result]})`}
              onClick={() => remove(i)}
            >
              Remove
            </button>
          </li>
        ),
      )}
    </ol>
  );
}

/** Whether a key press goes into text the clinician is typing (the note, a search field). */
function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset'].includes(
    target.type,
  );
}

/**
 * The result a key press scores, or null: keys 1-4 anywhere in the level detail that holds the
 * region (or with nothing focused), never while typing, never in a form of its own (changing a
 * trial, a goal, the practice note), never behind a dialog.
 */
function scoredResult(event: KeyboardEvent, region: HTMLElement): TrialResult | null {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return null;
  const index = ['1', '2', '3', '4'].indexOf(event.key);
  if (index < 0 || isTyping(event.target)) return null;
  if (event.target instanceof Element && event.target.closest('form')) return null;
  if (region.closest('[inert], [hidden]') || document.querySelector('[aria-modal="true"]')) {
    return null;
  }
  const screen = region.closest('.detail-screen') ?? region;
  const target = event.target;
  const inScreen = target instanceof Node && screen.contains(target);
  const nowhere = target === document.body || target === document.documentElement;
  return inScreen || nowhere ? trialResults[index] : null;
}

/**
 * The Trials region of the level detail: score each trial with one of four results (buttons, or
 * keys 1-4 anywhere in the level detail but in a text field), the prompt level it took, and an
 * optional note; today's trials of this scenario with the running figure and an undo. The focus
 * stays on the control that was used, so that the next trial is one key press away.
 */
export function TrialsPanel({
  trials,
  day,
  goal,
  practiceNote,
  promptLevel,
  onPromptLevelChange,
}: TrialsPanelProps) {
  const [note, setNote] = useState('');
  // A day to come typed into "Day": the field goes back to today, and says why.
  const [laterDayRefused, setLaterDayRefused] = useState(false);
  const regionRef = useRef<HTMLElement>(null);
  const resultsRef = useRef<HTMLDivElement>(null);
  const undoRef = useRef<HTMLButtonElement>(null);
  const undoFocused = useRef(false);

  const scoreRef = useRef<(result: TrialResult) => Promise<void>>(async () => {});
  const score = async (result: TrialResult) => {
    // The note goes with the next trial scored; it comes back when that trial is not stored.
    const sent = note;
    setNote('');
    const stored = await trials.record(result, promptLevel, sent);
    if (!stored && sent !== '') setNote((typed) => (typed === '' ? sent : typed));
  };
  useLayoutEffect(() => {
    scoreRef.current = score;
  });

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const region = regionRef.current;
      const result = region ? scoredResult(event, region) : null;
      if (!result) return;
      event.preventDefault();
      // With nothing focused, the key's button takes the focus, so Tab goes on from there.
      if (document.activeElement === document.body || !document.activeElement) {
        const index = trialResults.indexOf(result);
        resultsRef.current?.querySelectorAll('button')[index]?.focus();
      }
      void scoreRef.current(result);
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, []);

  const last = trials.trials[trials.trials.length - 1];
  // Undoing the only trial removes the undo button: the focus goes to the first result.
  useEffect(() => {
    if (last || !undoFocused.current) return;
    undoFocused.current = false;
    if (document.activeElement === document.body || !document.activeElement) {
      resultsRef.current?.querySelector('button')?.focus();
    }
  }, [last]);

  const undo = async () => {
    undoFocused.current = document.activeElement === undoRef.current;
    await trials.undo();
  };

  return (
    <section
      className="trials-panel"
      aria-labelledby="trials-heading"
      aria-busy={trials.busy}
      tabIndex={-1}
      ref={regionRef}
    >
      <div className="trials-head">
        <h3 id="trials-heading">Trials</h3>
        <p className="trials-figure" aria-live="polite" aria-atomic="true">
          {trials.figure}
        </p>
      </div>
      {goal}
      <div className="trials-results" role="group" aria-label="Score this trial" ref={resultsRef}>
        {trialResults.map((result, i) => (
          // Never disabled while a trial is stored: a disabled button would drop the focus,
          // and presses made meanwhile are stored in turn.
          <button
            key={result}
            type="button"
            className={`trial-result trial-result-${result}`}
            aria-keyshortcuts={String(i + 1)}
            onClick={() => void score(result)}
          >
            <kbd aria-hidden="true">{i + 1}</kbd> {resultLabels[result]}
          </button>
        ))}
      </div>
      <p className="trials-key-hint muted">
        Keys 1 to 4 score a trial anywhere on this screen, except while typing in a field.
      </p>
      <TrialFields
        promptLevel={promptLevel}
        onPromptLevelChange={onPromptLevelChange}
        note={note}
        onNoteChange={setNote}
      />
      {day ? (
        <label className="trials-field trials-day">
          <span>Day (today, or an earlier day missed or from a paper sheet)</span>
          <input
            type="date"
            max={day.today}
            value={day.value || day.today}
            onChange={(e) => {
              const later = e.target.value > day.today;
              setLaterDayRefused(later);
              day.onChange(later ? '' : e.target.value);
            }}
          />
        </label>
      ) : null}
      {day && laterDayRefused ? (
        <p className="trials-error trials-day-refused" role="alert">
          A day to come cannot be scored: the day is back to today.
        </p>
      ) : null}
      {practiceNote && day ? (
        <PracticeNoteField state={practiceNote} day={day.value || day.today} />
      ) : null}
      <TodaysTrials
        trials={trials.trials}
        onDelete={trials.remove}
        onChange={trials.change}
        fallback={resultsRef}
        label={day?.value && day.value < day.today ? `Trials of ${day.value}` : undefined}
      />
      {last ? (
        <button
          type="button"
          className="ghost-button trials-undo"
          ref={undoRef}
          onClick={() => void undo()}
        >
          Undo last trial ({resultLabels[last.result]})
        </button>
      ) : null}
      {trials.error ? (
        <p className="trials-error" role="alert">
          {trials.error}
        </p>
      ) : null}
    </section>
  );
}

export type ScenarioTrialsRegionProps = {
  store: TrialStore;
  patientId: string;
  levelId: number;
  takePath: string | null;
  promptLevel: PromptLevel;
  onPromptLevelChange: (level: PromptLevel) => void;
  /** Told each goal read, so that the library's marks follow the scoring. */
  onGoalRead?: (levelId: number, goal: GoalRecord | null) => void;
};

/**
 * The Trials region with today's trials of its scenario held here, so that scoring a trial
 * renders this region again and not the screen around it.
 */
export function ScenarioTrialsRegion(props: ScenarioTrialsRegionProps) {
  const [day, setDay] = useState('');
  const today = dayKeyOf(new Date());
  const trials = useScenarioTrials(
    props.store,
    props.patientId,
    props.levelId,
    props.takePath,
    day && day < today ? day : null,
  );
  const last = trials.trials[trials.trials.length - 1];
  const goal = useScenarioGoal(
    props.store,
    props.patientId,
    props.levelId,
    `${trials.trials.length}/${last?.id ?? ''}`,
    props.onGoalRead,
  );
  const practiceNote = usePracticeNote(
    props.store,
    props.patientId,
    day && day < today ? day : today,
  );
  return (
    <TrialsPanel
      trials={trials}
      day={{ value: day, today, onChange: setDay }}
      practiceNote={practiceNote}
      goal={<GoalPanel goal={goal} />}
      promptLevel={props.promptLevel}
      onPromptLevelChange={props.onPromptLevelChange}
    />
  );
}
