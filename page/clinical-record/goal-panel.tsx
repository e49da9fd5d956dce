import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { defaultCriterion, type GoalCriterion } from '../domain/goal-mastery';
import { promptLevels, type GoalRecord, type PromptLevel } from '../domain/trial-records';
import { baselineText, criterionText, statusText } from './goal-words';
import { promptLabels } from './trial-labels';
import type { ScenarioGoal } from './use-scenario-goal';

type Fields = { percent: string; promptLevel: PromptLevel; days: string; minTrials: string };

const limits = { percent: [1, 100], days: [1, 365], minTrials: [1, 1000] } as const;

function fieldsOf(criterion: GoalCriterion): Fields {
  return {
    percent: String(criterion.percent),
    promptLevel: criterion.promptLevel,
    days: String(criterion.days),
    minTrials: String(criterion.minTrials),
  };
}

/** The criterion typed, or null when a number is not a whole number within its limits. */
function criterionOf(fields: Fields): GoalCriterion | null {
  const numbers = {} as Record<keyof typeof limits, number>;
  for (const name of Object.keys(limits) as (keyof typeof limits)[]) {
    const text = fields[name].trim();
    const value = Number(text);
    const [low, high] = limits[name];
    if (!/^\d+$/.test(text) || value < low || value > high) return null;
    numbers[name] = value;
  }
  return { ...numbers, promptLevel: fields.promptLevel };
}

type GoalFormProps = {
  initial: GoalCriterion;
  onSave: (criterion: GoalCriterion) => Promise<boolean>;
  onDone: () => void;
};

/** The four numbers of a goal, typed once; "Save goal" or "Cancel" (Escape too). */
function GoalForm({ initial, onSave, onDone }: GoalFormProps) {
  const [fields, setFields] = useState(() => fieldsOf(initial));
  const [invalid, setInvalid] = useState(false);
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);
  const set = (name: keyof Fields) => (value: string) =>
    setFields((f) => ({ ...f, [name]: value }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const criterion = criterionOf(fields);
    setInvalid(criterion === null);
    if (criterion && (await onSave(criterion))) onDone();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    // As a trial's "Change" does: Escape drops this form only, not the screen around it.
    event.stopPropagation();
    event.preventDefault();
    onDone();
  };

  const number = (name: keyof typeof limits, label: string, ref?: typeof first) => (
    <label className="trials-field">
      <span>{label}</span>
      <input
        ref={ref}
        type="number"
        inputMode="numeric"
        min={limits[name][0]}
        max={limits[name][1]}
        value={fields[name]}
        onChange={(e) => set(name)(e.target.value)}
      />
    </label>
  );

  return (
    <form
      className="trials-goal-form"
      aria-label="Goal"
      noValidate
      onSubmit={(e) => void submit(e)}
      onKeyDown={onKeyDown}
    >
      {number('percent', 'At least (% correct)', first)}
      <label className="trials-field">
        <span>Prompt level, at most</span>
        <select value={fields.promptLevel} onChange={(e) => set('promptLevel')(e.target.value)}>
          {promptLevels.map((level) => (
            <option key={level} value={level}>
              {promptLabels[level]}
            </option>
          ))}
        </select>
      </label>
      {number('days', 'Consecutive practice days')}
      {number('minTrials', 'Trials per day, at least')}
      <div className="trials-goal-actions">
        <button type="submit">Save goal</button>
        <button type="button" className="ghost-button" onClick={onDone}>
          Cancel
        </button>
      </div>
      {invalid ? (
        <p className="trials-error" role="alert">
          Enter whole numbers: 1 to 100 %, 1 to 365 days, 1 to 1000 trials.
        </p>
      ) : null}
    </form>
  );
}

const criterionOfGoal = (goal: GoalRecord | null): GoalCriterion => {
  const phase = goal?.phases[goal.phases.length - 1];
  return phase
    ? {
        percent: phase.percent,
        promptLevel: phase.promptLevel,
        days: phase.days,
        minTrials: phase.minTrials,
      }
    : defaultCriterion;
};

/**
 * The scenario's goal in the Trials region: its criterion, baseline and status as scoring goes
 * on, with "Set a goal", "Change goal" and "End goal".
 */
export function GoalPanel({ goal: scenarioGoal }: { goal: ScenarioGoal }) {
  const { goal, error } = scenarioGoal;
  const [editing, setEditing] = useState(false);
  const opener = useRef<HTMLDivElement>(null);
  const closeForm = () => {
    setEditing(false);
    // Back to the goal's first button, which the form replaced.
    requestAnimationFrame(() => opener.current?.querySelector('button')?.focus());
  };
  const phase = goal?.phases[goal.phases.length - 1];
  return (
    <div className="trials-goal" ref={opener}>
      {goal && phase ? (
        <div className="trials-goal-summary">
          <p className="trials-goal-criterion">
            <strong>Goal:</strong> {criterionText(phase)}
          </p>
          <p className="trials-goal-baseline muted">{baselineText(goal)}</p>
          <p className={`trials-goal-status trials-goal-status-${goal.status}`}>
            {statusText(goal)}
          </p>
        </div>
      ) : null}
      {editing ? (
        <GoalForm initial={criterionOfGoal(goal)} onSave={scenarioGoal.save} onDone={closeForm} />
      ) : (
        <div className="trials-goal-actions">
          <button type="button" className="secondary-button" onClick={() => setEditing(true)}>
            {goal ? 'Change goal' : 'Set a goal'}
          </button>
          {goal ? (
            <button type="button" className="ghost-button" onClick={() => void scenarioGoal.end()}>
              End goal
            </button>
          ) : null}
        </div>
      )}
      {error ? (
        <p className="trials-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
