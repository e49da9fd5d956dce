// The recording workflow as data: named phases, the events that move between them, and the
// effects each step asks for. `use-recording-workflow.ts` runs the effects (camera, recorder,
// composer, save, timers) and feeds their outcomes back as events; nothing here touches them.
import { phaseHoldsUnsavedMedia, statusText, type WorkflowView } from './workflow-view-rules';

export const recordingPhases = [
  /** Nothing held; the saved result (if any) is offered. */
  'idle',
  /** The camera request is pending. */
  'startingCamera',
  /** The camera was refused, or let go before a recording; nothing is held. */
  'failed',
  /** The camera is live, waiting for "Start recording". */
  'ready',
  /** Waiting for a preview frame before the recorder starts. */
  'arming',
  'recording',
  /** An answer is held, no combined video. */
  'recorded',
  'combining',
  /** An unsaved combined video is held. */
  'combined',
  'saving',
  /** The combined video was saved; the answer is still held. */
  'saved',
] as const;
export type RecordingPhase = (typeof recordingPhases)[number];

/** A blob the view shows, with the object URL the view made for it. */
export type HeldMedia = { blob: Blob; url: string };
export type CombinedMedia = HeldMedia & { poster: Blob | null };

export type RecordingState = {
  phase: RecordingPhase;
  /** Bumped by every reset: a wait that started under an older generation brings nothing back. */
  generation: number;
  /** `cameraStream`: live camera and microphone. */
  stream: MediaStream | null;
  /** `recordedBlob` / `recordedUrl`: the recorded answer. */
  answer: HeldMedia | null;
  /** `compositeBlob` / `compositeUrl` / `posterBlob`: the unsaved combined video. */
  combined: CombinedMedia | null;
  statusMessage: string;
  /** When the running recording started (epoch milliseconds), for an elapsed-time display. */
  recordingStartedAt: number | null;
  /** The composer's progress while combining, 0 to 1; none before it reports. */
  combineProgress: number | null;
  celebrationShown: boolean;
};

export const initialRecordingState: RecordingState = Object.freeze({
  phase: 'idle',
  generation: 0,
  stream: null,
  answer: null,
  combined: null,
  statusMessage: '',
  recordingStartedAt: null,
  combineProgress: null,
  celebrationShown: false,
});

export type RecordingEvent =
  | { type: 'reset' }
  | { type: 'selectionChanged' }
  | { type: 'cameraRequested' }
  | { type: 'cameraGranted'; generation: number; stream: MediaStream; clientName: string }
  | { type: 'cameraFailed'; generation: number }
  | { type: 'recordRequested'; clientName: string; videoNumber: number }
  | { type: 'recordingStarted'; generation: number; clientName: string; startedAt: number }
  | { type: 'recorderFailed'; generation: number }
  | { type: 'stopRequested' }
  | { type: 'recordingStopped'; answer: HeldMedia; videoNumber: number }
  | { type: 'combineRequested'; scenarioVideoUrl: string }
  | { type: 'combineProgressed'; generation: number; progress: number }
  | { type: 'combineSucceeded'; generation: number; combined: CombinedMedia }
  | { type: 'combineFailed'; generation: number; message: string }
  | { type: 'saveRequested'; clientId: string; videoNumber: number }
  | { type: 'saveSucceeded'; video: Blob; videoNumber: number; earlierTakeKept?: boolean }
  | { type: 'saveFailed'; video: Blob }
  | { type: 'celebrationEnded' }
  | {
      type: 'takeRestored';
      answer: HeldMedia | null;
      combined: CombinedMedia | null;
      videoNumber: number;
    };

export type RecordingEffect =
  /** Stop the answer recorder (discarding its answer) and every track of `stream`. */
  | { type: 'endCamera'; stream: MediaStream | null }
  /** Stop every track of a stream granted too late to be used. */
  | { type: 'stopTracks'; stream: MediaStream }
  | { type: 'revokeUrl'; url: string }
  | { type: 'requestCamera'; generation: number }
  | { type: 'armRecorder'; generation: number; clientName: string; videoNumber: number }
  | { type: 'stopRecorder' }
  | { type: 'compose'; generation: number; scenarioVideoUrl: string; answer: Blob }
  | { type: 'save'; clientId: string; videoNumber: number; video: Blob; poster: Blob | null }
  | { type: 'announceSaved'; videoNumber: number }
  | { type: 'celebrate' };

export type Transition = { state: RecordingState; effects: RecordingEffect[] };

const revoke = (...held: Array<HeldMedia | null>): RecordingEffect[] =>
  held.flatMap((media) => (media ? [{ type: 'revokeUrl' as const, url: media.url }] : []));

const unchanged = (state: RecordingState): Transition => ({ state, effects: [] });

type EventOf<T extends RecordingEvent['type']> = Extract<RecordingEvent, { type: T }>;
type Handlers = {
  [T in RecordingEvent['type']]: (state: RecordingState, event: EventOf<T>) => Transition;
};

/** Whether an outcome belongs to a wait begun before the last reset. */
const isStale = (state: RecordingState, event: { generation: number }) =>
  event.generation !== state.generation;

/** The camera and its recording, from "Ready to record" to the recorded answer. */
const cameraHandlers: Pick<
  Handlers,
  | 'cameraRequested'
  | 'cameraGranted'
  | 'cameraFailed'
  | 'recordRequested'
  | 'recordingStarted'
  | 'recorderFailed'
  | 'stopRequested'
  | 'recordingStopped'
> = {
  cameraRequested: (state) => {
    if (!['idle', 'failed', 'saved'].includes(state.phase)) return unchanged(state);
    return {
      state: { ...state, phase: 'startingCamera', answer: null, combined: null },
      effects: [
        ...revoke(state.answer, state.combined),
        { type: 'requestCamera', generation: state.generation },
      ],
    };
  },
  cameraGranted: (state, event) => {
    if (isStale(state, event) || state.phase !== 'startingCamera') {
      return { state, effects: [{ type: 'stopTracks', stream: event.stream }] };
    }
    const statusMessage = statusText.cameraReady(event.clientName);
    return unchanged({ ...state, phase: 'ready', stream: event.stream, statusMessage });
  },
  cameraFailed: (state, event) =>
    isStale(state, event)
      ? unchanged(state)
      : unchanged({ ...state, phase: 'failed', statusMessage: statusText.cameraFailed }),
  recordRequested: (state, { clientName, videoNumber }) => {
    if (state.phase !== 'ready') return unchanged(state);
    return {
      state: { ...state, phase: 'arming', statusMessage: statusText.arming },
      effects: [{ type: 'armRecorder', generation: state.generation, clientName, videoNumber }],
    };
  },
  recordingStarted: (state, event) => {
    if (isStale(state, event) || state.phase !== 'arming') return unchanged(state);
    return unchanged({
      ...state,
      phase: 'recording',
      recordingStartedAt: event.startedAt,
      statusMessage: statusText.recording(event.clientName),
    });
  },
  recorderFailed: (state, event) => {
    if (isStale(state, event) || state.phase !== 'arming') return unchanged(state);
    return unchanged({ ...state, phase: 'ready', statusMessage: statusText.cameraFailed });
  },
  stopRequested: (state) => ({
    state,
    effects: state.phase === 'recording' ? [{ type: 'stopRecorder' }] : [],
  }),
  recordingStopped: (state, event) => ({
    state: {
      ...state,
      phase: 'recorded',
      stream: null,
      answer: event.answer,
      combined: null,
      recordingStartedAt: null,
      statusMessage: statusText.recorded(event.videoNumber),
    },
    effects: [...revoke(state.answer, state.combined), { type: 'endCamera', stream: state.stream }],
  }),
};

/** The combined video, from "Combine Videos" to its save. */
const combineHandlers: Pick<
  Handlers,
  'combineRequested' | 'combineProgressed' | 'combineSucceeded' | 'combineFailed'
> = {
  combineRequested: (state, event) => {
    if (!state.answer || state.phase === 'combining' || state.phase === 'saving') {
      return unchanged(state);
    }
    const { generation, answer } = state;
    return {
      state: {
        ...state,
        phase: 'combining',
        combineProgress: null,
        statusMessage: statusText.combining,
      },
      effects: [
        {
          type: 'compose',
          generation,
          scenarioVideoUrl: event.scenarioVideoUrl,
          answer: answer.blob,
        },
      ],
    };
  },
  combineProgressed: (state, event) => {
    if (isStale(state, event) || state.phase !== 'combining') return unchanged(state);
    return unchanged({ ...state, combineProgress: Math.min(1, Math.max(0, event.progress)) });
  },
  combineSucceeded: (state, event) => {
    if (isStale(state, event) || state.phase !== 'combining') {
      return { state, effects: revoke(event.combined) };
    }
    return {
      state: {
        ...state,
        phase: 'combined',
        combined: event.combined,
        combineProgress: null,
        statusMessage: statusText.combined,
      },
      effects: revoke(state.combined),
    };
  },
  combineFailed: (state, event) => {
    if (isStale(state, event) || state.phase !== 'combining') return unchanged(state);
    return unchanged({
      ...state,
      phase: 'recorded',
      combineProgress: null,
      statusMessage: event.message,
    });
  },
};

const saveHandlers: Pick<
  Handlers,
  'saveRequested' | 'saveSucceeded' | 'saveFailed' | 'celebrationEnded'
> = {
  saveRequested: (state, { clientId, videoNumber }) => {
    const { combined } = state;
    if (state.phase !== 'combined' || !combined) return unchanged(state);
    return {
      state: { ...state, phase: 'saving', statusMessage: statusText.saving },
      effects: [
        { type: 'save', clientId, videoNumber, video: combined.blob, poster: combined.poster },
      ],
    };
  },
  saveSucceeded: (state, event) => {
    // A reset during the save has already let go of this video; newer work stays.
    const ours = state.phase === 'saving' && state.combined?.blob === event.video;
    return {
      state: {
        ...state,
        ...(ours ? { phase: 'saved' as const, combined: null } : {}),
        statusMessage: event.earlierTakeKept ? statusText.savedEarlierTakeKept : statusText.saved,
        celebrationShown: true,
      },
      effects: [
        { type: 'announceSaved', videoNumber: event.videoNumber },
        ...(ours ? revoke(state.combined) : []),
        { type: 'celebrate' },
      ],
    };
  },
  saveFailed: (state, event) => {
    // The combined video stays offered for saving; nothing is announced.
    const ours = state.phase === 'saving' && state.combined?.blob === event.video;
    return unchanged({
      ...state,
      ...(ours ? { phase: 'combined' as const } : {}),
      statusMessage: statusText.saveFailed,
    });
  },
  celebrationEnded: (state) => unchanged({ ...state, celebrationShown: false }),
};

/**
 * A take set aside earlier comes back as Recorded or Combined, when nothing unsaved would be
 * replaced (an answer kept after a save is let go, as "Ready to record" would).
 */
const takeRestored: Handlers['takeRestored'] = (state, event) => {
  const refused = !['idle', 'failed', 'saved'].includes(state.phase) || !event.answer;
  if (refused) return { state, effects: revoke(event.answer, event.combined) };
  const restored = event.combined
    ? { phase: 'combined' as const, statusMessage: statusText.combined }
    : { phase: 'recorded' as const, statusMessage: statusText.recorded(event.videoNumber) };
  return {
    state: { ...state, ...restored, answer: event.answer, combined: event.combined },
    effects: revoke(state.answer, state.combined),
  };
};

const handlers: Handlers = {
  reset: (state) => ({
    state: { ...initialRecordingState, generation: state.generation + 1 },
    effects: [...revoke(state.answer, state.combined), { type: 'endCamera', stream: state.stream }],
  }),
  selectionChanged: (state) => {
    // An armed camera is let go; a recording in progress goes on.
    if (state.phase !== 'ready' && state.phase !== 'arming') {
      return unchanged({ ...state, statusMessage: '' });
    }
    const generation = state.generation + 1;
    return {
      state: { ...state, phase: 'failed', generation, stream: null, statusMessage: '' },
      effects: [{ type: 'endCamera', stream: state.stream }],
    };
  },
  ...cameraHandlers,
  ...combineHandlers,
  ...saveHandlers,
  takeRestored,
};

/** The next state and the effects to run, for one event. */
export function recordingTransition(state: RecordingState, event: RecordingEvent): Transition {
  const handle = handlers[event.type] as (
    state: RecordingState,
    event: RecordingEvent,
  ) => Transition;
  return handle(state, event);
}

/** Work in progress: while it is held, the saved result's controls are hidden. */
export function holdsUnsavedMedia(state: RecordingState): boolean {
  return phaseHoldsUnsavedMedia(state.phase);
}

/** What the button rows and the media column are read from. */
export function workflowView(
  state: RecordingState,
  context: { clientOpen: boolean; hasSavedComposite: boolean },
): WorkflowView {
  return { phase: state.phase, ...context };
}
