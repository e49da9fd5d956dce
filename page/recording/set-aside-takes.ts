// Takes that leaving a scenario would have thrown away: opening another scenario, closing the
// client or deleting the scenario's saved video resets the workflow at once, and an unsaved
// answer or combined video held then is kept here, in memory, to be offered back in that
// scenario's level detail. One per client and scenario: the latest.
import type { RecordingPhase, RecordingState } from './recording-workflow';

export type SetAsideTake = {
  clientId: string;
  scenarioId: number;
  answer: Blob | null;
  combined: Blob | null;
  poster: Blob | null;
};

/** The phases in which a running save already owns the take, or nothing unsaved is held. */
const keptByWorkflow: ReadonlySet<RecordingPhase> = new Set(['idle', 'saved', 'saving']);

/** What a reset of `state` now would discard, for the client and scenario it belongs to. */
export function takeToSetAside(
  state: RecordingState,
  clientId: string | null,
  scenarioId: number,
): SetAsideTake | null {
  if (!clientId || keptByWorkflow.has(state.phase)) return null;
  if (!state.answer && !state.combined) return null;
  return {
    clientId,
    scenarioId,
    answer: state.answer?.blob ?? null,
    combined: state.combined?.blob ?? null,
    poster: state.combined?.poster ?? null,
  };
}

export const setAsideKey = (clientId: string, scenarioId: number) => `${clientId}/${scenarioId}`;

/** The line that offers a take back. */
export function setAsideText(take: SetAsideTake): string {
  const what = take.combined ? 'combined video' : 'recording';
  return `An unsaved ${what} from Video ${take.scenarioId} was set aside when you left it.`;
}

/** The phases in which offering a take back replaces nothing unsaved. */
export function canRestoreIn(phase: RecordingPhase): boolean {
  return phase === 'idle' || phase === 'failed' || phase === 'saved';
}
