import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { GoalRecord, PromptLevel } from '../domain/trial-records';
import { localTrialStore } from '../host-access/local-trials';
import { baselineText, statusText } from './goal-words';
import { ScenarioTrialsRegion } from './trials-panel';

configure({ asyncUtilTimeout: 10_000 });
beforeEach(() => localStorage.clear());
afterEach(cleanup);

function Harness() {
  const [promptLevel, setPromptLevel] = useState<PromptLevel>('independent');
  return (
    <ScenarioTrialsRegion
      store={localTrialStore}
      patientId="p1"
      levelId={3}
      takePath={null}
      promptLevel={promptLevel}
      onPromptLevelChange={setPromptLevel}
    />
  );
}

const goal = (change: Partial<GoalRecord>): GoalRecord => ({
  goalId: 1,
  levelId: 3,
  phases: [{ startedAt: 'x', percent: 80, promptLevel: 'independent', days: 3, minTrials: 5 }],
  endedAt: null,
  baseline: null,
  status: 'not-started',
  daysMet: 0,
  masteredOn: null,
  belowSince: null,
  practiceDays: [],
  ...change,
});

describe('goal words', () => {
  it.each([
    [goal({}), 'Not started', 'Baseline: no practice day yet'],
    [
      goal({
        status: 'in-progress',
        daysMet: 2,
        baseline: { day: '2026-12-02', trials: 5, correct: 1 },
      }),
      'In progress: 2 of 3 days met',
      'Baseline: 20 % (1 of 5), Dec 2',
    ],
    [
      goal({ status: 'mastered', daysMet: 3, masteredOn: '2026-12-14' }),
      'Mastered on Dec 14',
      null,
    ],
    [
      goal({ status: 'mastered', masteredOn: '2026-12-14', belowSince: '2027-01-09' }),
      'Mastered on Dec 14 · below criterion since Jan 9',
      null,
    ],
  ])('says the status and baseline of goal %#', (record, status, baseline) => {
    expect(statusText(record)).toBe(status);
    if (baseline) expect(baselineText(record)).toBe(baseline);
  });
});

describe('goal in the Trials region', { timeout: 60_000 }, () => {
  it('is set, followed while scoring, changed as a new phase and ended', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Harness />);
    await user.click(await screen.findByRole('button', { name: 'Set a goal' }));
    const percent = screen.getByLabelText('At least (% correct)');
    expect(percent).toHaveFocus();
    expect(percent).toHaveValue(80);
    // Keys typed into the goal's numbers are not scores.
    await user.clear(percent);
    await user.type(percent, '50');
    await user.clear(screen.getByLabelText('Consecutive practice days'));
    await user.type(screen.getByLabelText('Consecutive practice days'), '1');
    await user.clear(screen.getByLabelText('Trials per day, at least'));
    await user.type(screen.getByLabelText('Trials per day, at least'), '2');
    await user.click(screen.getByRole('button', { name: 'Save goal' }));
    await screen.findByText('Not started');
    expect(screen.getByText(/No trials yet today/)).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: /Correct$/ }));
    await screen.findByText('In progress: 0 of 1 days met');
    await user.click(screen.getByRole('button', { name: /Incorrect/ }));
    await screen.findByText(/^Mastered on /);

    // Escape drops a change half typed, and the focus goes back to the button that opened it.
    await user.click(screen.getByRole('button', { name: 'Change goal' }));
    await user.clear(screen.getByLabelText('At least (% correct)'));
    await user.type(screen.getByLabelText('At least (% correct)'), '90');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Change goal' })).toHaveFocus());
    expect(screen.queryByRole('form', { name: 'Goal' })).not.toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Change goal' }));
    expect(screen.getByLabelText('At least (% correct)')).toHaveValue(50);
    await user.clear(screen.getByLabelText('At least (% correct)'));
    await user.type(screen.getByLabelText('At least (% correct)'), '101');
    await user.click(screen.getByRole('button', { name: 'Save goal' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Enter whole numbers');
    await user.clear(screen.getByLabelText('At least (% correct)'));
    await user.type(screen.getByLabelText('At least (% correct)'), '100');
    await user.click(screen.getByRole('button', { name: 'Save goal' }));
    // Today's trials fall in the new phase too: 1 of 2 is below 100 %.
    await screen.findByText('In progress: 0 of 1 days met');
    const [stored] = await localTrialStore.listGoals('p1');
    expect(stored.phases.map((p) => p.percent)).toEqual([50, 100]);

    await user.click(screen.getByRole('button', { name: 'End goal' }));
    await screen.findByRole('button', { name: 'Set a goal' });
    await waitFor(async () =>
      expect((await localTrialStore.listGoals('p1'))[0].endedAt).not.toBeNull(),
    );
  });
});

describe('an earlier day in the Trials region', { timeout: 60_000 }, () => {
  it('scores a missed practice on its day, never on a day to come', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Harness />);
    const pad = (n: number) => String(n).padStart(2, '0');
    const key = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
    const now = new Date();
    const earlier = key(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 3));
    const later = key(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1));
    const dayField = screen.getByLabelText(/^Day/);
    expect(dayField).toHaveValue(key(now));
    fireEvent.change(dayField, { target: { value: earlier } });
    await user.click(screen.getByRole('button', { name: /Correct$/ }));
    await screen.findByText(/^1 of 1 correct on \w{3} \d+, 100%$/);
    const [stored] = await localTrialStore.listTrials({ patientId: 'p1' });
    expect(new Date(stored.recordedAt).getDate()).toBe(Number(earlier.slice(8)));
    expect(screen.getByRole('list', { name: `Trials of ${earlier}` })).toBeInTheDocument();

    fireEvent.change(dayField, { target: { value: later } });
    expect(dayField).toHaveValue(key(now));
    expect(screen.getByRole('alert')).toHaveTextContent('A day to come cannot be scored');
    await screen.findByText('No trials yet today');
    await expect(
      localTrialStore.recordTrial({
        patientId: 'p1',
        levelId: 3,
        result: 'correct',
        promptLevel: 'verbal',
        practisedAt: new Date(Date.now() + 60_000).toISOString(),
      }),
    ).rejects.toThrow();
    // Choosing an earlier day again takes the refusal away.
    fireEvent.change(dayField, { target: { value: earlier } });
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });
});
