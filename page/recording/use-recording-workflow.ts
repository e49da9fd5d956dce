import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { composeCombinedVideo, makeSeekableWebm } from '../composer/composer-chunks';
import { waitForVideoFrame } from '../composer/video-helpers';
import type { AssetPaths, DesktopAppSettings } from '../domain/records';
import type { WorkspaceOperations } from '../domain/workspace-operations';
import type { Scenario } from '../scenarios/scenario-catalog';
import { sendUsageEvent } from '../telemetry/usage-telemetry';
import {
  initialRecordingState,
  recordingTransition,
  type RecordingEffect,
  type RecordingEvent,
  type RecordingState,
} from './recording-workflow';
import type { SetAsideTake } from './set-aside-takes';
import {
  CELEBRATION_DURATION_MS,
  combineFailureMessage,
  scenarioVideoComposerUrl,
  wholePercentSteps,
} from './workflow-view-rules';

/** The open client as the workflow needs it. */
export type WorkflowClient = { id: string; name: string };

export type RecordingWorkflowOptions = {
  /** The open client; without one, the workflow's actions do nothing. */
  client: WorkflowClient | null;
  scenario: Scenario;
  assetPaths: AssetPaths | null;
  deviceUuid: string | null;
  settings: DesktopAppSettings;
  onSaveComposite: WorkspaceOperations['onSaveComposite'];
};

export type RecordingWorkflow = {
  state: RecordingState;
  /** Attach to the live preview element; "Start recording" waits for its next frame. */
  previewRef: (video: HTMLVideoElement | null) => void;
  /** Drops all workflow state: ends camera and recorder, revokes object URLs, clears status. */
  resetRecordingWorkflow: () => void;
  startCamera: () => void;
  startRecording: () => void;
  stopRecording: () => void;
  combineVideos: () => void;
  saveCombo: () => void;
  /** The workflow as of the last event, whatever render is current. */
  currentState: () => RecordingState;
  /** Brings back a take set aside earlier, as Recorded or Combined; see `takeRestored`. */
  restoreTake: (take: SetAsideTake) => void;
};

function stopTracks(stream: MediaStream | null | undefined): void {
  stream?.getTracks().forEach((track) => track.stop());
}

/**
 * The level detail's recording workflow: a `RecordingSession` that runs the effects
 * `recordingTransition` asks for, and the actions the view binds to its buttons.
 */
export function useRecordingWorkflow(options: RecordingWorkflowOptions): RecordingWorkflow {
  const [state, setState] = useState<RecordingState>(initialRecordingState);
  const [session] = useState(() => new RecordingSession(options, setState));
  useLayoutEffect(() => {
    session.updateOptions(options);
  });

  // Leaving the page ends the camera and frees the media held for display.
  useEffect(() => {
    session.attach();
    return () => session.detach();
  }, [session]);

  // A change of client or scenario leaves no camera armed and no status from before.
  const selection = `${options.client?.id ?? ''}/${options.scenario.id}`;
  const shownSelection = useRef(selection);
  useLayoutEffect(() => {
    if (shownSelection.current === selection) return;
    shownSelection.current = selection;
    session.dispatch({ type: 'selectionChanged' });
  }, [selection, session]);

  const previewRef = useCallback(
    (video: HTMLVideoElement | null) => session.setPreview(video),
    [session],
  );

  const { client, scenario } = options;
  const dispatch = (event: RecordingEvent) => session.dispatch(event);
  return {
    state,
    previewRef,
    resetRecordingWorkflow: () => dispatch({ type: 'reset' }),
    startCamera: () => {
      if (client) dispatch({ type: 'cameraRequested' });
    },
    startRecording: () => {
      if (client) {
        dispatch({ type: 'recordRequested', clientName: client.name, videoNumber: scenario.id });
      }
    },
    stopRecording: () => dispatch({ type: 'stopRequested' }),
    combineVideos: () =>
      dispatch({
        type: 'combineRequested',
        scenarioVideoUrl: scenarioVideoComposerUrl(scenario, options.assetPaths),
      }),
    saveCombo: () => {
      if (client)
        dispatch({ type: 'saveRequested', clientId: client.id, videoNumber: scenario.id });
    },
    currentState: () => session.currentState(),
    restoreTake: (take) => session.restore(take),
  };
}

/**
 * The workflow's state as of the last event (read after every wait, whatever render is
 * current) and the outside things it drives: camera, answer recorder, composer, save, timer.
 */
class RecordingSession {
  private state: RecordingState = initialRecordingState;
  private recorder: MediaRecorder | null = null;
  private preview: HTMLVideoElement | null = null;
  private celebrationTimer: ReturnType<typeof setTimeout> | null = null;
  private attached = true;

  constructor(
    private options: RecordingWorkflowOptions,
    private readonly render: (state: RecordingState) => void,
  ) {}

  /** The options of the latest render: client, scenario and settings as they are now. */
  updateOptions(options: RecordingWorkflowOptions): void {
    this.options = options;
  }

  attach(): void {
    this.attached = true;
  }

  /** Leaving the page: the camera ends and the held media are freed. */
  detach(): void {
    this.attached = false;
    const held = this.state;
    this.endCamera(held.stream);
    for (const media of [held.answer, held.combined]) {
      if (media) URL.revokeObjectURL(media.url);
    }
    this.state = { ...initialRecordingState, generation: held.generation + 1 };
    if (this.celebrationTimer) clearTimeout(this.celebrationTimer);
    this.celebrationTimer = null;
  }

  currentState(): RecordingState {
    return this.state;
  }

  /** The view's own object URLs for a take set aside earlier, handed to the workflow. */
  restore(take: SetAsideTake): void {
    const held = (blob: Blob | null) => (blob ? { blob, url: URL.createObjectURL(blob) } : null);
    const combined = held(take.combined);
    this.dispatch({
      type: 'takeRestored',
      answer: held(take.answer),
      combined: combined && { ...combined, poster: take.poster },
      videoNumber: take.scenarioId,
    });
  }

  setPreview(video: HTMLVideoElement | null): void {
    this.preview = video;
  }

  dispatch(event: RecordingEvent): void {
    if (!this.attached) {
      // Off the page: a camera granted now must not stay on unseen.
      if (event.type === 'cameraGranted') stopTracks(event.stream);
      return;
    }
    const { state, effects } = recordingTransition(this.state, event);
    this.state = state;
    this.render(state);
    effects.forEach((effect) => this.run(effect));
  }

  private current(generation: number): boolean {
    return this.attached && this.state.generation === generation;
  }

  /** The one clean-up: stops the answer recorder (its answer discarded) and the camera. */
  private endCamera(stream: MediaStream | null): void {
    const recorder = this.recorder;
    this.recorder = null;
    if (recorder) {
      stopTracks(recorder.stream);
      if (recorder.state !== 'inactive') recorder.stop();
    }
    stopTracks(stream);
  }

  private run(effect: RecordingEffect): void {
    switch (effect.type) {
      case 'endCamera':
        return this.endCamera(effect.stream);
      case 'stopTracks':
        return stopTracks(effect.stream);
      case 'revokeUrl':
        return URL.revokeObjectURL(effect.url);
      case 'requestCamera':
        return this.requestCamera(effect.generation);
      case 'armRecorder':
        return void this.armRecorder(effect);
      case 'stopRecorder':
        if (this.recorder && this.recorder.state !== 'inactive') this.recorder.stop();
        return;
      case 'compose':
        return void this.compose(effect);
      case 'save':
        return void this.save(effect);
      case 'announceSaved':
        return sendUsageEvent({
          deviceUuid: this.options.deviceUuid,
          enabled: this.options.settings.shareAnonymousUsageData,
          eventType: 'video_saved',
          videoNumber: effect.videoNumber,
        });
      case 'celebrate':
        if (this.celebrationTimer) clearTimeout(this.celebrationTimer);
        this.celebrationTimer = setTimeout(() => {
          this.celebrationTimer = null;
          this.dispatch({ type: 'celebrationEnded' });
        }, CELEBRATION_DURATION_MS);
        return;
      default: {
        const unhandled: never = effect;
        return unhandled;
      }
    }
  }

  private requestCamera(generation: number): void {
    const clientName = this.options.client?.name ?? '';
    const failed = () => this.dispatch({ type: 'cameraFailed', generation });
    try {
      navigator.mediaDevices
        .getUserMedia({ video: { facingMode: 'user' }, audio: true })
        .then(
          (stream) => this.dispatch({ type: 'cameraGranted', generation, stream, clientName }),
          failed,
        );
    } catch {
      failed();
    }
  }

  /** Waits for a preview frame, then starts the answer recorder on the camera stream. */
  private async armRecorder(effect: Extract<RecordingEffect, { type: 'armRecorder' }>) {
    const { generation, clientName, videoNumber } = effect;
    try {
      await waitForVideoFrame(this.preview);
      const stream = this.state.stream;
      if (!this.current(generation) || !stream) return;
      const recorder = new MediaRecorder(stream);
      const chunks: Blob[] = [];
      recorder.addEventListener('dataavailable', (event) => {
        if (event.data && event.data.size > 0) chunks.push(event.data);
      });
      recorder.addEventListener('stop', () => {
        // A reset has already let go of this recorder; its answer is discarded.
        if (this.recorder !== recorder) return;
        const recording = new Blob(chunks, { type: recorder.mimeType || 'video/webm' });
        // With its duration and cues the preview shows its length and seeks at once.
        void makeSeekableWebm(recording).then((blob) => {
          if (this.recorder !== recorder) return;
          this.recorder = null;
          const answer = { blob, url: URL.createObjectURL(blob) };
          this.dispatch({ type: 'recordingStopped', answer, videoNumber });
          stopTracks(recorder.stream);
        });
      });
      recorder.start();
      this.recorder = recorder;
      this.dispatch({ type: 'recordingStarted', generation, clientName, startedAt: Date.now() });
    } catch {
      this.dispatch({ type: 'recorderFailed', generation });
    }
  }

  private async compose(effect: Extract<RecordingEffect, { type: 'compose' }>) {
    const { generation } = effect;
    try {
      const onProgress = wholePercentSteps((progress) =>
        this.dispatch({ type: 'combineProgressed', generation, progress }),
      );
      const result = await composeCombinedVideo(
        { scenarioVideoUrl: effect.scenarioVideoUrl, responseBlob: effect.answer },
        { onProgress },
      );
      if (!this.current(generation)) return;
      const url = URL.createObjectURL(result.videoBlob);
      const combined = { blob: result.videoBlob, url, poster: result.posterBlob };
      this.dispatch({ type: 'combineSucceeded', generation, combined });
    } catch (error) {
      this.dispatch({ type: 'combineFailed', generation, message: combineFailureMessage(error) });
    }
  }

  private async save(effect: Extract<RecordingEffect, { type: 'save' }>) {
    const { video, videoNumber } = effect;
    let earlierTakeKept = false;
    try {
      const outcome = await this.options.onSaveComposite(
        effect.clientId,
        videoNumber,
        video,
        effect.poster,
      );
      earlierTakeKept = outcome?.earlierTakeKept ?? false;
    } catch {
      this.dispatch({ type: 'saveFailed', video });
      return;
    }
    this.dispatch({ type: 'saveSucceeded', video, videoNumber, earlierTakeKept });
  }
}
