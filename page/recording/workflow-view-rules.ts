// The recording workflow's view rules as plain functions: which buttons, which media and which status
// texts each state of the level detail shows. The view only wires media objects to them.
import type { AssetPaths, DesktopPatientProgress } from '../host-access/app-state';
import { joinPath, toMediaUrl } from '../host-access/paths';
import type { Scenario } from '../scenarios/scenario-catalog';
import type { RecordingPhase } from './recording-workflow';

export const CELEBRATION_DURATION_MS = 3900;

export const statusText = {
  cameraReady: (clientName: string) =>
    `Camera is ready for ${clientName}. Start recording when the person is in frame.`,
  cameraFailed:
    'Camera access failed on this device. The local recording workflow needs camera permission.',
  arming: 'Getting the camera ready...',
  recording: (clientName: string) => `Recording a local response for ${clientName}...`,
  recorded: (videoNumber: number) =>
    `Recorded a local response for Video ${videoNumber}. Save it to this client's folder when ready.`,
  combining: 'Generating a combined local video...',
  combined: "Combined video ready. Save it into the client's folder when ready.",
  combineFailed: 'The local combined video could not be created.',
  saving: 'Saving combined video to client media folder...',
  saved: "Combined video saved to this client's media folder.",
  savedEarlierTakeKept:
    "Combined video saved to this client's media folder. The earlier take could not be removed; it stays in the folder until this scenario's saved work or the client is deleted.",
  saveFailed:
    "The combined video was not saved to this client's media folder. It is still here to save again.",
} as const;

/** What the button rows and the media column are read from: the workflow's phase and the view. */
export type WorkflowView = {
  phase: RecordingPhase;
  clientOpen: boolean;
  /** The scenario's saved combined video gives a URL. */
  hasSavedComposite: boolean;
};

/** Work in progress: while it is held, the saved result's controls are hidden. */
export function phaseHoldsUnsavedMedia(phase: RecordingPhase): boolean {
  return phase !== 'idle' && phase !== 'saved';
}

/**
 * `cameraReady`: the camera is open, from the granted stream until the answer recorder stops, so
 * the live preview stays through the recording (framing can be checked while the client answers).
 */
export function phaseHasCameraOpen(phase: RecordingPhase): boolean {
  return phase === 'ready' || phase === 'arming' || phase === 'recording';
}

/** `recordedBlob` is held: from the stopped recorder until a reset, through a save. */
function phaseHoldsAnswer(phase: RecordingPhase): boolean {
  return ['recorded', 'combining', 'combined', 'saving', 'saved'].includes(phase);
}

/** `compositeBlob` is held: the unsaved combined video, until it is saved. */
function phaseHoldsCombined(phase: RecordingPhase): boolean {
  return phase === 'combined' || phase === 'saving';
}

export type WorkflowAction =
  | 'watchVideo'
  | 'rerecord'
  | 'startRecording'
  | 'cancel'
  | 'stopRecording'
  | 'combineVideos'
  | 'saveCombo';

export type ButtonLook = 'primary' | 'large-primary' | 'secondary' | 'ghost';

export type WorkflowButton = {
  action: WorkflowAction;
  label: string;
  look: ButtonLook;
  disabled: boolean;
};

export function showingSavedResult(view: WorkflowView): boolean {
  return view.hasSavedComposite && !phaseHoldsUnsavedMedia(view.phase);
}

/** "Ready to record" in the client card. */
export function showsReadyToRecord(view: WorkflowView): boolean {
  return view.clientOpen && !phaseHoldsAnswer(view.phase) && !phaseHasCameraOpen(view.phase);
}

/** The button row below the client card, by the first rule that applies. */
export function workflowButtons(view: WorkflowView): WorkflowButton[] {
  if (!view.clientOpen) return [];
  const { phase } = view;
  const button = (
    action: WorkflowAction,
    label: string,
    look: ButtonLook,
    disabled = false,
  ): WorkflowButton => ({ action, label, look, disabled });
  if (showingSavedResult(view)) {
    return [
      button('watchVideo', 'Watch Video', 'large-primary'),
      button('rerecord', 'Rerecord Video', 'ghost'),
    ];
  }
  const buttons: WorkflowButton[] = [];
  if (phase === 'ready' || phase === 'arming') {
    buttons.push(
      button('startRecording', 'Start recording', 'primary'),
      button('cancel', 'Cancel', 'secondary'),
    );
  }
  if (phase === 'recording') buttons.push(button('stopRecording', 'Stop recording', 'secondary'));
  if (phaseHoldsAnswer(phase) && !phaseHoldsCombined(phase)) {
    buttons.push(
      phase === 'combining'
        ? button('combineVideos', 'Combining...', 'large-primary', true)
        : button('combineVideos', 'Combine Videos', 'large-primary'),
      button('rerecord', 'Rerecord Video', 'ghost'),
    );
  }
  if (phaseHoldsCombined(phase)) {
    buttons.push(
      button('rerecord', 'Rerecord Video', 'ghost'),
      phase === 'saving'
        ? button('saveCombo', 'Saving...', 'primary', true)
        : button('saveCombo', 'Save Combo', 'primary'),
    );
  }
  return buttons;
}

/** What the media column shows. */
export type MediaColumn =
  | { kind: 'combined'; combinedSrc: string; responseSrc: string | null }
  | {
      kind: 'scenario';
      scenarioSrc: string;
      beside: 'live-preview' | 'response' | 'nothing';
      responseSrc: string | null;
    };

export type MediaSources = {
  scenarioVideoSrc: string;
  displayedCombinedSrc: string | null;
  displayedResponseSrc: string | null;
};

export function mediaColumn(view: WorkflowView, sources: MediaSources): MediaColumn {
  if (sources.displayedCombinedSrc) {
    return {
      kind: 'combined',
      combinedSrc: sources.displayedCombinedSrc,
      responseSrc: sources.displayedResponseSrc,
    };
  }
  let beside: 'live-preview' | 'response' | 'nothing' = 'nothing';
  if (phaseHasCameraOpen(view.phase)) {
    beside = 'live-preview';
  } else if (sources.displayedResponseSrc) {
    beside = 'response';
  }
  return {
    kind: 'scenario',
    scenarioSrc: sources.scenarioVideoSrc,
    beside,
    responseSrc: sources.displayedResponseSrc,
  };
}

const PAGE_SCENARIOS_DIR = '/assets/scenarios';

/** Where the scenario video lies: the installed file, or the page's own copy without the host. */
export function scenarioVideoLocation(scenario: Scenario, assetPaths: AssetPaths | null): string {
  return assetPaths
    ? joinPath(assetPaths.scenariosDir, scenario.scenarioVideoUrl)
    : `${PAGE_SCENARIOS_DIR}/${scenario.scenarioVideoUrl}`;
}

/** Source of the "Bundled scenario video" player; the page-relative path is used as it is. */
export function scenarioVideoSrc(scenario: Scenario, assetPaths: AssetPaths | null): string {
  const location = scenarioVideoLocation(scenario, assetPaths);
  return assetPaths ? (toMediaUrl(location) ?? location) : location;
}

/** URL the composer loads the scenario video from: always through the media URL mapping. */
export function scenarioVideoComposerUrl(
  scenario: Scenario,
  assetPaths: AssetPaths | null,
): string {
  const location = scenarioVideoLocation(scenario, assetPaths);
  return toMediaUrl(location) ?? location;
}

export function displayedCombinedSrc(
  compositeUrl: string | null,
  progress: DesktopPatientProgress | null,
): string | null {
  return compositeUrl ?? toMediaUrl(progress?.compositePath);
}

export function displayedResponseSrc(
  recordedUrl: string | null,
  progress: DesktopPatientProgress | null,
): string | null {
  return recordedUrl ?? toMediaUrl(progress?.recordingPath);
}

/** The message a failed composition shows: its own, or the general one. */
export function combineFailureMessage(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message || statusText.combineFailed;
}

// Progress arrives with every drawn picture; the view needs it once per whole percent, and at
// most a few times a second: every change is a frame to draw, on the cores composing needs.
const PROGRESS_INTERVAL_MS = 200;

/** Passes on whole-percent steps: a step back and the last step at once, others spaced out. */
export function wholePercentSteps(
  show: (fraction: number) => void,
  now: () => number = () => performance.now(),
): (fraction: number) => void {
  let shownPercent = -1;
  let shownAt = Number.NEGATIVE_INFINITY;
  return (progress) => {
    const percent = Math.floor(progress * 100);
    if (percent === shownPercent) return;
    const at = now();
    if (percent > shownPercent && percent < 100 && at - shownAt < PROGRESS_INTERVAL_MS) return;
    shownPercent = percent;
    shownAt = at;
    show(percent / 100);
  };
}
