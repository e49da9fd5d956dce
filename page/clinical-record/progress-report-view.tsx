import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import type {
  ClientDetails,
  GoalRecord,
  PracticeNote,
  TrialSummary,
  TrialSummaryQuery,
} from '../domain/trial-records';
import {
  buildProgressReport,
  moreNotesText,
  dayKeyOf,
  isDayKey,
  lastDays,
  localDayOf,
  rangeBounds,
  rangeInstants,
  reportFromSummary,
  type DayRange,
  type ProgressReport,
} from './report-figures';
import { ReportChart } from './report-chart';
import { GoalChart, latestGoalDay } from './goal-chart';
import { madeByText, useReportDetails, YourDetails, type DetailsStore } from './your-details';
import { trialsCsv } from './trials-csv';
import { baselineText, criterionText, latestDayText, shortDay, statusText } from './goal-words';
import { promptLabels, resultLabels } from './trial-labels';
import { NoViewerError, type ReportFiles, type TrialStore } from '../domain/trial-store';
import {
  ClientDetailsForm,
  clientDetailsLine,
  ReportDate,
  useClientDetails,
  usePracticeNotes,
  type ClientRecordStore,
} from './client-details';
import { dayByDayBlocks, promptAccuracyBlock, type Block } from './report-day-blocks';

export type { ReportFiles } from '../domain/trial-store';

export type ProgressReportViewProps = {
  patientId: string;
  clientName: string;
  listTrials: TrialStore['listTrials'];
  /** The client's goals, for the goal phase of each exported trial. */
  listGoals?: TrialStore['listGoals'];
  /** Where "Your details" are kept; without it the report names no clinician. */
  details?: DetailsStore;
  /** The client's details and practice notes; without it the report has neither. */
  clientRecord?: ClientRecordStore;
  /** The host's tallies for the report; when absent, the report is built from listTrials. */
  summarizeTrials?: (query: TrialSummaryQuery) => Promise<TrialSummary>;
  files: ReportFiles | null;
  scenarioTitle: (levelId: number) => string;
  /** The saved poster of the client's scenario as a loadable URL, or null. */
  posterUrl: (levelId: number) => string | null;
  onClose: () => void;
  /** Today, for the default range; the clock's local day when absent. */
  today?: string;
};

const percentText = (percent: number | null) => (percent === null ? '–' : `${percent}%`);

// Printed pages are laid out for the smaller of A4 and Letter in each direction, so that one
// block list fits both: 210 mm wide (A4), 279 mm high (Letter).
const mmToPx = 96 / 25.4;
const printBodyHeightPx = 228 * mmToPx;
const blockGapPx = 14; // the gap between blocks of .report-page-body

function summaryBlock(report: ProgressReport): Block {
  const figure = (value: ReactNode, label: string) => (
    <div className="report-figure">
      <strong>{value}</strong>
      <span>{label}</span>
    </div>
  );
  return {
    key: 'summary',
    node: (
      <div className="report-figures">
        {figure(report.practiceDays, 'Practice days')}
        {figure(report.trials, 'Trials')}
        {figure(percentText(report.percentCorrect), 'Correct overall')}
      </div>
    ),
  };
}

function chartBlock(report: ProgressReport): Block {
  return {
    key: 'chart',
    node: (
      <div className="report-block">
        <h3>Percent correct per practice day</h3>
        {report.perDay.length > 0 ? (
          <ReportChart report={report} />
        ) : (
          <p className="muted">No trials in this range.</p>
        )}
      </div>
    ),
  };
}

function scenarioBlocks(
  report: ProgressReport,
  scenarioTitle: (levelId: number) => string,
  posterUrl: (levelId: number) => string | null,
): Block[] {
  const blocks: Block[] = [
    {
      key: 'scenarios-head',
      node: (
        <h3 className="report-section-head">
          Scenarios practised
          <span className="muted report-scoring-rule">
            Only “Correct” counts as correct; “Partly correct” does not.
          </span>
        </h3>
      ),
    },
  ];
  for (const figure of report.perScenario) {
    const poster = posterUrl(figure.levelId);
    blocks.push({
      key: `scenario-${figure.levelId}`,
      glued: blocks.length === 1,
      node: (
        <div className="report-scenario">
          {poster ? (
            <img className="report-poster" src={poster} alt="" />
          ) : (
            <span className="report-poster report-poster-empty" aria-hidden="true" />
          )}
          <div className="report-scenario-name">
            <strong>{`Video ${figure.levelId}: ${scenarioTitle(figure.levelId)}`}</strong>
            <span className="muted">{`${figure.correct} of ${figure.trials} correct`}</span>
          </div>
          <strong className="report-scenario-percent">{percentText(figure.percentCorrect)}</strong>
        </div>
      ),
    });
  }
  if (report.perScenario.length === 0) {
    blocks.push({
      key: 'no-scenarios',
      glued: true,
      node: <p className="muted">No scenario practised.</p>,
    });
  }
  return blocks;
}

function promptsBlock(report: ProgressReport): Block {
  return {
    key: 'prompts',
    node: (
      <div className="report-block">
        <h3>Prompt levels used</h3>
        {report.promptLevels.length > 0 ? (
          <ul className="report-prompts">
            {report.promptLevels.map((p) => (
              <li key={p.promptLevel}>
                {`${promptLabels[p.promptLevel]}: ${p.trials} ${p.trials === 1 ? 'trial' : 'trials'}`}
              </li>
            ))}
          </ul>
        ) : (
          <p className="muted">None.</p>
        )}
      </div>
    ),
  };
}

function noteBlocks(report: ProgressReport): Block[] {
  const blocks: Block[] = [
    { key: 'notes-head', node: <h3 className="report-section-head">Notes</h3> },
  ];
  for (const note of report.notes) {
    blocks.push({
      key: `note-${note.id}`,
      glued: blocks.length === 1,
      node: (
        <p className="report-note">
          <span className="report-note-meta">
            {`${note.day} · Video ${note.levelId} · ${resultLabels[note.result]} · ${promptLabels[note.promptLevel]}`}
          </span>
          <span>{note.note}</span>
        </p>
      ),
    });
  }
  if (report.notes.length === 0) {
    blocks.push({
      key: 'no-notes',
      glued: true,
      node: <p className="muted">No notes in this range.</p>,
    });
  }
  if (report.moreNotes) {
    blocks.push({
      key: 'more-notes',
      node: <p className="muted report-more-notes">{moreNotesText(report.moreNotes)}</p>,
    });
  }
  return blocks;
}

// The signature never stands alone on a page: it goes with the last of the data.
const signatureBlock: Block = {
  key: 'signature',
  glued: true,
  node: (
    <div className="report-signature">
      <div>
        <span className="report-signature-line" />
        <span>Clinician&apos;s signature</span>
      </div>
      <div>
        <span className="report-signature-line" />
        <span>Date</span>
      </div>
    </div>
  ),
};

/** The goals first: each with its criterion, baseline and status (mastery date included). */
function goalBlocks(
  goals: readonly GoalRecord[],
  scenarioTitle: (levelId: number) => string,
  range: DayRange,
) {
  if (goals.length === 0) return [];
  const blocks: Block[] = [
    { key: 'goals-head', node: <h3 className="report-goals-head">Goals</h3> },
  ];
  for (const goal of goals) {
    const phase = goal.phases[goal.phases.length - 1];
    if (!phase) continue;
    blocks.push({
      key: `goal-${goal.goalId}`,
      glued: blocks.length === 1,
      node: (
        <div className={`report-goal report-goal-${goal.status}`}>
          <strong>
            Video {goal.levelId}: {scenarioTitle(goal.levelId)}
          </strong>
          <p>{criterionText(phase)}</p>
          <p className="muted">{baselineText(goal)}</p>
          <p className="muted report-goal-latest">{latestDayText(latestGoalDay(goal, range.to))}</p>
          <p className="report-goal-status">
            {statusText(goal)}
            {goal.endedAt ? ` · ended ${shortDay(localDayOf(goal.endedAt))}` : ''}
            {goal.phases.length > 1 ? ` · ${goal.phases.length} phases` : ''}
          </p>
          <GoalChart goal={goal} range={range} />
        </div>
      ),
    });
  }
  return blocks;
}

/** The report as a list of whole blocks, in print order; pages break only between blocks. */
function reportBlocks(
  report: ProgressReport,
  scenarioTitle: (levelId: number) => string,
  posterUrl: (levelId: number) => string | null,
  goals: readonly GoalRecord[],
  head: { madeBy: string; today: string; client: ClientDetails },
  practiceNotes: readonly PracticeNote[],
): Block[] {
  const clientLine = clientDetailsLine(head.client);
  const accuracy = promptAccuracyBlock(report);
  return [
    { key: 'made-by', node: madeByLine(head.madeBy, head.today) },
    ...(clientLine ? [{ key: 'client-details', node: clientLine }] : []),
    ...goalBlocks(goals, scenarioTitle, report.range),
    summaryBlock(report),
    chartBlock(report),
    ...dayByDayBlocks(report, practiceNotes),
    ...scenarioBlocks(report, scenarioTitle, posterUrl),
    promptsBlock(report),
    ...(accuracy ? [accuracy] : []),
    ...noteBlocks(report),
    signatureBlock,
  ];
}

/** The report's first line, with the day it was made kept whole at the end. */
function madeByLine(madeBy: string, today: string) {
  const at = madeBy.endsWith(today) ? madeBy.length - today.length : -1;
  return (
    <p className="report-made-by">
      {at < 0 ? (
        madeBy
      ) : (
        <>
          {madeBy.slice(0, at)}
          <ReportDate day={today} />
        </>
      )}
    </p>
  );
}

/**
 * Greedy pages: each block goes on the current page while it fits, else starts a new one. A
 * block marked in `glued` stays on the page of the block before it (a heading with its first
 * line, the signature with the last data): the two move to the next page together, unless
 * together they are taller than a page.
 */
export function paginate(
  heights: readonly number[],
  capacity: number,
  glued: readonly boolean[] = [],
): number[][] {
  const groups: number[][] = [];
  heights.forEach((_, index) => {
    if (glued[index] && groups.length > 0) groups[groups.length - 1].push(index);
    else groups.push([index]);
  });
  const pages: number[][] = [[]];
  let used = 0;
  const place = (indexes: number[], height: number) => {
    const page = pages[pages.length - 1];
    if (page.length > 0 && used + height > capacity) {
      pages.push([...indexes]);
      used = height;
    } else {
      page.push(...indexes);
      used += height;
    }
  };
  for (const group of groups) {
    const height = group.reduce((sum, index) => sum + heights[index], 0);
    if (height <= capacity) place(group, height);
    else for (const index of group) place([index], heights[index]);
  }
  return pages;
}

/** One element with its class and text, for the printed pages' frame. */
function element(tag: string, className: string, text?: string): HTMLElement {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

/**
 * Lays out the printed form into `print` from the screen view's blocks in `screen`: pages of
 * whole blocks, each page with the client's name and the range at its top and its number at its
 * bottom. The blocks are copied (natively, not rendered again), measured off screen at the
 * printed width, and then moved onto their pages. Nothing here is interactive, so the pages are
 * plain DOM that React leaves alone.
 */
function layOutPrintedPages(
  print: HTMLElement,
  screen: HTMLElement,
  page: { clientName: string; rangeText: string; glued: readonly boolean[] },
) {
  const { clientName, rangeText } = page;
  // Blocks stacked without gaps: each one's height, then the gap, is what a page takes.
  const measure = element('div', 'report-print-measure');
  const copies = Array.from(screen.children, (shown) => {
    const dense = shown.classList.contains('report-dense');
    const copy = element('div', dense ? 'report-print-block report-dense' : 'report-print-block');
    for (const node of shown.childNodes) copy.append(node.cloneNode(true));
    return copy;
  });
  measure.append(...copies);
  print.replaceChildren(measure);
  const heights = copies.map((copy) => {
    const style = getComputedStyle(copy);
    return (
      copy.offsetHeight +
      parseFloat(style.marginTop || '0') +
      parseFloat(style.marginBottom || '0') +
      blockGapPx
    );
  });
  const pages = paginate(heights, printBodyHeightPx, page.glued);
  const container = element('div', 'report-print-pages');
  pages.forEach((indexes, i) => {
    const page = element('div', 'report-page');
    const head = element('header', 'report-page-head');
    head.append(element('strong', '', `Progress report: ${clientName}`));
    head.append(element('span', 'report-range', rangeText));
    const body = element('div', 'report-page-body');
    body.append(...indexes.map((index) => copies[index]));
    const foot = element('footer', 'report-page-foot');
    foot.append(element('span', '', 'Ombrevo Desktop'));
    foot.append(element('span', '', `Page ${i + 1} of ${pages.length}`));
    page.append(head, body, foot);
    container.append(page);
  });
  print.replaceChildren(container);
}

/**
 * The printed form's place outside the page's root. Its pages are laid out only when printing
 * (the window's "Save as PDF", or the browser's Print command through `beforeprint`), from the
 * screen view as it then is: a change of the report drops pages laid out before it.
 */
function usePrintedReport(
  screen: RefObject<HTMLElement | null>,
  blocks: Block[],
  clientName: string,
  rangeText: string,
) {
  const printRef = useRef<HTMLDivElement | null>(null);
  const current = useRef(false);
  useEffect(() => {
    current.current = false;
    printRef.current?.replaceChildren();
  }, [blocks, clientName, rangeText]);
  const layOut = useCallback(() => {
    if (current.current || !printRef.current || !screen.current) return;
    layOutPrintedPages(printRef.current, screen.current, {
      clientName,
      rangeText,
      glued: blocks.map((block) => block.glued === true),
    });
    current.current = true;
  }, [screen, blocks, clientName, rangeText]);
  useEffect(() => {
    window.addEventListener('beforeprint', layOut);
    return () => window.removeEventListener('beforeprint', layOut);
  }, [layOut]);
  const portal = createPortal(
    <div className="report-print" aria-hidden="true" ref={printRef} />,
    document.body,
  );
  return { portal, layOut };
}

/** The report for the chosen range, read afresh when the range changes. */
function useLoadedReport(props: ProgressReportViewProps, range: DayRange, rangeValid: boolean) {
  const { patientId, listTrials, summarizeTrials } = props;
  // What was read, for which range: a change of range shows "Loading" until its answer.
  const [loaded, setLoaded] = useState<{
    key: string;
    report: ProgressReport | null;
    failed: boolean;
  }>({ key: '', report: null, failed: false });
  const loadKey = `${patientId}/${range.from}/${range.to}`;
  useEffect(() => {
    let current = true;
    if (!rangeValid) return;
    const read = summarizeTrials
      ? summarizeTrials({ patientId, bounds: rangeBounds(range) }).then((summary) =>
          reportFromSummary(summary, range),
        )
      : listTrials({ patientId, ...rangeInstants(range) }).then((listed) =>
          buildProgressReport(listed, range),
        );
    read
      .then((built) => {
        if (current) setLoaded({ key: loadKey, report: built, failed: false });
      })
      .catch(() => {
        if (current) setLoaded({ key: loadKey, report: null, failed: true });
      });
    return () => {
      current = false;
    };
  }, [listTrials, summarizeTrials, patientId, range, rangeValid, loadKey]);
  return {
    report: loaded.key === loadKey && rangeValid ? loaded.report : null,
    loadFailed: loaded.key === loadKey && loaded.failed,
  };
}

const noGoals: GoalRecord[] = [];

/** The client's goals that were not ended before the range begins; none when unreadable. */
function useReportGoals(props: ProgressReportViewProps, range: DayRange): GoalRecord[] {
  const { patientId, listGoals } = props;
  const [goals, setGoals] = useState<{ patientId: string; goals: GoalRecord[] } | null>(null);
  useEffect(() => {
    let live = true;
    if (!listGoals) return;
    listGoals(patientId)
      .then((listed) => {
        if (live) setGoals({ patientId, goals: listed });
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [listGoals, patientId]);
  return useMemo(() => {
    if (!goals || goals.patientId !== patientId) return noGoals;
    const kept = goals.goals.filter((g) => !g.endedAt || localDayOf(g.endedAt) >= range.from);
    return kept.length === goals.goals.length ? goals.goals : kept;
  }, [goals, patientId, range.from]);
}

/** "Save as PDF" and "Open PDF": where the last PDF went, and what went wrong. */
function useReportPdf(
  files: ReportFiles | null,
  patientId: string,
  range: DayRange,
  layOut: () => void,
) {
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<{ path: string } | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const saveAsPdf = async () => {
    if (!files) return;
    setSaving(true);
    setMessage(null);
    setSaved(null);
    try {
      layOut();
      const path = await files.saveProgressReportPdf(patientId, range.from, range.to);
      setSaved({ path });
    } catch {
      setMessage('The report could not be saved as a PDF.');
    } finally {
      setSaving(false);
    }
  };
  const openSaved = async (folderWords: string) => {
    if (!files || !saved) return;
    setMessage(null);
    try {
      await files.openMediaFile(saved.path);
    } catch (error) {
      setMessage(
        error instanceof NoViewerError
          ? `No program on this computer opens PDF files, so the PDF cannot be shown here. It is saved ${folderWords}.`
          : 'The PDF could not be opened. It is still saved where shown.',
      );
    }
  };
  return { saving, saved, message, saveAsPdf, openSaved, forgetSaved: () => setSaved(null) };
}

/** "Export trials (CSV)": the range's trials into the client's folder, or a download. */
function useTrialsCsv(props: ProgressReportViewProps, range: DayRange) {
  const { files, patientId, listTrials, listGoals, scenarioTitle } = props;
  const [exporting, setExporting] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const exportCsv = async () => {
    setExporting(true);
    setMessage(null);
    setSaved(null);
    try {
      const trials = await listTrials({ patientId, ...rangeInstants(range) });
      const goals = listGoals ? await listGoals(patientId) : [];
      const csv = trialsCsv(trials, scenarioTitle, goals);
      if (files) {
        setSaved(await files.saveTrialsCsv(patientId, range.from, range.to, csv));
      } else {
        downloadText(`trials-${range.from}-${range.to}.csv`, `\uFEFF${csv}`);
      }
    } catch {
      setMessage('The trials could not be exported.');
    } finally {
      setExporting(false);
    }
  };
  return { exporting, saved, message, exportCsv, forget: () => setSaved(null) };
}

/** Hands a text to the browser as a file download (a browser without the host). */
function downloadText(name: string, text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  URL.revokeObjectURL(url);
}

type ReportToolbarProps = {
  clientName: string;
  rangeText: string;
  range: DayRange;
  onDay: (end: keyof DayRange, value: string) => void;
  /** "Save as PDF" when the window can print; null in browser mode. */
  save: { disabled: boolean; saving: boolean; onSave: () => void } | null;
  exportCsv: { disabled: boolean; onExport: () => void };
  onClose: () => void;
};

function ReportToolbar(props: ReportToolbarProps) {
  const { clientName, rangeText, range, onDay, save, exportCsv, onClose } = props;
  return (
    <div className="progress-report-toolbar">
      <div>
        <p className="eyebrow">Progress report</p>
        <h2 id="progress-report-heading">{clientName}</h2>
        <p className="muted report-range">{rangeText}</p>
      </div>
      <div className="progress-report-controls">
        <label className="trials-field">
          <span>From</span>
          <input type="date" value={range.from} onChange={(e) => onDay('from', e.target.value)} />
        </label>
        <label className="trials-field">
          <span>To</span>
          <input type="date" value={range.to} onChange={(e) => onDay('to', e.target.value)} />
        </label>
        {save ? (
          <button type="button" disabled={save.disabled} onClick={save.onSave}>
            {save.saving ? 'Saving PDF...' : 'Save as PDF'}
          </button>
        ) : null}
        <button
          type="button"
          className="secondary-button progress-report-export"
          disabled={exportCsv.disabled}
          onClick={exportCsv.onExport}
        >
          Export trials (CSV)
        </button>
        <button type="button" className="ghost-button" onClick={onClose}>
          Close report
        </button>
      </div>
    </div>
  );
}

/** Where the client's files are, in words: "in Maya Thompson's folder". */
export function folderWords(clientName: string): string {
  const name = clientName.trim();
  return name === '' ? "in the client's folder" : `in ${name}'s folder`;
}

/** The file name of a path, whichever separator the system uses. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// A control that appears in answer to the clinician's action takes the focus as it appears
// (the button that was pressed is gone or disabled by then). Stable, so it runs only on mount.
const focusOnMount = (element: HTMLElement | null) => element?.focus();

/** Where the PDF went: the file name and the client's folder in words, the full path on demand. */
function SavedPdf(props: { path: string; folderWords: string; onOpen: () => void }) {
  return (
    <div className="progress-report-saved" role="status">
      <div className="progress-report-saved-where">
        <span>
          Saved to <strong>{fileNameOf(props.path)}</strong> {props.folderWords}
        </span>
        <details className="progress-report-saved-path">
          <summary>Full path</summary>
          <span>
            Saved to <code>{props.path}</code>
          </span>
        </details>
      </div>
      <button type="button" className="secondary-button" ref={focusOnMount} onClick={props.onOpen}>
        Open PDF
      </button>
    </div>
  );
}

/** What became of "Save as PDF" and "Export trials (CSV)", and why there is no PDF in a browser. */
function ReportFileLines(props: {
  hasFiles: boolean;
  clientName: string;
  pdf: ReturnType<typeof useReportPdf>;
  csv: ReturnType<typeof useTrialsCsv>;
}) {
  const { pdf, csv } = props;
  const where = folderWords(props.clientName);
  return (
    <>
      {props.hasFiles ? null : (
        <p className="muted">
          Saving the report as a PDF needs the desktop application; here, use the browser&apos;s
          Print command.
        </p>
      )}
      {pdf.saved ? (
        <SavedPdf
          path={pdf.saved.path}
          folderWords={where}
          onOpen={() => void pdf.openSaved(where)}
        />
      ) : null}
      {csv.saved ? (
        <p className="progress-report-csv-saved" role="status" tabIndex={-1} ref={focusOnMount}>
          Trials saved to <code>{csv.saved}</code>
        </p>
      ) : null}
      {csv.message ? (
        <p className="trials-error" role="alert" tabIndex={-1} ref={focusOnMount}>
          {csv.message}
        </p>
      ) : null}
      {pdf.message ? (
        <p className="trials-error" role="alert" tabIndex={-1} ref={focusOnMount}>
          {pdf.message}
        </p>
      ) : null}
    </>
  );
}

/** The progress report of one client over a range of days, on screen and for print. */
export function ProgressReportView(props: ProgressReportViewProps) {
  const { patientId, clientName, files, scenarioTitle, posterUrl } = props;
  const [range, setRange] = useState<DayRange>(() =>
    lastDays(props.today ?? dayKeyOf(new Date()), 30),
  );
  const sectionRef = useRef<HTMLElement | null>(null);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  // Opening the report brings it into view, below the workspace's top bar.
  useEffect(() => {
    sectionRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
  }, []);
  const rangeValid = isDayKey(range.from) && isDayKey(range.to) && range.from <= range.to;
  const { report, loadFailed } = useLoadedReport(props, range, rangeValid);
  const goals = useReportGoals(props, range);
  const yourDetails = useReportDetails(props.details);
  const clientDetails = useClientDetails(props.clientRecord, patientId);
  const practiceNotes = usePracticeNotes(props.clientRecord, patientId);
  const today = props.today ?? dayKeyOf(new Date());
  const madeBy = madeByText(yourDetails.details, today);
  const blocks = useMemo(
    () =>
      report
        ? reportBlocks(
            report,
            scenarioTitle,
            posterUrl,
            goals,
            { madeBy, today, client: clientDetails.details },
            practiceNotes,
          )
        : [],
    [report, scenarioTitle, posterUrl, goals, madeBy, today, clientDetails.details, practiceNotes],
  );
  const rangeText = `${range.from} to ${range.to}`;
  const printed = usePrintedReport(bodyRef, blocks, clientName, rangeText);
  const pdf = useReportPdf(files, patientId, range, printed.layOut);
  const csv = useTrialsCsv(props, range);
  const onDay = (end: keyof DayRange, value: string) => {
    pdf.forgetSaved();
    csv.forget();
    setRange((current) => ({ ...current, [end]: value }));
  };
  const save = files
    ? {
        disabled: !report || pdf.saving,
        saving: pdf.saving,
        onSave: () => void (report ? pdf.saveAsPdf() : undefined),
      }
    : null;

  return (
    <section
      ref={sectionRef}
      className="card progress-report"
      aria-labelledby="progress-report-heading"
    >
      <ReportToolbar
        clientName={clientName}
        rangeText={rangeText}
        range={range}
        onDay={onDay}
        save={save}
        exportCsv={{
          disabled: !rangeValid || csv.exporting,
          onExport: () => void csv.exportCsv(),
        }}
        onClose={props.onClose}
      />
      {props.details || props.clientRecord ? (
        <div className="report-details-row">
          {props.details ? (
            <YourDetails details={yourDetails.details} onSave={yourDetails.save} />
          ) : null}
          {props.clientRecord ? (
            <ClientDetailsForm
              details={clientDetails.details}
              onSave={clientDetails.save}
              today={today}
            />
          ) : null}
        </div>
      ) : null}
      <ReportFileLines hasFiles={files !== null} clientName={clientName} pdf={pdf} csv={csv} />
      {!rangeValid ? (
        <p className="trials-error">Choose a range whose first day is not after its last.</p>
      ) : loadFailed ? (
        <p className="trials-error">The trials could not be read.</p>
      ) : !report ? (
        <p className="muted">Loading the clinical record…</p>
      ) : (
        <div className="progress-report-body" ref={bodyRef}>
          {blocks.map((block) => (
            <div key={block.key} className={block.dense ? 'report-dense' : undefined}>
              {block.node}
            </div>
          ))}
        </div>
      )}
      {report ? printed.portal : null}
    </section>
  );
}
