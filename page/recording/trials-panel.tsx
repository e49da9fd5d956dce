import { useState, type KeyboardEvent } from 'react';
import {
  maxTrialNoteLength,
  promptLevels,
  trialResults,
  type PromptLevel,
  type TrialResult,
} from '../host-access/trial-records';
import { promptLabels, resultLabels } from '../domain/trial-labels';
import type { TrialStore } from '../domain/trial-store';
import { useScenarioTrials, type ScenarioTrials } from './use-scenario-trials';

const timeFormat = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });

export type TrialsPanelProps = {
  trials: ScenarioTrials;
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

/** Today's trials of this scenario, oldest first. */
function TodaysTrials({ trials }: { trials: ScenarioTrials['trials'] }) {
  return (
    <ol className="trials-today" aria-label="Today's trials">
      {trials.map((trial) => (
        <li key={trial.id}>
          <span className={`trial-dot trial-dot-${trial.result}`} aria-hidden="true" />
          <span>
            {resultLabels[trial.result]} · {promptLabels[trial.promptLevel]} ·{' '}
            {timeFormat.format(new Date(trial.recordedAt))}
            {trial.note ? <span className="muted"> · {trial.note}</span> : null}
          </span>
        </li>
      ))}
    </ol>
  );
}

/**
 * The Trials region of the level detail: score each trial with one of four results (buttons, or
 * keys 1-4 while the region has focus outside its text field), the prompt level it took, and an
 * optional note; today's trials of this scenario with the running figure and an undo.
 */
export function TrialsPanel({ trials, promptLevel, onPromptLevelChange }: TrialsPanelProps) {
  const [note, setNote] = useState('');

  const score = async (result: TrialResult) => {
    if (trials.busy) return;
    if (await trials.record(result, promptLevel, note)) setNote('');
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const target = event.target as HTMLElement;
    // Digits typed into the note or chosen in the list are text, not scores.
    if (target.closest('input, textarea, select')) return;
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const index = ['1', '2', '3', '4'].indexOf(event.key);
    if (index < 0) return;
    event.preventDefault();
    void score(trialResults[index]);
  };

  const last = trials.trials[trials.trials.length - 1];
  return (
    <section
      className="trials-panel"
      aria-labelledby="trials-heading"
      tabIndex={-1}
      onKeyDown={onKeyDown}
    >
      <div className="trials-head">
        <h3 id="trials-heading">Trials</h3>
        <p className="trials-figure" aria-live="polite">
          {trials.figure}
        </p>
      </div>
      <div className="trials-results" role="group" aria-label="Score this trial">
        {trialResults.map((result, i) => (
          <button
            key={result}
            type="button"
            className={`trial-result trial-result-${result}`}
            aria-keyshortcuts={String(i + 1)}
            disabled={trials.busy}
            onClick={() => void score(result)}
          >
            <kbd aria-hidden="true">{i + 1}</kbd> {resultLabels[result]}
          </button>
        ))}
      </div>
      <TrialFields
        promptLevel={promptLevel}
        onPromptLevelChange={onPromptLevelChange}
        note={note}
        onNoteChange={setNote}
      />
      {trials.trials.length > 0 ? <TodaysTrials trials={trials.trials} /> : null}
      {last ? (
        <button
          type="button"
          className="ghost-button trials-undo"
          disabled={trials.busy}
          onClick={() => void trials.undo()}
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
};

/**
 * The Trials region with today's trials of its scenario held here, so that scoring a trial
 * renders this region again and not the screen around it.
 */
export function ScenarioTrialsRegion(props: ScenarioTrialsRegionProps) {
  const trials = useScenarioTrials(props.store, props.patientId, props.levelId, props.takePath);
  return (
    <TrialsPanel
      trials={trials}
      promptLevel={props.promptLevel}
      onPromptLevelChange={props.onPromptLevelChange}
    />
  );
}
