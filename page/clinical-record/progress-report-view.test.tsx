import { cleanup, configure, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TrialRecord } from '../domain/trial-records';
import { paginate, ProgressReportView, type ReportFiles } from './progress-report-view';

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
