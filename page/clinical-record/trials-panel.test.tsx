import {
  act,
  cleanup,
  configure,
  fireEvent,
  render,
  screen,
  waitFor,
  within,
} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { PromptLevel, TrialRecord } from '../domain/trial-records';
import { ScenarioTrialsRegion, TrialsPanel } from './trials-panel';
import { addDays, dayKeyOf } from './report-figures';
import type { TrialStore } from '../domain/trial-store';
import { useScenarioTrials } from './use-scenario-trials';

/** The record in memory, as the host keeps it; `fail` makes the next call reject. */
class MemoryStore implements TrialStore {
  trials: TrialRecord[] = [];
  fail = false;
  private nextId = 1;
  recordTrial: TrialStore['recordTrial'] = async (request) => {
    if (this.fail) throw 'Could not record trial: disk full';
    const trial: TrialRecord = {
      id: this.nextId++,
      patientId: request.patientId,
      levelId: request.levelId,
      result: request.result,
      promptLevel: request.promptLevel,
      note: request.note ?? null,
      takePath: request.takePath ?? null,
      recordedAt: new Date().toISOString(),
    };
    this.trials.push(trial);
    return trial;
  };
  listTrials: TrialStore['listTrials'] = async (query) =>
    this.trials.filter(
      (t) =>
        t.patientId === query.patientId &&
        (!query.from || t.recordedAt >= query.from) &&
        (!query.to || t.recordedAt < query.to),
    );
  deleteTrial: TrialStore['deleteTrial'] = async (_patientId, id) => {
    this.trials = this.trials.filter((t) => t.id !== id);
  };
  deletePatientTrials: TrialStore['deletePatientTrials'] = async (patientId) => {
    this.trials = this.trials.filter((t) => t.patientId !== patientId);
  };
  setGoal: TrialStore['setGoal'] = async () => {
    throw 'No goals in this store';
  };
  endGoal: TrialStore['endGoal'] = async () => undefined;
  listGoals: TrialStore['listGoals'] = async () => [];
  loadReportDetails: TrialStore['loadReportDetails'] = async () => ({
    clinicianName: '',
    practiceName: '',
  });
  saveReportDetails: TrialStore['saveReportDetails'] = async () => undefined;
  updateTrial: TrialStore['updateTrial'] = async (request) => {
    if (this.fail) throw 'Could not update trial: disk full';
    const trial = this.trials.find((t) => t.id === request.id);
    if (!trial) throw `No trial ${request.id}`;
    Object.assign(trial, { ...request, note: request.note ?? null });
    return trial;
  };
  /** Practice notes by client and day: "p1/2026-12-14". */
  notes = new Map<string, string>();
  listPracticeNotes: TrialStore['listPracticeNotes'] = async (patientId) =>
    [...this.notes]
      .filter(([key]) => key.startsWith(`${patientId}/`))
      .map(([key, note]) => ({ day: key.slice(patientId.length + 1), note }))
      .sort((a, b) => (a.day < b.day ? -1 : 1));
  savePracticeNote: TrialStore['savePracticeNote'] = async (patientId, day, note) => {
    if (this.fail) throw 'Could not save practice note: disk full';
    const kept = note.trim();
    if (kept) this.notes.set(`${patientId}/${day}`, kept);
    else this.notes.delete(`${patientId}/${day}`);
    return kept ? { day, note: kept } : null;
  };
  loadClientDetails: TrialStore['loadClientDetails'] = async () => ({
    dateOfBirth: null,
    identifier: null,
  });
  saveClientDetails: TrialStore['saveClientDetails'] = async (_patientId, details) => details;
}

function Harness({ store, levelId }: { store: TrialStore; levelId: number }) {
  const [promptLevel, setPromptLevel] = useState<PromptLevel>('independent');
  const trials = useScenarioTrials(store, 'p1', levelId, '/media/p1/level-3.webm');
  return (
    <TrialsPanel trials={trials} promptLevel={promptLevel} onPromptLevelChange={setPromptLevel} />
  );
}

// A busy machine answers slowly; nothing here waits on a timer.
configure({ asyncUtilTimeout: 10_000 });
afterEach(cleanup);

const figure = () => screen.getByText(/correct today|No trials yet today/);

describe('Trials region', { timeout: 60_000 }, () => {
  it('scores with the mouse and with keys 1-4 while the region has focus, and undoes the last', async () => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    render(<Harness store={store} levelId={3} />);
    expect(figure()).toHaveTextContent('No trials yet today');

    await user.click(screen.getByRole('button', { name: /Correct$/ }));
    await user.selectOptions(screen.getByLabelText('Prompt level'), 'verbal');
    await user.type(screen.getByLabelText('Note (optional)'), 'Needed 2 reminders');
    // Digits typed in the note are text, not scores.
    expect(store.trials).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: /Partly correct/ }));
    expect(screen.getByLabelText('Note (optional)')).toHaveValue('');

    // Tab reaches the result buttons; the keys work from anywhere in the region.
    screen.getByRole('button', { name: /Incorrect/ }).focus();
    await user.keyboard('1');
    await user.keyboard('4');
    await user.keyboard('1');
    await waitFor(() => expect(figure()).toHaveTextContent('3 of 5 correct today, 60%'));
    expect(store.trials.map((t) => [t.result, t.promptLevel])).toEqual([
      ['correct', 'independent'],
      ['partly-correct', 'verbal'],
      ['correct', 'verbal'],
      ['no-response', 'verbal'],
      ['correct', 'verbal'],
    ]);
    expect(store.trials[1]).toMatchObject({
      note: 'Needed 2 reminders',
      takePath: '/media/p1/level-3.webm',
      levelId: 3,
    });
    // The prompt level chosen last is kept for the next trials.
    expect(screen.getByLabelText('Prompt level')).toHaveValue('verbal');

    await user.click(screen.getByRole('button', { name: 'Undo last trial (Correct)' }));
    await waitFor(() => expect(figure()).toHaveTextContent('2 of 4 correct today, 50%'));
    expect(store.trials).toHaveLength(4);
    const list = screen.getByRole('list', { name: "Today's trials" });
    expect(within(list).getAllByRole('listitem')).toHaveLength(4);
  });

  it('keeps the figure as it was and says so when a trial is not stored', async () => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    render(<Harness store={store} levelId={3} />);
    store.fail = true;
    await user.type(screen.getByLabelText('Note (optional)'), 'kept');
    await user.click(screen.getByRole('button', { name: /No response/ }));
    expect(await screen.findByRole('alert')).toHaveTextContent('The trial could not be saved.');
    expect(figure()).toHaveTextContent('No trials yet today');
    expect(screen.getByLabelText('Note (optional)')).toHaveValue('kept');
  });

  it("shows only this scenario's trials of today", async () => {
    const store = new MemoryStore();
    await store.recordTrial({
      patientId: 'p1',
      levelId: 3,
      result: 'correct',
      promptLevel: 'model',
    });
    await store.recordTrial({
      patientId: 'p1',
      levelId: 9,
      result: 'incorrect',
      promptLevel: 'model',
    });
    store.trials.push({ ...store.trials[0], id: 99, recordedAt: '2020-01-01T12:00:00.000Z' });
    await act(async () => {
      render(<Harness store={store} levelId={3} />);
    });
    await waitFor(() => expect(figure()).toHaveTextContent('1 of 1 correct today, 100%'));
  });

  it('keeps the focus on the button used, through a score and an undo', async () => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    render(<Harness store={store} levelId={3} />);
    const incorrect = screen.getByRole('button', { name: /Incorrect/ });
    incorrect.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(store.trials).toHaveLength(1));
    expect(incorrect).toHaveFocus();
    for (const key of '1212121212') await user.keyboard(key);
    await waitFor(() => expect(store.trials).toHaveLength(11));
    expect(incorrect).toHaveFocus();

    const undo = screen.getByRole('button', { name: /Undo last trial/ });
    undo.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(store.trials).toHaveLength(10));
    expect(undo).toHaveFocus();
  });

  it('gives the focus to the first result when the only trial is undone', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Harness store={new MemoryStore()} levelId={3} />);
    await user.click(screen.getByRole('button', { name: /No response/ }));
    await user.click(await screen.findByRole('button', { name: 'Undo last trial (No response)' }));
    await waitFor(() => expect(screen.getByRole('button', { name: /Correct$/ })).toHaveFocus());
  });

  it.each([
    ['the prompt level choice', () => screen.getByLabelText('Prompt level'), 1],
    ['a button outside the region', () => screen.getByRole('button', { name: 'Elsewhere' }), 1],
    ['nothing', () => document.body, 1],
    ['the note', () => screen.getByLabelText('Note (optional)'), 0],
    ['a search field', () => screen.getByRole('searchbox'), 0],
    [
      'a control outside the level detail',
      () => screen.getByRole('button', { name: 'Outside' }),
      0,
    ],
  ])('key 1 with the focus on %s stores %i trial(s)', async (_where, target, stored) => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    render(
      <>
        <button type="button">Outside</button>
        <section className="detail-screen">
          <input type="search" aria-label="Search" />
          <button type="button">Elsewhere</button>
          <Harness store={store} levelId={3} />
        </section>
      </>,
    );
    const element = target();
    if (element === document.body) (document.activeElement as HTMLElement | null)?.blur();
    else element.focus();
    await user.keyboard('1');
    if (stored) await waitFor(() => expect(figure()).toHaveTextContent('1 of 1 correct today'));
    else expect(figure()).toHaveTextContent('No trials yet today');
    expect(store.trials).toHaveLength(stored);
    // With nothing focused, the key's button takes the focus.
    if (element === document.body)
      expect(screen.getByRole('button', { name: /Correct$/ })).toHaveFocus();
  });

  it('scores nothing while a dialog is open', async () => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    render(
      <section className="detail-screen">
        <Harness store={store} levelId={3} />
        <div role="dialog" aria-modal="true">
          <button type="button">Cancel</button>
        </div>
      </section>,
    );
    screen.getByRole('button', { name: 'Cancel' }).focus();
    await user.keyboard('1');
    expect(store.trials).toHaveLength(0);
  });

  it('removes any trial of the list, the focus going on to the next one', async () => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    render(<Harness store={store} levelId={3} />);
    const results = screen.getByRole('group', { name: 'Score this trial' });
    for (const name of [/Correct$/, /Incorrect/, /No response/]) {
      await user.click(within(results).getByRole('button', { name }));
    }
    await waitFor(() => expect(store.trials).toHaveLength(3));
    await user.click(screen.getByRole('button', { name: 'Remove trial 2 (Incorrect)' }));
    await waitFor(() =>
      expect(store.trials.map((t) => t.result)).toEqual(['correct', 'no-response']),
    );
    expect(screen.getByRole('button', { name: 'Remove trial 2 (No response)' })).toHaveFocus();
    expect(figure()).toHaveTextContent('1 of 2 correct today, 50%');
    await user.click(screen.getByRole('button', { name: 'Remove trial 2 (No response)' }));
    await waitFor(() =>
      expect(screen.getByRole('button', { name: 'Remove trial 1 (Correct)' })).toHaveFocus(),
    );
    await user.click(screen.getByRole('button', { name: 'Remove trial 1 (Correct)' }));
    await waitFor(() =>
      expect(within(results).getByRole('button', { name: /Correct$/ })).toHaveFocus(),
    );
    expect(store.trials).toEqual([]);
  });

  it('changes an earlier trial in place; Escape and Cancel leave a trial as it was', async () => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    render(
      <section className="detail-screen">
        <Harness store={store} levelId={3} />
      </section>,
    );
    const results = screen.getByRole('group', { name: 'Score this trial' });
    for (const name of [/Correct$/, /Incorrect/, /No response/]) {
      await user.click(within(results).getByRole('button', { name }));
    }
    await waitFor(() => expect(figure()).toHaveTextContent('1 of 3 correct today, 33%'));

    await user.click(screen.getByRole('button', { name: 'Change trial 1 (Correct)' }));
    const form = screen.getByRole('form', { name: 'Change trial 1' });
    expect(within(form).getByLabelText('Result')).toHaveFocus();
    // Keys 1-4 in the form, a choice or the note, change the form and score nothing.
    await user.keyboard('2');
    await user.selectOptions(within(form).getByLabelText('Result'), 'partly-correct');
    await user.selectOptions(within(form).getByLabelText('Prompt level'), 'model');
    await user.type(within(form).getByLabelText('Note'), ' 2 reminders {Enter}');
    await waitFor(() =>
      expect(screen.getByRole('button', { name: 'Change trial 1 (Partly correct)' })).toHaveFocus(),
    );
    expect(store.trials).toHaveLength(3);
    expect(store.trials[0]).toMatchObject({
      result: 'partly-correct',
      promptLevel: 'model',
      note: '2 reminders',
      levelId: 3,
      takePath: '/media/p1/level-3.webm',
    });
    expect(figure()).toHaveTextContent('0 of 3 correct today, 0%');
    expect(screen.getByRole('list', { name: "Today's trials" })).toHaveTextContent(
      'Partly correct · Model',
    );

    for (const close of ['{Escape}', 'Cancel'] as const) {
      await user.click(screen.getByRole('button', { name: 'Change trial 2 (Incorrect)' }));
      const second = screen.getByRole('form', { name: 'Change trial 2' });
      await user.selectOptions(within(second).getByLabelText('Result'), 'correct');
      await user.type(within(second).getByLabelText('Note'), 'not kept');
      if (close === 'Cancel') await user.click(within(second).getByRole('button', { name: close }));
      else await user.keyboard(close);
      expect(screen.queryByRole('form', { name: 'Change trial 2' })).toBeNull();
      expect(screen.getByRole('button', { name: 'Change trial 2 (Incorrect)' })).toHaveFocus();
      expect(store.trials[1]).toMatchObject({ result: 'incorrect', note: null });
    }
    // Back on the list, the keys score again.
    await user.keyboard('1');
    await waitFor(() => expect(store.trials).toHaveLength(4));
  });

  it('keeps the change open and says so when it is not stored', async () => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    render(<Harness store={store} levelId={3} />);
    await user.click(screen.getByRole('button', { name: /No response/ }));
    await user.click(await screen.findByRole('button', { name: 'Change trial 1 (No response)' }));
    store.fail = true;
    const form = screen.getByRole('form', { name: 'Change trial 1' });
    await user.selectOptions(within(form).getByLabelText('Result'), 'correct');
    await user.click(within(form).getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('The trial could not be changed.');
    expect(within(form).getByLabelText('Result')).toHaveValue('correct');
    expect(store.trials[0].result).toBe('no-response');
    store.fail = false;
    await user.click(within(form).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(store.trials[0].result).toBe('correct'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it("keeps a practice note per day, shows the chosen day's again, and removes a blank one", async () => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    const today = dayKeyOf(new Date());
    const yesterday = addDays(today, -1);
    store.notes.set(`p1/${yesterday}`, 'paper sheet from school');
    render(
      <section className="detail-screen">
        <ScenarioTrialsRegion
          store={store}
          patientId="p1"
          levelId={3}
          takePath={null}
          promptLevel="independent"
          onPromptLevelChange={() => undefined}
        />
      </section>,
    );
    const field = screen.getByLabelText('Practice note');
    await waitFor(() => expect(field).not.toHaveAttribute('readonly'));
    await user.type(field, 'Tired, 3 breaks{Enter}');
    await waitFor(() => expect(store.notes.get(`p1/${today}`)).toBe('Tired, 3 breaks'));
    expect(screen.getByText('Practice note saved.')).toBeInTheDocument();
    // The level detail's status line stays the only status there.
    expect(screen.queryByRole('status')).toBeNull();
    expect(field).toHaveFocus();
    expect(store.trials).toHaveLength(0);

    fireEvent.change(screen.getByLabelText(/^Day/), { target: { value: yesterday } });
    await waitFor(() =>
      expect(screen.getByLabelText('Practice note')).toHaveValue('paper sheet from school'),
    );
    await user.clear(screen.getByLabelText('Practice note'));
    await user.type(screen.getByLabelText('Practice note'), '   ');
    await user.click(screen.getByRole('button', { name: 'Save note' }));
    await waitFor(() => expect(store.notes.has(`p1/${yesterday}`)).toBe(false));
    expect(screen.getByLabelText('Practice note')).toHaveValue('');

    fireEvent.change(screen.getByLabelText(/^Day/), { target: { value: today } });
    await waitFor(() =>
      expect(screen.getByLabelText('Practice note')).toHaveValue('Tired, 3 breaks'),
    );
  });

  it('says so when a practice note is not stored, and keeps what was typed', async () => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    render(
      <ScenarioTrialsRegion
        store={store}
        patientId="p1"
        levelId={3}
        takePath={null}
        promptLevel="independent"
        onPromptLevelChange={() => undefined}
      />,
    );
    const field = screen.getByLabelText('Practice note');
    await waitFor(() => expect(field).not.toHaveAttribute('readonly'));
    store.fail = true;
    await user.type(field, 'first try');
    await user.click(screen.getByRole('button', { name: 'Save note' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'The practice note could not be saved.',
    );
    expect(field).toHaveValue('first try');
  });

  it('never saves over a practice note it could not read', async () => {
    const user = userEvent.setup({ delay: null });
    const store = new MemoryStore();
    const today = dayKeyOf(new Date());
    store.notes.set(`p1/${today}`, 'kept from the morning');
    store.listPracticeNotes = async () => {
      throw 'Could not list practice notes: disk error';
    };
    render(
      <ScenarioTrialsRegion
        store={store}
        patientId="p1"
        levelId={3}
        takePath={null}
        promptLevel="independent"
        onPromptLevelChange={() => undefined}
      />,
    );
    expect(await screen.findByRole('alert')).toHaveTextContent(
      "The day's practice note could not be read.",
    );
    await user.type(screen.getByLabelText('Practice note'), 'new{Enter}');
    await user.click(screen.getByRole('button', { name: 'Save note' }));
    expect(store.notes.get(`p1/${today}`)).toBe('kept from the morning');
  });
});
