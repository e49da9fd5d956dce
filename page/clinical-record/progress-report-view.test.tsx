import { cleanup, configure, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ClientDetails, TrialRecord } from '../domain/trial-records';
import { NoViewerError } from '../domain/trial-store';
import type { ClientRecordStore } from './client-details';
import {
  fileNameOf,
  folderWords,
  paginate,
  ProgressReportView,
  type ReportFiles,
} from './progress-report-view';

configure({ asyncUtilTimeout: 10_000 });
afterEach(cleanup);

const at = (day: string, levelId: number, result: TrialRecord['result'], id: number) =>
  ({
    id,
    patientId: 'p1',
    levelId,
    result,
    promptLevel: 'verbal',
    note: id === 1 ? 'Said hello first' : null,
    takePath: null,
    recordedAt: new Date(`${day}T10:00:00`).toISOString(),
  }) satisfies TrialRecord;

const trials = [
  at('2026-12-10', 3, 'correct', 1),
  at('2026-12-10', 3, 'incorrect', 2),
  at('2026-12-12', 8, 'correct', 3),
];

function renderView(files: ReportFiles | null) {
  const listTrials = vi.fn(async () => trials);
  render(
    <ProgressReportView
      patientId="p1"
      clientName="Ana Example"
      listTrials={listTrials}
      files={files}
      scenarioTitle={(id) => `Scenario ${id}`}
      posterUrl={(id) => (id === 3 ? 'blob:poster-3' : null)}
      onClose={() => {}}
      today="2026-12-14"
    />,
  );
  return listTrials;
}

describe('ProgressReportView', { timeout: 60_000 }, () => {
  it('asks for the last 30 local days and shows the figures', async () => {
    const listTrials = renderView(null);
    const region = screen.getByRole('region', { name: 'Ana Example' });
    expect(await within(region).findByText('Scenario 3', { exact: false })).toBeInTheDocument();
    expect(listTrials).toHaveBeenCalledWith({
      patientId: 'p1',
      from: new Date(2026, 10, 15).toISOString(),
      to: new Date(2026, 11, 15).toISOString(),
    });
    expect(within(region).getByText('2026-11-15 to 2026-12-14')).toBeInTheDocument();
    expect(within(region).getByText('67%')).toBeInTheDocument();
    expect(within(region).getByText('1 of 2 correct')).toBeInTheDocument();
    expect(within(region).getByText('Said hello first')).toBeInTheDocument();
    // Browser mode: no PDF, and the page says why.
    expect(within(region).queryByRole('button', { name: 'Save as PDF' })).toBeNull();
    expect(within(region).getByText(/needs the desktop application/)).toBeInTheDocument();
  });

  it("reads the host's tallies instead of the trials when it has them", async () => {
    const listTrials = vi.fn(async () => trials);
    const asked: string[][] = [];
    const summarizeTrials = vi.fn(async (query: { patientId: string; bounds: string[] }) => {
      asked.push(query.bounds);
      return {
        trials: 3,
        correct: 2,
        perDay: [{ day: 25, trials: 2, correct: 1 }],
        perScenario: [{ levelId: 3, trials: 2, correct: 1 }],
        promptLevels: [{ promptLevel: 'verbal' as const, trials: 3 }],
        notes: [{ day: 25, trial: trials[0] }],
      };
    });
    render(
      <ProgressReportView
        patientId="p1"
        clientName="Ana Example"
        listTrials={listTrials}
        summarizeTrials={summarizeTrials}
        files={null}
        scenarioTitle={(id) => `Scenario ${id}`}
        posterUrl={() => null}
        onClose={() => {}}
        today="2026-12-14"
      />,
    );
    const region = screen.getByRole('region', { name: 'Ana Example' });
    expect(await within(region).findByText('Said hello first')).toBeInTheDocument();
    expect(within(region).getByText('67%')).toBeInTheDocument();
    expect(within(region).getByText('2026-12-10 · Video 3 · Correct · Verbal')).toBeInTheDocument();
    expect(listTrials).not.toHaveBeenCalled();
    expect(summarizeTrials).toHaveBeenCalledWith(expect.objectContaining({ patientId: 'p1' }));
    const [bounds] = asked;
    expect(bounds).toHaveLength(31);
    expect(bounds[0]).toBe(new Date(2026, 10, 15).toISOString());
    expect(bounds[30]).toBe(new Date(2026, 11, 15).toISOString());
  });

  it('says how many notes of the range it leaves out', async () => {
    const summarizeTrials = vi.fn(async () => ({
      trials: 3,
      correct: 2,
      perDay: [{ day: 25, trials: 2, correct: 1 }],
      perScenario: [{ levelId: 3, trials: 2, correct: 1 }],
      promptLevels: [{ promptLevel: 'verbal' as const, trials: 3 }],
      notes: [{ day: 25, trial: trials[0] }],
      moreNotes: 1234,
    }));
    render(
      <ProgressReportView
        patientId="p1"
        clientName="Ana Example"
        listTrials={vi.fn(async () => trials)}
        summarizeTrials={summarizeTrials}
        files={null}
        scenarioTitle={(id) => `Scenario ${id}`}
        posterUrl={() => null}
        onClose={() => {}}
        today="2026-12-14"
      />,
    );
    const region = screen.getByRole('region', { name: 'Ana Example' });
    expect(await within(region).findByText('Said hello first')).toBeInTheDocument();
    expect(
      within(region).getByText('1,234 more notes in this range are not shown.'),
    ).toBeInTheDocument();
  });

  it('saves the PDF through the window, shows where it went and opens it', async () => {
    const user = userEvent.setup({ delay: null });
    const files: ReportFiles = {
      saveProgressReportPdf: vi.fn(async () => '/data/patients/p1/progress-report.pdf'),
      openMediaFile: vi.fn(async () => {}),
      saveTrialsCsv: vi.fn(async () => '/data/patients/p1/trials.csv'),
    };
    renderView(files);
    await screen.findAllByText('Said hello first');
    // The printed pages are laid out when printing, and hold the report when the window prints.
    expect(document.querySelectorAll('.report-page')).toHaveLength(0);
    let pagesWhenPrinted: string[] = [];
    vi.mocked(files.saveProgressReportPdf).mockImplementation(async () => {
      pagesWhenPrinted = Array.from(
        document.querySelectorAll('.report-page'),
        (p) => p.textContent ?? '',
      );
      return '/data/patients/p1/progress-report.pdf';
    });
    await user.click(screen.getByRole('button', { name: 'Save as PDF' }));
    expect(files.saveProgressReportPdf).toHaveBeenCalledWith('p1', '2026-11-15', '2026-12-14');
    expect(pagesWhenPrinted.length).toBeGreaterThan(0);
    expect(pagesWhenPrinted[0]).toContain('Progress report: Ana Example2026-11-15 to 2026-12-14');
    expect(pagesWhenPrinted.join()).toContain('Said hello first');
    expect(pagesWhenPrinted.at(-1)).toContain(
      `Page ${pagesWhenPrinted.length} of ${pagesWhenPrinted.length}`,
    );
    expect(await screen.findByRole('status')).toHaveTextContent(
      'Saved to /data/patients/p1/progress-report.pdf',
    );
    await user.click(screen.getByRole('button', { name: 'Open PDF' }));
    expect(files.openMediaFile).toHaveBeenCalledWith('/data/patients/p1/progress-report.pdf');
  });
});

describe('printed pages', { timeout: 60_000 }, () => {
  it("are laid out for the browser's Print command and dropped when the range changes", async () => {
    renderView(null);
    await screen.findAllByText('Said hello first');
    window.dispatchEvent(new Event('beforeprint'));
    expect(document.querySelector('.report-page')).toHaveTextContent('Said hello first');
    const from = screen.getByLabelText('From');
    fireEvent.change(from, { target: { value: '2026-12-11' } });
    expect(document.querySelector('.report-page')).toBeNull();
    expect(await screen.findByText('2026-12-11 to 2026-12-14')).toBeInTheDocument();
  });
});

describe('paginate', () => {
  it.each<[number[], number[][]]>([
    [[], [[]]],
    [[40, 40, 20], [[0, 1, 2]]],
    [
      [40, 40, 30],
      [[0, 1], [2]],
    ],
    // A block taller than a page still gets a page of its own rather than an empty one before it.
    [
      [150, 10],
      [[0], [1]],
    ],
    [
      [10, 150, 10],
      [[0], [1], [2]],
    ],
  ])('%j on pages of 100 gives %j', (heights, pages) => {
    expect(paginate(heights, 100)).toEqual(pages);
  });
});

describe('paginate with blocks that stay together', () => {
  // Pages of 100; `glued` marks a block that stays on the page of the one before it.
  it.each<[string, number[], boolean[], number[][]]>([
    [
      'the signature goes over with the last data',
      [50, 40, 20],
      [false, false, true],
      [[0], [1, 2]],
    ],
    ['a heading goes over with its first line', [60, 20, 30], [false, false, true], [[0], [1, 2]]],
    ['a chain goes over whole', [75, 10, 10, 10], [false, false, true, true], [[0], [1, 2, 3]]],
    ['together they fit: nothing moves', [20, 20, 20], [false, true, true], [[0, 1, 2]]],
    [
      'together taller than a page: one by one',
      [30, 90, 20],
      [false, false, true],
      [[0], [1], [2]],
    ],
    ['the first block has nothing to stay with', [120, 10], [true, false], [[0], [1]]],
  ])('%s', (_, heights, glued, pages) => {
    expect(paginate(heights, 100, glued)).toEqual(pages);
  });
});

describe('what the report hands over', { timeout: 60_000 }, () => {
  function clientStore(details: ClientDetails): ClientRecordStore {
    return {
      loadClientDetails: vi.fn(async () => details),
      saveClientDetails: vi.fn(async (_: string, next: ClientDetails) => next),
      listPracticeNotes: vi.fn(async () => [
        { day: '2026-12-10', note: 'Tired after school' },
        { day: '2026-12-11', note: 'Practised with a paper sheet' },
        { day: '2026-10-01', note: 'long before the range' },
      ]),
    };
  }

  function renderWith(clientRecord: ClientRecordStore, files: ReportFiles | null = null) {
    render(
      <ProgressReportView
        patientId="p1"
        clientName="Maya Thompson"
        listTrials={vi.fn(async () => trials)}
        clientRecord={clientRecord}
        files={files}
        scenarioTitle={(id) => `Scenario ${id}`}
        posterUrl={() => null}
        onClose={() => {}}
        today="2026-12-14"
      />,
    );
    return screen.getByRole('region', { name: 'Maya Thompson' });
  }

  it("prints the client's details at the top, a line per day with its note, and each level's accuracy", async () => {
    const region = renderWith(clientStore({ dateOfBirth: '2019-04-02', identifier: 'MT-0042' }));
    const top = await within(region).findByText('Identifier: MT-0042');
    expect(top.closest('p')).toHaveTextContent('Date of birth: 2019-04-02 · Identifier: MT-0042');
    const lines = [...region.querySelectorAll('.report-day-row:not(.report-day-row-head)')].map(
      (row) => [...row.children].map((cell) => cell.textContent),
    );
    expect(lines).toEqual([
      ['2026-12-10', '2 trials', '50%', 'Verbal 2', 'Practice note: Tired after school'],
      ['2026-12-11', '0 trials', '–', '', 'Practice note: Practised with a paper sheet'],
      ['2026-12-12', '1 trial', '100%', 'Verbal 1'],
    ]);
    expect(within(region).getByText('Verbal: 2 of 3 correct, 67%')).toBeInTheDocument();
    // The blocks' order: the client's line after who made it, the days after the chart.
    const text = region.querySelector('.progress-report-body')?.textContent ?? '';
    const order = ['Report made on', 'Date of birth', 'Percent correct', 'Day by day', 'Scenarios'];
    const at = order.map((t) => text.indexOf(t));
    expect(at.every((i, k) => i >= 0 && (k === 0 || i > at[k - 1]))).toBe(true);
    // Dates are kept whole: the made-by line's day and the range in lines that never wrap.
    expect(region.querySelector('.report-made-by .report-date')).toHaveTextContent('2026-12-14');
    expect(within(region).getByText('2026-11-15 to 2026-12-14')).toHaveClass('report-range');
  });

  it("keeps the client's details typed once, blank ones as none", async () => {
    const user = userEvent.setup({ delay: null });
    const store = clientStore({ dateOfBirth: null, identifier: null });
    const region = renderWith(store);
    const form = await within(region).findByRole('form', { name: 'Client details' });
    await user.type(within(form).getByLabelText('Identifier'), '  MT-0042 ');
    fireEvent.change(within(form).getByLabelText('Date of birth'), { target: { value: '' } });
    await user.click(within(form).getByRole('button', { name: 'Save client details' }));
    expect(store.saveClientDetails).toHaveBeenCalledWith('p1', {
      dateOfBirth: null,
      identifier: 'MT-0042',
    });
    expect(await within(form).findByRole('status')).toHaveTextContent(
      "The client's details are saved.",
    );
    expect(await within(region).findByText('Identifier: MT-0042')).toBeInTheDocument();
    expect(within(region).queryByText(/Date of birth:/)).toBeNull();
  });

  it('says where the PDF went in words, puts the focus on Open PDF, and says so when no program opens it', async () => {
    const user = userEvent.setup({ delay: null });
    const files: ReportFiles = {
      saveProgressReportPdf: vi.fn(async () => '/data/patients/p1/progress-report-x.pdf'),
      openMediaFile: vi.fn(async () => {
        throw new NoViewerError();
      }),
      saveTrialsCsv: vi.fn(async () => ''),
    };
    const region = renderWith(clientStore({ dateOfBirth: null, identifier: null }), files);
    await within(region).findByText('Practice note: Tired after school');
    await user.click(within(region).getByRole('button', { name: 'Save as PDF' }));
    const open = await within(region).findByRole('button', { name: 'Open PDF' });
    expect(open).toHaveFocus();
    expect(within(region).getByRole('status')).toHaveTextContent(
      "Saved to progress-report-x.pdf in Maya Thompson's folder",
    );
    await user.click(open);
    const alert = await within(region).findByRole('alert');
    expect(alert).toHaveTextContent(
      "No program on this computer opens PDF files, so the PDF cannot be shown here. It is saved in Maya Thompson's folder.",
    );
    expect(alert).toHaveFocus();
  });

  it('puts the focus on where the trials went after "Export trials (CSV)"', async () => {
    const user = userEvent.setup({ delay: null });
    const files: ReportFiles = {
      saveProgressReportPdf: vi.fn(async () => ''),
      openMediaFile: vi.fn(async () => {}),
      saveTrialsCsv: vi.fn(async () => '/data/patients/p1/trials-x.csv'),
    };
    const region = renderWith(clientStore({ dateOfBirth: null, identifier: null }), files);
    await within(region).findByText('Practice note: Tired after school');
    await user.click(within(region).getByRole('button', { name: 'Export trials (CSV)' }));
    expect(await within(region).findByText(/Trials saved to/)).toHaveFocus();
  });
});

describe('the saved file in words', () => {
  it.each([
    ['/home/ana/.local/share/x/patients/p1/progress-report-a.pdf', 'progress-report-a.pdf'],
    [
      'C:\\Users\\Ana\\AppData\\Roaming\\x\\patients\\p1\\progress-report-a.pdf',
      'progress-report-a.pdf',
    ],
    ['progress-report-a.pdf', 'progress-report-a.pdf'],
  ])('%s is %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });

  it.each([
    ['Maya Thompson', "in Maya Thompson's folder"],
    ['  Ben  ', "in Ben's folder"],
    ['', "in the client's folder"],
  ])('%j: %s', (name, words) => {
    expect(folderWords(name)).toBe(words);
  });
});
