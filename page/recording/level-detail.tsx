import { useEffect, useRef, type ReactNode, type Ref } from 'react';
import type { PlaybackRequest } from '../domain/playback';
import type { AssetPaths, DesktopPatient, DesktopPatientProgress } from '../domain/records';
import type { Scenario } from '../scenarios/scenario-catalog';
import { CombineProgress } from './combine-progress';
import { workflowView } from './recording-workflow';
import { RecordingIndicator } from './recording-indicator';
import { ScenarioPlayer } from './scenario-player';
import { useCloseGuard } from './use-close-guard';
import { useNextStepFocus } from './use-next-step-focus';
import type { RecordingWorkflow } from './use-recording-workflow';
import {
  displayedCombinedSrc,
  displayedResponseSrc,
  mediaColumn,
  scenarioVideoSrc,
  showsReadyToRecord,
  workflowButtons,
  type ButtonLook,
  type MediaColumn,
  type WorkflowAction,
  type WorkflowView,
} from './workflow-view-rules';

export type LevelDetailProps = {
  workflow: RecordingWorkflow;
  detailOpen: boolean;
  scenario: Scenario;
  /** The open client; without one the recording controls stay locked. */
  client: DesktopPatient | null;
  selectedProgress: DesktopPatientProgress | null;
  assetPaths: AssetPaths | null;
  onBackToVideoSelection: () => void;
  onBackToMainMenu: () => void;
  onWatchVideo: (playback: PlaybackRequest) => void;
  sectionRef?: Ref<HTMLElement>;
  /** The clinical record's Trials region, shown below the workflow. */
  trials?: ReactNode;
  /** Takes offered back for this scenario, shown below the status line. */
  offers?: ReactNode;
  /** Whether closing the window should ask although the workflow holds nothing unsaved. */
  holdsOtherUnsavedMedia?: boolean;
};

const buttonClass: Record<ButtonLook, string | undefined> = {
  primary: undefined,
  'large-primary': 'primary-action-button',
  secondary: 'secondary-button',
  ghost: 'ghost-button',
};

/** A recorded answer's player; a new element for every source, loading its metadata only. */
function ResponsePlayer({ src }: { src: string }) {
  return <video key={src} className="preview-video" src={src} controls preload="metadata" />;
}

/** The camera as it is now: plays at once, inline and muted. */
function LivePreview({
  stream,
  previewRef,
}: {
  stream: MediaStream;
  previewRef: (video: HTMLVideoElement | null) => void;
}) {
  const videoRef = useRef<HTMLVideoElement | null>(null);
  useEffect(() => {
    const video = videoRef.current;
    if (!video) return;
    video.srcObject = stream;
    return () => {
      video.srcObject = null;
    };
  }, [stream]);
  return (
    <video
      ref={(video) => {
        videoRef.current = video;
        previewRef(video);
      }}
      className="preview-video"
      autoPlay
      playsInline
      muted
    />
  );
}

/** The level detail: one scenario for the open client, from camera to saved practice video. */
export function LevelDetail({
  workflow,
  detailOpen,
  scenario,
  client,
  selectedProgress,
  assetPaths,
  onBackToVideoSelection,
  onBackToMainMenu,
  onWatchVideo,
  sectionRef,
  trials,
  offers,
  holdsOtherUnsavedMedia = false,
}: LevelDetailProps) {
  const { state } = workflow;
  useCloseGuard(state, holdsOtherUnsavedMedia);
  const view = workflowView(state, {
    clientOpen: client !== null,
    hasSavedComposite: displayedCombinedSrc(null, selectedProgress) !== null,
  });
  const combinedSrc = displayedCombinedSrc(state.combined?.url ?? null, selectedProgress);
  const media = mediaColumn(view, {
    scenarioVideoSrc: scenarioVideoSrc(scenario, assetPaths),
    displayedCombinedSrc: combinedSrc,
    displayedResponseSrc: displayedResponseSrc(state.answer?.url ?? null, selectedProgress),
  });

  const actions: Record<WorkflowAction, () => void> = {
    watchVideo: () => {
      if (combinedSrc) onWatchVideo({ title: scenario.title, src: combinedSrc });
    },
    rerecord: workflow.resetRecordingWorkflow,
    startRecording: workflow.startRecording,
    cancel: workflow.resetRecordingWorkflow,
    stopRecording: workflow.stopRecording,
    combineVideos: workflow.combineVideos,
    saveCombo: workflow.saveCombo,
  };

  return (
    <section
      ref={sectionRef}
      className={detailOpen ? 'card detail-screen detail-screen-active' : 'card detail-screen'}
      hidden={!detailOpen}
    >
      <div className="detail-topbar">
        <button type="button" className="secondary-button" onClick={onBackToVideoSelection}>
          Back to video selection
        </button>
        <button type="button" className="ghost-button" onClick={onBackToMainMenu}>
          Back to client management
        </button>
      </div>
      <DetailToolbar scenario={scenario} selectedProgress={selectedProgress} />
      <div className="detail-grid">
        <MediaColumnView media={media} workflow={workflow} />
        <WorkflowColumn
          client={client}
          view={view}
          actions={actions}
          workflow={workflow}
          trials={trials}
          offers={offers}
          active={detailOpen}
        />
      </div>
    </section>
  );
}

function DetailToolbar({
  scenario,
  selectedProgress,
}: Pick<LevelDetailProps, 'scenario' | 'selectedProgress'>) {
  return (
    <div className="toolbar">
      <div>
        <p className="eyebrow">Level detail</p>
        <h2>
          Video {scenario.id}: {scenario.title}
        </h2>
        <p className="muted">{scenario.prompt}</p>
      </div>
      {selectedProgress?.recordingPath ? (
        <div className="stat-card">
          <strong>Saved</strong>
          <span>Local recording on file</span>
        </div>
      ) : null}
    </div>
  );
}

/** The media column: the combined video, or the scenario video beside the camera or answer. */
function MediaColumnView({ media, workflow }: { media: MediaColumn; workflow: RecordingWorkflow }) {
  const stream = workflow.state.stream;
  if (media.kind === 'combined') {
    return (
      <div>
        <h3>Combined practice video</h3>
        <video className="preview-video" src={media.combinedSrc} controls />
        {media.responseSrc ? (
          <>
            <p className="muted">Self-recorded response</p>
            <ResponsePlayer src={media.responseSrc} />
          </>
        ) : null}
      </div>
    );
  }
  return (
    <div>
      <div className="media-top-grid">
        <div>
          <h3>Bundled scenario video</h3>
          <ScenarioPlayer src={media.scenarioSrc} />
        </div>
        {media.beside === 'live-preview' && stream ? (
          <div>
            <h3>Live camera preview</h3>
            <LivePreview stream={stream} previewRef={workflow.previewRef} />
          </div>
        ) : null}
        {media.beside === 'response' && media.responseSrc ? (
          <div>
            <h3>Self-recorded response</h3>
            <ResponsePlayer src={media.responseSrc} />
          </div>
        ) : null}
      </div>
    </div>
  );
}

/** The workflow column: the client card, the button row, the processing card, the status. */
function WorkflowColumn({
  client,
  view,
  actions,
  workflow,
  trials,
  offers,
  active,
}: {
  client: DesktopPatient | null;
  view: WorkflowView;
  actions: Record<WorkflowAction, () => void>;
  workflow: RecordingWorkflow;
  trials?: ReactNode;
  offers?: ReactNode;
  active: boolean;
}) {
  const { statusMessage } = workflow.state;
  const columnRef = useRef<HTMLDivElement>(null);
  useNextStepFocus(columnRef, workflow.state.phase, active);
  return (
    <div className="stack" ref={columnRef}>
      <div>
        <h3>Local recording workflow</h3>
        <p className="muted">
          Record a local response, generate the combined practice video on this computer, and save
          the finished video into the client&apos;s local media folder.
        </p>
      </div>
      {client ? (
        <>
          <div className="patient-ready-card">
            <div>
              <strong title={`Recording for ${client.name}`}>Recording for {client.name}</strong>
              <p className="muted">
                Use the scenario video on the left, then record the local response when you are
                ready.
              </p>
            </div>
            {showsReadyToRecord(view) ? (
              <button type="button" onClick={workflow.startCamera}>
                Ready to record
              </button>
            ) : null}
          </div>
          <WorkflowButtonRow view={view} actions={actions} />
        </>
      ) : (
        <ProcessingCard
          title="Create or select a client first"
          text="Recording is tied to a client profile in the desktop app, so the recording controls stay locked until a client is active."
        />
      )}
      {view.phase === 'combining' ? (
        <ProcessingCard
          spinner
          title="Building the combined video locally"
          text="Nothing leaves this app while the scenario and response are being stitched together."
        />
      ) : null}
      {view.phase === 'combining' ? (
        <CombineProgress progress={workflow.state.combineProgress} />
      ) : null}
      <div className="recording-status">
        <RecordingIndicator recordingStartedAt={workflow.state.recordingStartedAt} />
        {statusMessage ? (
          <p className="muted" role="status">
            {statusMessage}
          </p>
        ) : null}
      </div>
      {offers}
      {trials}
    </div>
  );
}

function ProcessingCard({
  title,
  text,
  spinner = false,
}: {
  title: string;
  text: string;
  spinner?: boolean;
}) {
  return (
    <div className="processing-card">
      {spinner ? <span className="spinner" aria-hidden="true" /> : null}
      <div>
        <strong>{title}</strong>
        <p className="muted">{text}</p>
      </div>
    </div>
  );
}

function WorkflowButtonRow({
  view,
  actions,
}: {
  view: WorkflowView;
  actions: Record<WorkflowAction, () => void>;
}) {
  const buttons = workflowButtons(view);
  if (buttons.length === 0) return null;
  return (
    <div className="button-row">
      {buttons.map((button) => (
        <button
          key={button.action}
          type="button"
          className={buttonClass[button.look]}
          disabled={button.disabled}
          onClick={actions[button.action]}
        >
          {button.label}
        </button>
      ))}
    </div>
  );
}
